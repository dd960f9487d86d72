// Runs of bytes that a form writes out as they are, found and copied many
// bytes a step: most of a list's text is plain ASCII.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "requestfile/requestfile.h"

namespace wb::admin {

// Whether a word holds the byte c anywhere (exact: no byte is taken for
// another, whatever the bytes beside it).
inline bool holdsByte(uint64_t word, unsigned char c) {
    const uint64_t x = word ^ (0x0101010101010101ull * c);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

inline bool printableByte(char c) { return c >= 0x20 && c < 0x7F; }

#if defined(__SSE2__)
// The lanes of sixteen bytes that hold printable ASCII, all ones: a byte,
// taken as signed, above 0x1F and below 0x7F.
inline __m128i printableLanes(__m128i bytes) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
}
// The lanes less those that hold c.
inline __m128i lanesWithout(__m128i lanes, __m128i bytes, char c) {
    return _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)), lanes);
}
#endif

// Printable ASCII: the same bytes in code page 437 and UTF-8. A kind of
// plain bytes tells one byte, a word of eight and (with SSE2) the lanes
// of sixteen.
struct PrintableBytes {
    static bool byte(char c) { return printableByte(c); }
    static bool word(uint64_t word) { return allPrintableAscii(word); }
#if defined(__SSE2__)
    static __m128i lanes(__m128i bytes) { return printableLanes(bytes); }
#endif
};

// Copies the bytes at the start of `from` that are Plain to `to`, which has
// room for all of `from`: how many it copied. Sixteen bytes a step where
// the machine has SSE2, then eight, the last step of each reaching back
// over bytes already copied; nothing is read or written past either end.
template <class Plain>
inline size_t copyPlainRun(char* to, std::string_view from) {
    const char* p = from.data();
    const size_t n = from.size();
    size_t at = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        const auto load = [p](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
        const auto plain = [](__m128i bytes) { return _mm_movemask_epi8(Plain::lanes(bytes)) == 0xFFFF; };
        bool whole = true;
        for (; at + 16 <= n; at += 16) {
            const __m128i bytes = load(at);
            if (!plain(bytes)) {
                whole = false;
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
        }
        if (whole && at == n) return n;
        if (whole && plain(load(n - 16))) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), load(n - 16));
            return n;
        }
    }
#endif
    uint64_t word;
    for (; at + 8 <= n; at += 8) {
        std::memcpy(&word, p + at, sizeof word);
        if (!Plain::word(word)) break;
        std::memcpy(to + at, &word, sizeof word);
    }
    if (n >= 8 && at + 8 > n) {
        // The last eight bytes, over some already copied.
        std::memcpy(&word, p + n - 8, sizeof word);
        if (Plain::word(word)) {
            std::memcpy(to + n - 8, &word, sizeof word);
            return n;
        }
    }
    for (; at < n && Plain::byte(p[at]); ++at) to[at] = p[at];
    return at;
}

inline size_t copyPrintableRun(char* to, std::string_view from) {
    return copyPlainRun<PrintableBytes>(to, from);
}

// Whether a text is printable ASCII alone: sixteen bytes a step where the
// machine has SSE2, else eight; the last step reaches back over bytes
// already seen.
inline bool isPrintableAscii(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const auto printable = [p](size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return _mm_movemask_epi8(printableLanes(bytes)) == 0xFFFF;
        };
        for (size_t at = 0; at + 16 < n; at += 16) {
            if (!printable(at)) return false;
        }
        return printable(n - 16);
    }
#endif
    uint64_t word;
    if (n < 8) {
        for (size_t at = 0; at < n; ++at) {
            if (!printableByte(p[at])) return false;
        }
        return true;
    }
    for (size_t at = 0; at + 8 < n; at += 8) {
        std::memcpy(&word, p + at, sizeof word);
        if (!allPrintableAscii(word)) return false;
    }
    std::memcpy(&word, p + n - 8, sizeof word);
    return allPrintableAscii(word);
}

// blanksTrimmed, without a call for a text with no blank at either end.
inline std::string_view trimmedOfBlanks(std::string_view text) {
    if (!text.empty() && text.front() != ' ' && text.back() != ' ') return text;
    return blanksTrimmed(text);
}

}  // namespace wb::admin

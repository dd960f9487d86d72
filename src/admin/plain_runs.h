// Runs of bytes that a form writes out as they are, found and copied eight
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

// Copies the bytes at the start of `from` that are plain (plainWord for
// eight at once, plainByte for one) to `to`, which has room for all of
// `from`: how many it copied. Nothing is read or written past either end.
template <class PlainWord, class PlainByte>
inline size_t copyPlainRun(char* to, std::string_view from, PlainWord plainWord,
                           PlainByte plainByte) {
    const char* p = from.data();
    const size_t n = from.size();
    size_t at = 0;
    uint64_t word;
    for (; at + 8 <= n; at += 8) {
        std::memcpy(&word, p + at, sizeof word);
        if (!plainWord(word)) break;
        std::memcpy(to + at, &word, sizeof word);
    }
    if (n >= 8 && at + 8 > n) {
        // The last eight bytes, over some already copied.
        std::memcpy(&word, p + n - 8, sizeof word);
        if (plainWord(word)) {
            std::memcpy(to + n - 8, &word, sizeof word);
            return n;
        }
    }
    for (; at < n && plainByte(p[at]); ++at) to[at] = p[at];
    return at;
}

// Printable ASCII: the same bytes in code page 437 and UTF-8.
inline size_t copyPrintableRun(char* to, std::string_view from) {
    return copyPlainRun(to, from, allPrintableAscii, printableByte);
}

// Whether a text is printable ASCII alone: sixteen bytes a step where the
// machine has SSE2 (a byte, taken as signed, above 0x1F and below 0x7F),
// else eight; the last step reaches back over bytes already seen.
inline bool isPrintableAscii(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const auto printable = [p](size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                                             _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
            return _mm_movemask_epi8(in) == 0xFFFF;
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

// The word-at-a-time test for control characters, inline for the reader,
// which asks it of both lines of every entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wb::scan {

// Whether a word holds a byte below 0x20 or a 0x7F. Subtracting 0x20 from
// every byte leaves a byte's top bit set where the byte was below 0x20 (or
// took a borrow from one below it that was) and not 0x80 or above; only a
// byte below 0x20 starts a borrow, so a bit is left exactly when the word
// holds one. A 0x7F is a zero byte after an exclusive or with 0x7F, found
// the same way.
inline bool hasControlByte(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
    const uint64_t del = word ^ (kOnes * 0x7F);
    return (below | ((del - kOnes) & ~del & kHigh)) != 0;
}

inline bool hasControl(std::string_view text) {
    const size_t size = text.size();
    if (size < 8) {
        for (const char c : text) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 0x20 || code == 0x7F) return true;
        }
        return false;
    }
#if defined(__SSE2__)
    if (size >= 16) {
        // Sixteen bytes a step, as the words below: a byte is below 0x20
        // where the lesser of it and 0x1F is itself.
        const auto controls = [&](size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
            return _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F))));
        };
        for (size_t at = 0; at + 16 < size; at += 16) {
            if (controls(at) != 0) return true;
        }
        return controls(size - 16) != 0;
    }
#endif
    uint64_t word;
    // Whole words, the last one reaching back over bytes already seen.
    for (size_t at = 0; at + 8 < size; at += 8) {
        std::memcpy(&word, text.data() + at, sizeof word);
        if (hasControlByte(word)) return true;
    }
    std::memcpy(&word, text.data() + size - 8, sizeof word);
    return hasControlByte(word);
}

}  // namespace wb::scan

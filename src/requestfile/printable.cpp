// The run of printable ASCII at the start of a text, and whether a text
// holds a control character, found a word at a time: most of a list's
// lines are printable ASCII and nothing else.
#include <cstdint>
#include <cstring>

#include "requestfile/requestfile.h"

namespace wb {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;

// Whether all eight bytes of a word are printable ASCII, each byte's top
// bit standing for its own test: a byte's lower seven bits plus 0x60 reach
// the top bit from 0x20 up and plus 0x01 from 0x7F up, and neither sum
// carries into the next byte.
bool allPrintable(uint64_t word) {
    const uint64_t low = word & kLowBits;
    const uint64_t fromSpace = (low + 0x6060606060606060ull) & kHighBits;
    const uint64_t fromDelete = (low + 0x0101010101010101ull) & kHighBits;
    return ((word & kHighBits) | (fromSpace ^ kHighBits) | fromDelete) == 0;
}

bool printable(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

size_t printableAsciiPrefix(std::string_view text) {
    size_t plain = 0;
    for (uint64_t word; plain + 8 <= text.size(); plain += 8) {
        std::memcpy(&word, text.data() + plain, sizeof word);
        if (!allPrintable(word)) break;
    }
    while (plain < text.size() && printable(text[plain])) ++plain;
    return plain;
}

namespace {

// Whether a word holds a byte below 0x20 or a 0x7F. Subtracting 0x20 from
// every byte sets a byte's top bit where it was below 0x20 (or borrowed
// from one that was), and a byte that was not itself 0x80 or above; the
// borrow only ever runs on from a byte that was below 0x20, so the word
// holds one exactly when a bit is left. A 0x7F is a zero byte after an
// exclusive or with 0x7F, found the same way.
bool hasControlByte(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t below = (word - kOnes * 0x20) & ~word & kHighBits;
    const uint64_t del = word ^ (kOnes * 0x7F);
    return (below | ((del - kOnes) & ~del & kHighBits)) != 0;
}

uint64_t wordAt(std::string_view text, size_t at) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
}

}  // namespace

bool hasControlCharacter(std::string_view text) {
    const size_t size = text.size();
    if (size < 8) {
        for (const char c : text) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 0x20 || code == 0x7F) return true;
        }
        return false;
    }
    // Whole words, the last one reaching back over bytes already seen.
    for (size_t at = 0; at + 8 < size; at += 8) {
        if (hasControlByte(wordAt(text, at))) return true;
    }
    return hasControlByte(wordAt(text, size - 8));
}

}  // namespace wb

// The run of printable ASCII at the start of a text, and whether a text
// holds a control character, found a word at a time: most of a list's
// lines are printable ASCII and nothing else.
#include <cstdint>
#include <cstring>

#include "requestfile/requestfile.h"
#include "requestfile/text_scan_internal.h"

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

bool hasControlCharacter(std::string_view text) { return scan::hasControl(text); }

}  // namespace wb

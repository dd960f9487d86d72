// The run of printable ASCII at the start of a text, found a word at a
// time: most of a list's lines are nothing else.
#include <cstdint>
#include <cstring>

#include "requestfile/requestfile.h"

namespace wb {

namespace {

bool printable(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

size_t printableAsciiPrefix(std::string_view text) {
    size_t plain = 0;
    for (uint64_t word; plain + 8 <= text.size(); plain += 8) {
        std::memcpy(&word, text.data() + plain, sizeof word);
        if (!allPrintableAscii(word)) break;
    }
    while (plain < text.size() && printable(text[plain])) ++plain;
    return plain;
}

bool hasControlCharacter(std::string_view text) {
    for (size_t at = printableAsciiPrefix(text); at < text.size(); ++at) {
        const auto code = static_cast<unsigned char>(text[at]);
        if (code < 0x20 || code == 0x7F) return true;
    }
    return false;
}

}  // namespace wb

// The run of printable ASCII at the start of a text, and whether a text
// holds a control character, found a word at a time: most of a list's
// lines are printable ASCII and nothing else.
#include <cstdint>
#include <cstring>

#include "requestfile/requestfile.h"
#include "requestfile/text_scan_internal.h"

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

bool hasControlCharacter(std::string_view text) { return scan::hasControl(text); }

}  // namespace wb

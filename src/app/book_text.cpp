#include <cmath>
#include <cstdio>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

constexpr std::string_view kCodeSymbols = "~`@^|{}";

}  // namespace

bool startsWith(std::string_view text, std::string_view prefix) {
    // The first characters decide most lines of a request file without a
    // call to compare the rest.
    if (text.size() < prefix.size()) return false;
    if (prefix.empty()) return true;
    return text[0] == prefix[0] && text.compare(0, prefix.size(), prefix) == 0;
}

std::string basicNumber(double value) {
    // Single precision: at most seven significant digits, no exponent for
    // the values a configuration line holds, and no zero before the point.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(static_cast<float>(value)));
    std::string digits = buffer;
    if (digits.find('e') != std::string::npos) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        digits = buffer;
    }
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.erase(0, 1);
    if (startsWith(digits, "0.")) digits.erase(0, 1);
    return (negative ? "-" : " ") + digits;
}

}  // namespace wb::book

namespace wb {

std::string ownerTagOf(std::string_view userName) {
    using book::kEndMarker;
    using book::kSysopStart;
    // A drop file may carry control characters in the name (a line break
    // in a binary PCBOARD.SYS, an escape sequence anywhere): filed in the
    // owner line they would split the entry in two or paint on the screen
    // of everyone who views the list.
    std::string tag = upperCase(trimBlanks(blankControls(userName)));
    if (!tag.empty() && tag.back() == '.') {
        // "JOHN Q." becomes "JOHN " (the initial and its point go); a name
        // of a single point leaves nothing.
        tag.erase(tag.size() >= 2 ? tag.size() - 2 : 0);
    }
    // A caller called END or SYSOP would get an owner line that reads as the
    // end marker or the start of the sysop's section, and the next rewrite
    // would drop every entry after it. A blank in front keeps the line an
    // owner line; the same name always gives the same tag.
    const std::string line = "[" + tag + "]";
    if (line.starts_with(kEndMarker) || line == kSysopStart) tag.insert(0, 1, ' ');
    return tag;
}

StrippedRequest stripRequest(std::string_view typed) {
    StrippedRequest result;
    bool contentSeen = false;
    for (char c : typed) {
        bool code = book::kCodeSymbols.find(c) != std::string_view::npos;
        bool leadingBracket = c == '[' && !contentSeen;
        if (code || leadingBracket) {
            ++result.strippedCount;
            continue;
        }
        result.request += c;
        if (c != ' ') contentSeen = true;
    }
    return result;
}

}  // namespace wb

namespace wb::book {

std::string withoutControlCharacters(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u != 127) shown += c;
    }
    return shown;
}

}  // namespace wb::book

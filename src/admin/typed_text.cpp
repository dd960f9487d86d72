// Text the sysop types or edits, in the sysop's character set, turned into
// code page 437 as the list holds it.
#include <cstdio>
#include <map>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// The code page 437 code of each glyph of the upper half.
const std::map<char32_t, unsigned char>& upperHalfCodes() {
    static const std::map<char32_t, unsigned char> codes = [] {
        std::map<char32_t, unsigned char> m;
        // Counting down matters if two codes share a glyph: the lower code is assigned last and is
        // the one kept.
        for (int code = 255; code >= 0x80; --code) {
            m[LocalConsole::glyph(static_cast<unsigned char>(code))] = static_cast<unsigned char>(code);
        }
        return m;
    }();
    return codes;
}

// The length of the UTF-8 sequence that starts at text[i], 0 when none does.
size_t utf8Length(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // C0 and C1 could only start overlong forms of ASCII, and F5 and up would pass U+10FFFF, so
    // none of them counts as a lead byte.
    const size_t follow = lead >= 0xC2 && lead <= 0xDF   ? 1
                          : lead >= 0xE0 && lead <= 0xEF ? 2
                          : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                         : 0;
    // i + follow is the index of the last byte needed, so a sequence cut off by the end of the
    // text gives 0.
    if (follow == 0 || i + follow >= text.size()) return 0;
    for (size_t k = 1; k <= follow; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return follow + 1;
}

// Takes a whole sequence of 2 to 4 bytes that utf8Length accepted; the mask would lose a bit of
// plain ASCII. For C3 A9 the mask is 1F, the lead gives 3, and 3 << 6 | 29 is E9.
char32_t decoded(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    char32_t ch = lead & (0x7F >> sequence.size());
    for (size_t k = 1; k < sequence.size(); ++k) {
        ch = (ch << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
    }
    return ch;
}

// One malformed sequence makes the whole text count as not UTF-8; empty and pure ASCII text pass.
bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = utf8Length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

// Stops at the first character without a code: missing then holds its UTF-8 bytes, and cp437 only
// what came before it.
TypedText typedToCp437(std::string_view typed, bool strict) {
    // Bytes that are not UTF-8 were typed in code page 437 itself.
    if (!isUtf8(typed)) return {std::string(typed), {}, strict};
    TypedText out;
    out.cp437.reserve(typed.size());
    for (size_t i = 0; i < typed.size();) {
        if (static_cast<unsigned char>(typed[i]) < 0x80) {
            out.cp437 += typed[i++];
            continue;
        }
        // Never 0 here, since isUtf8 has passed the whole text, so the loop moves on.
        const size_t n = utf8Length(typed, i);
        const auto found = upperHalfCodes().find(decoded(typed.substr(i, n)));
        if (found == upperHalfCodes().end()) {
            out.missing = std::string(typed.substr(i, n));
            return out;
        }
        out.cp437 += static_cast<char>(found->second);
        i += n;
    }
    return out;
}

std::string noCodeReason(std::string_view missing) {
    const char32_t ch = decoded(missing);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    return "\"" + std::string(missing) + "\" (" + code + ") has no code in code page 437";
}

// Empty input gives an empty string, not nullopt, so callers must test the optional itself.
std::optional<std::string> sysopText(std::string_view typed, std::string_view what) {
    const TypedText text = typedToCp437(typed);
    if (text.missing.empty()) return text.cp437;
    refuse(std::string(what) + " \"" + std::string(typed) + "\": " + noCodeReason(text.missing), 2);
    return std::nullopt;
}

// The cast keeps codes from 0x80 up from turning negative and passing for control characters.
bool hasControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) return true;
    }
    return false;
}

}  // namespace wb::admin

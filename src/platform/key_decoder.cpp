#include <array>
#include <string_view>

#include "platform/cp437_internal.h"
#include "platform/platform.h"

namespace wb {
namespace {

constexpr unsigned char kEsc = 27;
// A control sequence longer than this without its final byte is garbage.
constexpr size_t kMaxSequence = 16;

namespace pc {
constexpr unsigned char F1 = 0x3B, F2 = 0x3C, End = 0x4F, PageUp = 0x49, PageDown = 0x51,
                        Insert = 0x52, Delete = 0x53;
}  // namespace pc

struct KeySequence {
    std::string_view bytes;  // after the ESC
    unsigned char scanCode;
};

// xterm, VT220 and linux console sequences of the keys a PC keyboard has.
constexpr std::array<KeySequence, 39> kSequences = {{
    {"[A", scan::Up},    {"[B", scan::Down},  {"[C", scan::Right}, {"[D", scan::Left},
    {"OA", scan::Up},    {"OB", scan::Down},  {"OC", scan::Right}, {"OD", scan::Left},
    {"[H", scan::Home},  {"[1~", scan::Home}, {"[7~", scan::Home}, {"OH", scan::Home},
    {"[F", pc::End},     {"[4~", pc::End},    {"[8~", pc::End},    {"OF", pc::End},
    {"[2~", pc::Insert}, {"[3~", pc::Delete}, {"[5~", pc::PageUp}, {"[6~", pc::PageDown},
    {"OP", pc::F1},      {"OQ", pc::F2},      {"OR", scan::F3},    {"OS", scan::F4},
    {"[11~", pc::F1},    {"[12~", pc::F2},    {"[13~", scan::F3},  {"[14~", scan::F4},
    {"[[A", pc::F1},     {"[[B", pc::F2},     {"[[C", scan::F3},   {"[[D", scan::F4},
    {"[[E", scan::F5},   {"[15~", scan::F5},  {"[17~", scan::F6},  {"[18~", scan::F7},
    {"[19~", scan::F8},  {"[20~", scan::F9},  {"[21~", scan::F10},
}};

// PC scan codes of the letter keys, for Alt and a letter.
constexpr std::array<unsigned char, 26> kLetterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
};

BiosKey extendedKey(unsigned char scanCode) { return BiosKey{'\0', static_cast<char>(scanCode)}; }

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

BiosKey altLetter(unsigned char c) { return extendedKey(kLetterScanCodes[(c | 0x20) - 'a']); }

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The letter a byte with the meta bit stands for, when Alt-letter by meta
// bit is one the door knows (Alt-X, Alt-N); 0 otherwise.
unsigned char metaLetter(unsigned char c) {
    const unsigned char low = c & 0x7F;
    return (low == 'x' || low == 'X' || low == 'n' || low == 'N') && (c & 0x80) ? low : 0;
}

enum class Match { Complete, Incomplete, Unknown };

struct Scan {
    Match match;
    size_t length;  // bytes the sequence takes (Complete, Unknown)
    BiosKey key;    // empty: swallowed
};

// Looks at an escape sequence at the start of bytes (bytes[0] is ESC).
Scan scanEscape(std::string_view bytes) {
    const std::string_view rest = bytes.substr(1);
    bool prefixOfKnown = false;
    for (const KeySequence& seq : kSequences) {
        if (rest.substr(0, seq.bytes.size()) == seq.bytes) {
            return {Match::Complete, seq.bytes.size() + 1, extendedKey(seq.scanCode)};
        }
        if (rest.size() < seq.bytes.size() && seq.bytes.substr(0, rest.size()) == rest) {
            prefixOfKnown = true;
        }
    }
    if (prefixOfKnown || rest.empty()) return {Match::Incomplete, 0, {}};

    const auto introducer = static_cast<unsigned char>(rest[0]);
    if (introducer == '[' || introducer == 'O') {
        // Some sequence we do not know: find its end and swallow it whole.
        size_t i = 2;
        if (introducer == '[' && bytes.size() > 2 && bytes[2] == '[') {
            if (bytes.size() < 4) return {Match::Incomplete, 0, {}};
            const auto last = static_cast<unsigned char>(bytes[3]);
            return {Match::Unknown, last >= 0x40 && last <= 0x7E ? size_t{4} : size_t{3}, {}};
        }
        for (; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x40 && c <= 0x7E) return {Match::Unknown, i + 1, {}};
            if (c < 0x20 || c > 0x7E) return {Match::Unknown, i, {}};  // broken off
            if (i + 1 >= kMaxSequence) return {Match::Unknown, i + 1, {}};
        }
        return {Match::Incomplete, 0, {}};
    }
    if (introducer == kEsc) return {Match::Complete, 1, BiosKey(1, static_cast<char>(kEsc))};
    if (isLetter(introducer)) return {Match::Complete, 2, altLetter(introducer)};
    // Alt with a key that has no use here; a non-ASCII byte is left to be
    // read as the character it starts.
    return {Match::Unknown, introducer < 0x80 ? size_t{2} : size_t{1}, {}};
}

// Looks at a UTF-8 character (or a meta-bit Alt key) at the start of bytes.
Scan scanHigh(std::string_view bytes, bool final) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const unsigned char meta = metaLetter(lead);
    size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    }
    if (length == 0) {
        return meta != 0 ? Scan{Match::Complete, 1, altLetter(meta)} : Scan{Match::Unknown, 1, {}};
    }
    // A lead byte that is also an Alt key is the Alt key unless a
    // continuation byte follows it.
    if (meta != 0) {
        if (bytes.size() < 2) {
            return final ? Scan{Match::Complete, 1, altLetter(meta)}
                         : Scan{Match::Incomplete, 0, {}};
        }
        if (!isContinuation(static_cast<unsigned char>(bytes[1]))) {
            return {Match::Complete, 1, altLetter(meta)};
        }
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return final ? Scan{Match::Unknown, 1, {}} : Scan{Match::Incomplete, 0, {}};
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!isContinuation(c)) return {Match::Unknown, 1, {}};
        code = (code << 6) | (c & 0x3F);
    }
    constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {Match::Unknown, length, {}};
    }
    const std::optional<unsigned char> cp = cp437::fromUnicode(code);
    if (!cp) return {Match::Unknown, length, {}};
    return {Match::Complete, length, BiosKey(1, static_cast<char>(*cp))};
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    decodePending(false);
}

void KeyDecoder::flushPending() { decodePending(true); }

BiosKey KeyDecoder::nextKey() {
    if (keys_.empty()) return {};
    BiosKey key = std::move(keys_.front());
    keys_.erase(keys_.begin());
    return key;
}

void KeyDecoder::clear() {
    pending_.clear();
    keys_.clear();
    afterCr_ = false;
}

// Turns the pending bytes into keys, keeping an unfinished sequence back
// unless final is set (then a lone ESC is the Esc key).
void KeyDecoder::decodePending(bool final) {
    size_t pos = 0;
    while (pos < pending_.size()) {
        const std::string_view rest = std::string_view(pending_).substr(pos);
        const auto b = static_cast<unsigned char>(rest[0]);
        if (b == '\n' && afterCr_) {
            afterCr_ = false;
            ++pos;
            continue;
        }
        afterCr_ = false;
        if (b == kEsc || b >= 0x80) {
            Scan s = b == kEsc ? scanEscape(rest) : scanHigh(rest, final);
            if (s.match == Match::Incomplete) {
                if (!final) break;
                // A pause ended it: ESC and a letter is Alt and the letter;
                // otherwise the ESC is the Esc key and what came after it is
                // typed text.
                if (rest.size() == 2 && isLetter(static_cast<unsigned char>(rest[1]))) {
                    s = {Match::Complete, 2, altLetter(static_cast<unsigned char>(rest[1]))};
                } else {
                    s = {Match::Complete, 1, BiosKey(1, static_cast<char>(kEsc))};
                }
            }
            if (!s.key.empty()) keys_.push_back(std::move(s.key));
            pos += std::max<size_t>(s.length, 1);
            continue;
        }
        ++pos;
        if (b == 0) continue;  // a NUL alone would read as the start of an extended key
        if (b == '\r' || b == '\n') {
            afterCr_ = b == '\r';
            keys_.push_back(BiosKey(1, '\r'));
        } else if (b == 127) {
            keys_.push_back(BiosKey(1, '\b'));
        } else {
            keys_.push_back(BiosKey(1, static_cast<char>(b)));
        }
    }
    pending_.erase(0, pos);
}

}  // namespace wb

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp437_internal.h"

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

using esc::Action;
using esc::State;

// The decoder's reader. ESC "[" opens a control sequence and ESC "O" one of
// the same shape; ESC "[[" and one final byte is the Linux console's F1 to
// F5. ESC ESC is Esc and a new start; ESC and a letter is Alt and the letter;
// ESC before a non-ASCII byte is dropped and the byte read as the character
// it starts; ESC and anything else is swallowed. A byte that cannot stand in
// a sequence breaks it off and counts by itself.
constexpr esc::Transition kKeyTable[] = {
    {State::Ground, kEsc, kEsc, Action::Begin, State::Escape},
    {State::Ground, 0x00, 0xFF, Action::Print, State::Ground},

    {State::Escape, '[', '[', Action::Collect, State::CsiEntry},
    {State::Escape, 'O', 'O', Action::Collect, State::Csi},
    {State::Escape, kEsc, kEsc, Action::LoneEsc, State::Escape},
    {State::Escape, 'A', 'Z', Action::EscDispatch, State::Ground},
    {State::Escape, 'a', 'z', Action::EscDispatch, State::Ground},
    {State::Escape, 0x80, 0xFF, Action::Ignore, State::Ground, true},
    {State::Escape, 0x00, 0x7F, Action::Ignore, State::Ground},

    {State::CsiEntry, '[', '[', Action::Collect, State::LastByte},
    {State::CsiEntry, 0x40, 0x7E, Action::Dispatch, State::Ground},
    {State::CsiEntry, 0x20, 0x3F, Action::Collect, State::Csi},
    {State::CsiEntry, 0x00, 0xFF, Action::Ignore, State::Ground, true},

    {State::Csi, 0x40, 0x7E, Action::Dispatch, State::Ground},
    {State::Csi, 0x20, 0x3F, Action::Collect, State::Csi},
    {State::Csi, 0x00, 0xFF, Action::Ignore, State::Ground, true},

    {State::LastByte, 0x40, 0x7E, Action::Dispatch, State::Ground},
    {State::LastByte, 0x00, 0xFF, Action::Ignore, State::Ground, true},
};
static_assert(esc::coversEveryByte(kKeyTable));

// The key of a whole sequence (the bytes after ESC); empty when unknown.
BiosKey knownKey(std::string_view bytes) {
    for (const KeySequence& seq : kSequences) {
        if (seq.bytes == bytes) return extendedKey(seq.scanCode);
    }
    return {};
}

BiosKey plainKey(unsigned char b) { return BiosKey(1, static_cast<char>(b)); }

// How many bytes a UTF-8 character with this lead byte takes; 0 when the
// byte starts none.
size_t utf8LengthOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The key of a whole UTF-8 character; empty when it is malformed, over-long
// or has no code page 437 code.
BiosKey utf8Key(std::string_view bytes) {
    constexpr std::array<unsigned char, 5> kLeadBits = {0, 0, 0x1F, 0x0F, 0x07};
    constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    const size_t length = bytes.size();
    char32_t code = static_cast<unsigned char>(bytes[0]) & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3F);
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
    }
    const std::optional<unsigned char> cp = cp437::fromUnicode(code);
    return cp ? plainKey(*cp) : BiosKey{};
}

}  // namespace

KeyDecoder::KeyDecoder() : tokens_(kKeyTable, kMaxSequence) {}

void KeyDecoder::feed(std::string_view bytes) {
    for (char c : bytes) take(static_cast<unsigned char>(c));
}

BiosKey KeyDecoder::nextKey() {
    if (keys_.empty()) return {};
    BiosKey key = std::move(keys_.front());
    keys_.erase(keys_.begin());
    return key;
}

void KeyDecoder::clear() {
    tokens_.reset();
    fold_.reset();
    utf8_.clear();
    keys_.clear();
}

// A byte goes on a UTF-8 character begun, or else to the tokenizer; any
// other byte ends the character unfinished.
void KeyDecoder::take(unsigned char b) {
    if (!utf8_.empty()) {
        if (isContinuation(b)) {
            utf8More(b);
            return;
        }
        utf8Break();
    }
    tokens_.feed(b, [this](Action action, unsigned char c) { act(action, c); });
}

void KeyDecoder::act(Action action, unsigned char b) {
    switch (action) {
        case Action::Begin:
            fold_.reset();
            return;
        case Action::Print:
            text(b);
            return;
        case Action::Collect:
            // A control sequence this long without its final byte is garbage.
            if (tokens_.sequence().size() + 1 >= kMaxSequence) tokens_.reset();
            return;
        case Action::Dispatch:
            sequenceEnd(b);
            return;
        case Action::EscDispatch:
            keys_.push_back(altLetter(b));
            return;
        case Action::LoneEsc:
            keys_.push_back(plainKey(kEsc));
            return;
        case Action::Ignore:
        case Action::Spoil:
            return;
    }
}

void KeyDecoder::text(unsigned char b) {
    if (fold_.drops(b)) return;
    if (b >= 0x80) {
        utf8Start(b);
    } else if (b == 0) {
        // A NUL alone would read as the start of an extended key.
    } else if (b == '\r' || b == '\n') {
        keys_.push_back(plainKey('\r'));
    } else if (b == 127) {
        keys_.push_back(plainKey('\b'));
    } else {
        keys_.push_back(plainKey(b));
    }
}

void KeyDecoder::sequenceEnd(unsigned char final) {
    std::string bytes(tokens_.sequence());
    bytes.push_back(static_cast<char>(final));
    BiosKey key = knownKey(bytes);
    if (!key.empty()) keys_.push_back(std::move(key));
}

// A lead byte that is also an Alt key (by the meta bit) is the Alt key
// unless a continuation byte follows it; a byte that starts no character is
// the Alt key it may stand for or nothing.
void KeyDecoder::utf8Start(unsigned char lead) {
    utf8Length_ = utf8LengthOf(lead);
    if (utf8Length_ == 0) {
        const unsigned char meta = metaLetter(lead);
        if (meta != 0) keys_.push_back(altLetter(meta));
        return;
    }
    utf8_.assign(1, static_cast<char>(lead));
}

void KeyDecoder::utf8More(unsigned char b) {
    utf8_.push_back(static_cast<char>(b));
    if (utf8_.size() < utf8Length_) return;
    BiosKey key = utf8Key(utf8_);
    if (!key.empty()) keys_.push_back(std::move(key));
    utf8_.clear();
}

// The character ends before its last byte: a meta-bit Alt key alone is the
// key, anything else is dropped.
void KeyDecoder::utf8Break() {
    const unsigned char meta = metaLetter(static_cast<unsigned char>(utf8_[0]));
    if (utf8_.size() == 1 && meta != 0) keys_.push_back(altLetter(meta));
    utf8_.clear();
}

// A pause ended what was held: ESC and a letter is Alt and the letter;
// otherwise the ESC is the Esc key and what came after it is typed text.
void KeyDecoder::flushPending() {
    if (!utf8_.empty()) utf8Break();
    if (!tokens_.inSequence()) return;
    const std::string held(tokens_.sequence());
    tokens_.reset();
    if (held.size() == 1 && isLetter(static_cast<unsigned char>(held[0]))) {
        keys_.push_back(altLetter(static_cast<unsigned char>(held[0])));
        return;
    }
    keys_.push_back(plainKey(kEsc));
    for (char c : held) take(static_cast<unsigned char>(c));
}

}  // namespace wb

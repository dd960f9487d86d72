/*
 * Turns the caller's raw bytes into the keys the door reads, and converts text between code page
 * 437 and UTF-8. The key side runs each byte through a table-driven tokenizer, whose actions
 * either append to the output string or let a sequence vanish; the tokenizer's state outlives a
 * call, so expire() or reset() must settle what a read leaves held. The charset side builds its
 * two lookup tables once, then encodes without state and decodes with a partial character carried
 * between calls.
 */
#include <algorithm>

#include "serial/serial_internal.h"

namespace wb {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kDel = 0x7f;
constexpr unsigned char kBackspace = '\b';

// The lead byte carries the length and the top bits, each later byte six more: U+2588 becomes E2
// 96 88.
void appendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

using esc::Action;
using esc::State;

// The caller's keys. After ESC: "[" opens a control sequence, "O" takes one
// more byte, and anything else leaves the Esc a key by itself and counts on
// its own. A control sequence keeps its parameters and intermediates; ESC
// "[[" (the Linux console's F1 to F5) takes one more byte. A control code or
// a byte above 126 cuts a sequence short; it is dropped and the byte counts
// by itself.
constexpr esc::Transition kCallerTable[] = {
    {State::Ground, kEsc, kEsc, Action::Begin, State::Escape},
    {State::Ground, 0x00, 0xFF, Action::Print, State::Ground},

    {State::Escape, '[', '[', Action::Collect, State::CsiEntry},
    {State::Escape, 'O', 'O', Action::Ignore, State::LastByte},
    {State::Escape, 0x00, 0xFF, Action::LoneEsc, State::Ground, true},

    {State::CsiEntry, '[', '[', Action::Ignore, State::LastByte},
    {State::CsiEntry, 0x20, 0x3F, Action::Collect, State::Csi},
    {State::CsiEntry, 0x40, 0x7E, Action::Dispatch, State::Ground},
    {State::CsiEntry, 0x00, 0xFF, Action::Ignore, State::Ground, true},

    {State::Csi, 0x20, 0x3F, Action::Collect, State::Csi},
    {State::Csi, 0x40, 0x7E, Action::Dispatch, State::Ground},
    {State::Csi, 0x00, 0xFF, Action::Ignore, State::Ground, true},

    {State::LastByte, 0x20, 0x7E, Action::Ignore, State::Ground},
    {State::LastByte, 0x00, 0xFF, Action::Ignore, State::Ground, true},
};
// Ranges within a state overlap, so the order of rows matters: the 0x00 to 0xFF row must stay last
// in its state, below the narrower ones.
static_assert(esc::coversEveryByte(kCallerTable));

}  // namespace

CallerKeys::CallerKeys() : tokens_(kCallerTable, kLongestSequence - 1) {}

Utf8Charset::Utf8Charset() {
    for (int code = 128; code < 256; ++code) {
        const auto index = static_cast<size_t>(code - 128);
        const char32_t ch = LocalConsole::glyph(static_cast<unsigned char>(code));
        appendUtf8(upperHalf_[index], ch);
        byCharacter_[index] = {ch, static_cast<unsigned char>(code)};
    }
    // Pairs compare by character first, the order the binary search in decode() depends on.
    std::sort(byCharacter_.begin(), byCharacter_.end());
}

void Utf8Charset::appendEncoded(std::string& out, std::string_view cp437) const {
    for (char c : cp437) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += upperHalf_[b - 128];
        }
    }
}

// One object serves one input stream, because an unfinished character waits in the members for the
// next call.
void Utf8Charset::decode(std::string_view utf8, std::string& cp437) {
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0xBF) {
            if (missing_ == 0) continue;  // a stray continuation byte
            partial_ = (partial_ << 6) | (b & 0x3F);
            if (--missing_ > 0) continue;
            const char32_t ch = partial_;
            // The lower bound rejects over-long forms: E0 80 AF adds up to 0x2F, below the 0x800
            // that three bytes must reach. Surrogates and values past 0x10FFFF go the same way.
            const bool valid = ch >= least_ && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
            if (!valid) continue;
            auto found = std::lower_bound(byCharacter_.begin(), byCharacter_.end(), ch,
                                          [](const std::pair<char32_t, unsigned char>& e,
                                             char32_t x) { return e.first < x; });
            // lower_bound stops at the first character not less than ch, so only an exact match is
            // a key.
            if (found != byCharacter_.end() && found->first == ch) {
                cp437 += static_cast<char>(found->second);
            }
            continue;
        }
        // Anything else ends an unfinished character, which is dropped.
        missing_ = 0;
        if (b < 0x80) {
            cp437 += c;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // The mask strips the length marker and keeps the top bits, to which each continuation
            // byte adds six.
            partial_ = b & 0x1F;
            missing_ = 1;
            least_ = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            partial_ = b & 0x0F;
            missing_ = 2;
            least_ = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            partial_ = b & 0x07;
            missing_ = 3;
            least_ = 0x10000;
        }
        // 0xC0, 0xC1 and 0xF5 to 0xFF never start a character.
    }
}

void CallerKeys::feed(std::string_view bytes, std::string& keys) {
    for (char c : bytes) {
        tokens_.feed(static_cast<unsigned char>(c), [this, &keys](Action action, unsigned char b) {
            act(action, b, keys);
        });
    }
}

void CallerKeys::act(Action action, unsigned char b, std::string& keys) {
    switch (action) {
        case Action::Print:
            keys += static_cast<char>(b == kDel ? kBackspace : b);
            return;
        case Action::LoneEsc:
            keys += static_cast<char>(kEsc);
            return;
        case Action::Dispatch:
            finishCsi(static_cast<char>(b), keys);
            return;
        // The other actions add no key, which is how a sequence is dropped whole.
        default:
            return;
    }
}

// A report passes only while one is expected, since some terminals send ESC [ 1 ; 2 R for a
// shifted F3.
void CallerKeys::finishCsi(char final, std::string& keys) {
    // ESC [ row ; col R, the answer to ESC [ 6 n.
    if (!reportExpected_ || final != 'R' || tokens_.spoilt()) return;
    const std::string_view sequence = tokens_.sequence();  // "[" and the parameters
    // Skipping one byte is sound because the table collects "[" before a sequence can be
    // dispatched.
    const bool digitsAndSemicolons =
        std::all_of(sequence.begin() + 1, sequence.end(),
                    [](char p) { return (p >= '0' && p <= '9') || p == ';'; });
    // A refused sequence leaves the expectation set, so the real answer can still follow.
    if (!digitsAndSemicolons) return;
    // The collected text lacks ESC and the final byte, so both are put back: row 12, column 40
    // gives the eight bytes ESC [12;40R.
    keys += static_cast<char>(kEsc);
    keys += sequence;
    keys += final;
    reportExpected_ = false;
}

// The state has to be read before the reset clears it. An expected report stays expected, unlike
// in reset().
void CallerKeys::expire(std::string& keys) {
    if (tokens_.state() == State::Escape) keys += static_cast<char>(kEsc);
    tokens_.reset();
}

void CallerKeys::reset() {
    tokens_.reset();
    reportExpected_ = false;
}

}  // namespace wb

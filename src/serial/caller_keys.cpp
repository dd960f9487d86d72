#include <algorithm>

#include "serial/serial_internal.h"

namespace wb {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kDel = '\x7f';
constexpr char kBackspace = '\b';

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

bool parameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool intermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool finalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

Utf8Charset::Utf8Charset() {
    for (int code = 128; code < 256; ++code) {
        const auto index = static_cast<size_t>(code - 128);
        const char32_t ch = LocalConsole::glyph(static_cast<unsigned char>(code));
        appendUtf8(upperHalf_[index], ch);
        byCharacter_[index] = {ch, static_cast<unsigned char>(code)};
    }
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

void Utf8Charset::decode(std::string_view utf8, std::string& cp437) {
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0xBF) {
            if (missing_ == 0) continue;  // a stray continuation byte
            partial_ = (partial_ << 6) | (b & 0x3F);
            if (--missing_ > 0) continue;
            const char32_t ch = partial_;
            const bool valid = ch >= least_ && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
            if (!valid) continue;
            auto found = std::lower_bound(byCharacter_.begin(), byCharacter_.end(), ch,
                                          [](const std::pair<char32_t, unsigned char>& e,
                                             char32_t x) { return e.first < x; });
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
        const auto b = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Ground:
                ground(c, keys);
                break;
            case State::Escape:
                if (c == '[') {
                    state_ = State::Csi;
                    sequence_.assign({kEsc, '['});
                    sequenceTooLong_ = false;
                } else if (c == 'O') {
                    state_ = State::Ss3;
                } else {
                    // Esc followed by something that starts no sequence.
                    keys += kEsc;
                    state_ = State::Ground;
                    ground(c, keys);
                }
                break;
            case State::Csi:
                if (c == '[' && sequence_.size() == 2) {
                    // The Linux console's F1 to F5: ESC [ [ and one letter.
                    state_ = State::Ss3;
                } else if (parameterByte(b) || intermediateByte(b)) {
                    if (sequence_.size() < kLongestSequence) {
                        sequence_ += c;
                    } else {
                        sequenceTooLong_ = true;
                    }
                } else if (finalByte(b)) {
                    state_ = State::Ground;
                    finishCsi(c, keys);
                } else {
                    // A control code or a byte above 126 cuts the sequence
                    // short; it is dropped and the byte counts by itself.
                    state_ = State::Ground;
                    ground(c, keys);
                }
                break;
            case State::Ss3:
                state_ = State::Ground;
                if (b < 0x20 || b > 0x7E) ground(c, keys);
                break;
        }
    }
}

void CallerKeys::ground(char c, std::string& keys) {
    if (c == kEsc) {
        state_ = State::Escape;
    } else if (c == kDel) {
        keys += kBackspace;
    } else {
        keys += c;
    }
}

void CallerKeys::finishCsi(char final, std::string& keys) {
    // ESC [ row ; col R, the answer to ESC [ 6 n.
    if (!reportExpected_ || final != 'R' || sequenceTooLong_) return;
    const bool digitsAndSemicolons =
        std::all_of(sequence_.begin() + 2, sequence_.end(),
                    [](char p) { return (p >= '0' && p <= '9') || p == ';'; });
    if (!digitsAndSemicolons) return;
    keys += sequence_;
    keys += final;
    reportExpected_ = false;
}

void CallerKeys::expire(std::string& keys) {
    if (state_ == State::Escape) keys += kEsc;
    state_ = State::Ground;
}

void CallerKeys::reset() {
    state_ = State::Ground;
    reportExpected_ = false;
}

}  // namespace wb

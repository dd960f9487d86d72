#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

namespace {

// The colour a code symbol stands for; 0 for a character that is none.
int codeColor(char c) {
    switch (c) {
        case '@':
            return 11;
        case '^':
            return 12;
        case '|':
            return 13;
        case '{':
            return 14;
        case '}':
            return 15;
        case '~':
            return 9;
        case '`':
            return 10;
        default:
            return 0;
    }
}

bool isCodeSymbol(char c) { return codeColor(c) != 0; }

bool isPrefix(char c) { return c == '*' || c == '%'; }

bool isDoublePrefix(char a, char b) { return (a == '%' && b == '*') || (a == '*' && b == '%'); }

// Removes the prefix and opening symbol of every prefixed code from the
// plain text, closed later or not; bare symbols stay. Characters that slide
// into the current position are not looked at again.
std::string stripPrefixedCodes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    size_t r = 0;
    while (r < text.size()) {
        if (r + 2 < text.size() && isDoublePrefix(text[r], text[r + 1]) &&
            isCodeSymbol(text[r + 2])) {
            r += 3;
        }
        if (r + 1 < text.size() && isPrefix(text[r]) && isCodeSymbol(text[r + 1])) r += 2;
        if (r < text.size()) plain += text[r++];
    }
    return plain;
}

// The plain text from which each span takes away the first remaining
// occurrences of its symbol. Kept as a deletion mark per character so that a
// text with thousands of spans costs one pass, not one copy per span.
class PlainText {
public:
    explicit PlainText(std::string text) : text_(std::move(text)), deleted_(text_.size(), false) {
        for (size_t i = 0; i < text_.size(); ++i) {
            const int color = codeColor(text_[i]);
            if (color != 0) occurrences_[static_cast<size_t>(color)].push_back(i);
        }
    }
    void eraseFirst(char symbol) {
        const auto color = static_cast<size_t>(codeColor(symbol));
        if (taken_[color] < occurrences_[color].size()) {
            deleted_[occurrences_[color][taken_[color]++]] = true;
        }
    }
    std::string result() const {
        std::string out;
        out.reserve(text_.size());
        for (size_t i = 0; i < text_.size(); ++i) {
            if (!deleted_[i]) out += text_[i];
        }
        return out;
    }

private:
    std::string text_;
    std::vector<bool> deleted_;
    // Indexed by the symbol's colour number (9..15).
    std::array<std::vector<size_t>, 16> occurrences_{};
    std::array<size_t, 16> taken_{};
};

}  // namespace

// The coloured text is built in one pass over the text. Each span's opening
// symbol (and its prefix, which sits at the end of what is built so far)
// becomes a reset and the span's colour; its closing symbol, the next one of
// the same kind, becomes a reset and the print's own colours. Because the
// tail after a span always gets the print's colours, a span nested inside
// another ends the outer colour too.
ColoredText renderColorCodes(Screen& screen, std::string_view text, int foreground, int background,
                             int blink) {
    PlainText plain(stripPrefixedCodes(text));
    const std::string printColor = colorSequenceFor(screen, foreground, background, blink);

    // Where the next symbol of the same kind stands, for every symbol.
    constexpr size_t kNone = std::string_view::npos;
    std::vector<size_t> nextSame(text.size(), kNone);
    std::array<size_t, 16> lastSeen;
    lastSeen.fill(kNone);
    for (size_t i = text.size(); i-- > 0;) {
        const auto color = static_cast<size_t>(codeColor(text[i]));
        if (color == 0) continue;
        nextSame[i] = lastSeen[color];
        lastSeen[color] = i;
    }
    std::vector<bool> closes(text.size(), false);

    std::string colored = printColor;
    colored.reserve(printColor.size() + text.size() + text.size() / 2);
    for (size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        if (closes[p]) {
            colored += kResetSequence;
            colored += printColor;
            continue;
        }
        if (!isCodeSymbol(c) || nextSame[p] == kNone) {
            colored += c;
            continue;
        }
        closes[nextSame[p]] = true;
        plain.eraseFirst(c);
        plain.eraseFirst(c);

        int spanColor = codeColor(c);
        bool spanBlinks = false;
        const size_t built = colored.size();
        if (isDoublePrefix(colored[built - 2], colored[built - 1])) {
            colored.resize(built - 2);
            spanColor -= 8;
            spanBlinks = true;
        } else if (colored[built - 1] == '*') {
            colored.resize(built - 1);
            spanColor -= 8;
        } else if (colored[built - 1] == '%') {
            colored.resize(built - 1);
            spanBlinks = true;
        }
        colored += kResetSequence;
        colored += colorSequenceFor(screen, spanColor, background, spanBlinks ? 1 : 0);
    }
    return {std::move(colored), plain.result()};
}

}  // namespace wb

#include <string>
#include <string_view>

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
void stripPrefixedCodes(std::string& plain) {
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i + 2 < plain.size() && isDoublePrefix(plain[i], plain[i + 1]) &&
            isCodeSymbol(plain[i + 2])) {
            plain.erase(i, 3);
        }
        if (i + 1 < plain.size() && isPrefix(plain[i]) && isCodeSymbol(plain[i + 1])) {
            plain.erase(i, 2);
        }
    }
}

void eraseFirst(std::string& text, char symbol) {
    const size_t at = text.find(symbol);
    if (at != std::string::npos) text.erase(at, 1);
}

}  // namespace

ColoredText renderColorCodes(Screen& screen, std::string_view text, int foreground, int background,
                             int blink) {
    ColoredText result;
    result.plain = std::string(text);
    stripPrefixedCodes(result.plain);

    const std::string printColor = colorSequenceFor(screen, foreground, background, blink);
    std::string& colored = result.colored;
    colored = printColor;
    colored += text;

    size_t p = 0;
    while (p < colored.size()) {
        const char symbol = colored[p];
        if (!isCodeSymbol(symbol)) {
            ++p;
            continue;
        }
        const size_t q = colored.find(symbol, p + 1);
        if (q == std::string::npos) {
            ++p;
            continue;
        }
        int spanColor = codeColor(symbol);
        eraseFirst(result.plain, symbol);
        eraseFirst(result.plain, symbol);

        bool spanBlinks = false;
        size_t headLength = p;
        if (p >= 2 && isDoublePrefix(colored[p - 2], colored[p - 1])) {
            headLength = p - 2;
            spanColor -= 8;
            spanBlinks = true;
        } else if (p >= 1 && colored[p - 1] == '*') {
            headLength = p - 1;
            spanColor -= 8;
        } else if (p >= 1 && colored[p - 1] == '%') {
            headLength = p - 1;
            spanBlinks = true;
        }

        std::string rebuilt;
        rebuilt.reserve(colored.size() + 2 * kResetSequence.size() + 40);
        rebuilt.append(colored, 0, headLength);
        rebuilt += kResetSequence;
        rebuilt += colorSequenceFor(screen, spanColor, background, spanBlinks ? 1 : 0);
        rebuilt.append(colored, p + 1, q - p - 1);
        rebuilt += kResetSequence;
        // The tail always returns to the print's own colours, which is why a
        // span nested in another ends the outer colour too.
        rebuilt += printColor;
        rebuilt.append(colored, q + 1, std::string::npos);
        colored = std::move(rebuilt);
        // Resume just after the opening position: that falls inside the
        // inserted sequences, so the next symbol found is inside the span or
        // after it.
        ++p;
    }
    return result;
}

}  // namespace wb

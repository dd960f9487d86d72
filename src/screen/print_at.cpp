/*
 * Prints one text at a cursor position on the sysop's console and, unless the caller is local,
 * sends the same string to the caller. The text is rendered twice, coloured and plain: the plain
 * form gives the width for centring and cursor movement, and caller settings decide which form
 * goes out. ScreenState's cursor carries the position from one call to the next.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

namespace {

void changeCase(std::string& text, LetterCase letters) {
    if (letters == LetterCase::Upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 127 can be.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (letters == LetterCase::Lower) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

}  // namespace

void printAt(Screen& screen, std::string& text, const Style& style, const Place& place) {
    trapped(screen, location::PrintAt, [&] {
        ScreenState& state = screen.state;
        const CallerRecord& caller = screen.caller;

        if (place.row != 0) state.cursorRow = place.row;
        if (place.col != 0) state.cursorCol = place.col;

        changeCase(text, style.letters);

        const int blink = style.blink ? 1 : 0;
        ColoredText output;
        if (style.colorCodes) {
            output = renderColorCodes(screen, text, style.foreground, style.background, blink);
        } else {
            output.colored =
                colorSequenceFor(screen, style.foreground, style.background, blink) + text;
            output.plain = text;
        }

        // Row 23 is the limit because rows 24 and 25 hold the status display.
        state.cursorRow = std::clamp(state.cursorRow, 1, 23);
        state.cursorCol = std::clamp(state.cursorCol, 1, 80);

        if (place.centred && output.plain.size() < 81) {
            // Half the free room, not half plus one: the text sits one column
            // left of true centre when the free room is odd.
            const int free = 80 - static_cast<int>(output.plain.size());
            // A 10-character text leaves 70 columns free and starts at column 35; an 80-character
            // one starts at 1.
            state.cursorCol = free > 1 ? free / 2 : 1;
        }

        std::string out;
        if (caller.ansiEnabled) {
            out.reserve(output.colored.size() + 16);
            out += "\x1b[";
            out += std::to_string(state.cursorRow);
            out += ';';
            out += std::to_string(state.cursorCol);
            out += 'f';
            out += caller.graphicsPreferred ? output.colored : output.plain;
            out += kResetSequence;
        } else {
            out = output.plain;
        }

        writeLocalConsole(screen, out, state.cursorRow, state.cursorCol, false);

        // The bell is added after the local write, so the sysop's console never gets it.
        if (!caller.localMode) {
            if (style.bell) out += '\a';
            sendToRemote(screen, out);
        }

        const size_t newCol = static_cast<size_t>(state.cursorCol) + output.plain.size();
        // Ten characters from column 75 would give 85, which is stored as 80.
        state.cursorCol = static_cast<int>(std::min<size_t>(newCol, 80));

        if (place.lineAdvance) newLines(screen, 1, place.afterEnter);

        if (caller.localDisplay) screen.platform.console.color(15, 0);
    });
}

void printAt(Screen& screen, std::string_view text, const Style& style, const Place& place) {
    std::string copy(text);
    printAt(screen, copy, style, place);
}

}  // namespace wb

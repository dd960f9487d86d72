/*
 * Shows a continue prompt and waits for a line of input, whose text is neither echoed nor used.
 * With ANSI the prompt is centred on row 23 and wiped afterwards; without it, the prompt is
 * printed in the flow of text and stays there.
 */
#include <string>

#include "door/door_internal.h"

namespace wb {
namespace {

Ended pressEnterSteps(Door& door) {
    Screen& screen = door.screen;
    ScreenState& out = door.screenState;
    // Keep the prompt off the last line of text.
    if (out.cursorRow == 23) newLines(screen, 1);

    const bool ansi = door.caller.ansiEnabled;
    // Taken after the line break above, so the position put back later already allows for it.
    const int savedRow = out.cursorRow;
    const int savedCol = out.cursorCol;
    if (ansi) {
        clearToEndOfLine(screen, 23, 1, 0);
        printAt(screen, std::string_view(" Press <%}ENTER}> to Continue "),
                {.foreground = 12, .colorCodes = true}, {.row = 23, .col = 1, .centred = true});
    } else {
        if (out.cursorRow < 23) newLines(screen, 1);
        printAt(screen, std::string(27, ' ') + " Press <ENTER> to Continue ", {.foreground = 15});
    }

    const InputLine typed = inputLine(
        door, {.maxLength = 80, .echoColors = {.foreground = 0}, .echo = false, .lineEnd = false});
    // When the call has ended, the prompt stays up and the cursor record is not put back.
    if (typed.ended) return typed.ended;

    if (ansi) {
        clearToEndOfLine(screen, 23, 1, 0);
        out.cursorRow = savedRow;
        out.cursorCol = savedCol;
    }
    return std::nullopt;
}

}  // namespace

Ended pressEnterPrompt(Door& door) {
    return doorTrapped(door, location::PressEnter, [&] { return pressEnterSteps(door); });
}

}  // namespace wb

#include <algorithm>
#include <string>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

void clearToEndOfLine(Screen& screen, int row, int col, int background) {
    if (row < 1 || row > 23 || col < 1 || col > 80) return;
    trapped(screen, location::ClearToEndOfLine, [&] {
        const std::string clear = colorSequence(screen, 15, background) + "\x1b[0K";
        // No line end after it: on row 23, the last row of the text window,
        // one would scroll the sysop's screen away from what the caller sees.
        writeLocalConsole(screen, clear, row, col, false);
        if (!screen.caller.localMode) {
            printAt(screen, std::string_view(), {.foreground = 0}, {.row = row, .col = col});
            // Sent whatever ansiEnabled holds: the door clears lines only for
            // ANSI callers.
            sendToRemote(screen, clear);
        }
        ScreenState& state = screen.state;
        printAt(screen, std::string_view(), {.foreground = 0},
                {.row = state.cursorRow, .col = state.cursorCol});
        if (screen.caller.localDisplay) {
            screen.platform.console.locate(std::clamp(state.cursorRow, 1, kScreenRows),
                                           std::clamp(state.cursorCol, 1, kScreenCols));
        }
    });
}

}  // namespace wb

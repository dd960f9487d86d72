/*
 * Sends output to the two places a session is seen: the remote caller over the link and the
 * sysop's local console. Each side has its own switch, localMode for the first and localDisplay
 * for the second. The two plain writers leave the tracked cursor in screen.state alone; newLines
 * and clearScreen move it along with what they send.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

// Does nothing in a local session, so callers need not test for one first.
void sendToRemote(Screen& screen, std::string_view text) {
    if (screen.caller.localMode) return;
    screen.link.serialSendString(text);
}

void writeLocalConsole(Screen& screen, std::string_view text, int row, int col, bool lineEnd) {
    if (!screen.caller.localDisplay) return;
    trapped(screen, location::LocalConsole, [&] {
        LocalConsole& console = screen.platform.console;
        console.locate(row, col);
        if (lineEnd) {
            // Joined into one string so that the text and its line end go out in a single write.
            std::string withEnd(text);
            withEnd += "\r\n";
            console.consoleWrite(withEnd);
        } else {
            console.consoleWrite(text);
        }
    });
}

void newLines(Screen& screen, int n, bool afterEnter) {
    if (n < 1) return;
    trapped(screen, location::NewLines, [&] {
        ScreenState& state = screen.state;
        for (int i = 0; i < n; ++i) {
            sendToRemote(screen, "\r\n");
            if (screen.caller.localDisplay) screen.platform.console.print("\r\n");
            ++state.cursorRow;
            if (state.cursorRow > 23) {
                // From row 22 with n = 3, the row goes to 23 and then twice to 24 and back, so the
                // caller is sent five line ends, or three after Enter, and the console three.
                if (!afterEnter) sendToRemote(screen, "\r\n");
                state.cursorRow = 23;
            }
        }
        state.cursorCol = 1;
    });
}

namespace {

// 8..15, 16..23 and 24..31 fold onto 0..7; 32 and above become black;
// values below 8 stay.
int normalisedBackground(int background) {
    // Tested from the top down, so each range needs only its lower bound: 27 gives 3, 17 gives 1,
    // 40 gives 0.
    if (background >= 32) return 0;
    if (background >= 24) return background - 24;
    if (background >= 16) return background - 16;
    if (background >= 8) return background - 8;
    return background;
}

}  // namespace

// Returns the background after folding, which is the one used on screen, so 20 comes back as 4.
int clearScreen(Screen& screen, int background) {
    // The colour is a 16-bit number: 32 and above is black, and a value
    // below the 16-bit range is the lowest one.
    const int normalised = normalisedBackground(
        background >= 32 ? 0 : (background < INT16_MIN ? INT16_MIN : background));
    trapped(screen, location::ClearScreen, [&] {
        screen.state.cursorRow = 1;
        screen.state.cursorCol = 1;
        const std::string clear = colorSequence(screen, 15, normalised) + "\x1b[2J";
        const bool ansi = screen.caller.ansiEnabled;
        // Without ANSI a form feed clears the caller's screen and no colour is sent.
        sendToRemote(screen, ansi ? std::string_view(clear) : std::string_view("\f"));
        if (screen.caller.localDisplay) {
            LocalConsole& console = screen.platform.console;
            console.locate(1, 1);
            if (ansi) {
                // The console device erases the whole page, status rows too;
                // the status line below puts them back.
                writeLocalConsole(screen, clear, 1, 1, true);
            } else {
                console.clearWindow();
            }
            drawStatusLine(screen);
        }
    });
    return normalised;
}

}  // namespace wb

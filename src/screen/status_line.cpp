#include <algorithm>
#include <string>
#include <string_view>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

namespace {

constexpr int kStatusFg = 0, kStatusBg = 7;
constexpr int kNodeFg = 14, kNodeBg = 4;
constexpr int kSysopFlagFg = 16;  // black, blinking

// Writes text cell by cell on one of the two status rows from col, cut at
// column 80, so that an over-long field or a control character in a name
// from the drop file never wraps or scrolls the sysop's screen. Returns the
// column after the whole text, as if it had fitted.
int putField(LocalConsole& console, int row, int col, std::string_view text, int fg, int bg) {
    const auto attr = static_cast<unsigned char>(packAttribute(fg, bg));
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= kScreenCols; ++i) {
        console.putCell(row, col + static_cast<int>(i), static_cast<unsigned char>(text[i]), attr);
    }
    return col + static_cast<int>(std::min<size_t>(text.size(), 200));
}

std::string nodeField(const CallerRecord& caller) {
    std::string node = trimmedNumber(caller.nodeNumber);
    if (caller.nodeNumber < 10) node += ' ';
    return node;
}

bool isPcboardFamily(const CallerRecord& caller) {
    return caller.dropFileKind == DropFileKind::PcboardSys ||
           caller.dropFileKind == DropFileKind::UsersSys;
}

// A count of minutes right-aligned so that its last digit is in column 73.
void putMinutes(LocalConsole& console, int row, int minutes) {
    if (minutes > 999) {
        putField(console, row, 70, patternNumber(minutes, 4, false), kStatusFg, kStatusBg);
    } else {
        putField(console, row, 71, patternNumber(minutes, 3, false), kStatusFg, kStatusBg);
    }
}

std::string timesOnField(int timesOn) {
    if (timesOn > 9999) return patternNumber(timesOn, 6, true);
    if (timesOn > 999) return patternNumber(timesOn, 5, true);
    if (timesOn > 99) return patternNumber(timesOn, 3, false);
    if (timesOn > 9) return patternNumber(timesOn, 2, false);
    return plainNumber(timesOn);
}

void blankStatusRows(LocalConsole& console) {
    const std::string blanks(kScreenCols, ' ');
    console.color(kStatusFg, kStatusBg);
    console.locate(24, 1);
    console.print(blanks);
    console.locate(25, 1);
    console.print(blanks);
}

// Back to the scrolling text window and the door's cursor.
void returnToTextWindow(Screen& screen) {
    LocalConsole& console = screen.platform.console;
    console.setWindow(1, 23);
    console.color(15, 0);
    console.locate(std::clamp(screen.state.cursorRow, 1, kScreenRows),
                   std::clamp(screen.state.cursorCol, 1, kScreenCols));
    console.showCursor(true);
}

void drawStatusDisplay(Screen& screen) {
    LocalConsole& console = screen.platform.console;
    const CallerRecord& caller = screen.caller;

    console.showCursor(false);
    console.setWindow(1, 25);
    screen.state.helpLineShown = 0;
    blankStatusRows(console);

    int next = putField(console, 24, 1, nodeField(caller), kNodeFg, kNodeBg);
    // The drop file's texts show as text: a control character in one is a
    // blank, never a symbol or a move.
    std::string who = "(" + blankControls(caller.connectSpeed);
    if (!caller.localMode && caller.errorCorrected) who += 'E';
    who += ") " + blankControls(caller.userName);
    next = putField(console, 24, next, who, kStatusFg, kStatusBg);

    const std::string title = screen.state.programTitle + screen.state.programVersion;
    const int titleLength = static_cast<int>(std::min<size_t>(title.size(), 200));
    // Rounded down, also when the title is wider than the row.
    int titleCol = (79 - titleLength) >= 0 ? (79 - titleLength) / 2 : -((titleLength - 79 + 1) / 2);
    if (next > titleCol) titleCol = next + 2;
    if (titleCol >= 1) putField(console, 24, titleCol, title, kStatusFg, kStatusBg);

    putMinutes(console, 24, caller.minutesUsed);
    if (isPcboardFamily(caller)) {
        putField(console, 24, 74, caller.pcbSysopFlag, kSysopFlagFg, kStatusBg);
    }
    putField(console, 24, 75, blankControls(caller.logonTime), kStatusFg, kStatusBg);

    putField(console, 25, 1, caller.ansiEnabled ? "G" : "A", kStatusFg, kStatusBg);
    putField(console, 25, 3, "(" + blankControls(caller.lastCallDate) + ")  ", kStatusFg,
             kStatusBg);
    // The number in brackets has no source in the record; 0 keeps the layout.
    putField(console, 25, 15,
             "Sec(" + trimmedNumber(0) + ")=" + trimmedNumber(caller.securityLevel), kStatusFg,
             kStatusBg);
    next =
        putField(console, 25, 27, "Times On=" + timesOnField(caller.timesOn), kStatusFg, kStatusBg);
    putField(console, 25, next,
             "  Up:Dn=" + trimmedNumber(caller.uploads) + ":" + trimmedNumber(caller.downloads),
             kStatusFg, kStatusBg);
    putField(console, 25, 60, "HOME=Help", kStatusFg, kStatusBg);
    putMinutes(console, 25, caller.minutesLeft);
    putField(console, 25, 75, screen.platform.clock.timeText().substr(0, 5), kStatusFg, kStatusBg);

    returnToTextWindow(screen);
}

void drawHelpDisplay(Screen& screen) {
    LocalConsole& console = screen.platform.console;
    const CallerRecord& caller = screen.caller;

    console.setWindow(1, 25);
    console.locate(24, 1);
    console.showCursor(false);
    blankStatusRows(console);

    putField(console, 24, 1, nodeField(caller), kNodeFg, kNodeBg);
    std::string keys;
    if (isPcboardFamily(caller)) {
        keys =
            "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
            "\x1b = Level-";
    } else {
        keys =
            " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
            "\x1b = Subtract Level ";
    }
    putField(console, 24, 3, keys, kStatusFg, kStatusBg);
    putField(console, 25, 1,
             "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat",
             kStatusFg, kStatusBg);
    putField(console, 25, 12, caller.printerOn ? "Y" : "N", kStatusFg, kStatusBg);
    putField(console, 25, 24, caller.pageBell ? "Y" : "N", kStatusFg, kStatusBg);
    putField(console, 25, 47, caller.callerAlarm ? "Y" : "N", kStatusFg, kStatusBg);

    returnToTextWindow(screen);
}

}  // namespace

void drawStatusLine(Screen& screen) {
    trapped(screen, location::StatusLine, [&] {
        const TimeOfDay now = screen.platform.clock.timeOfDay();
        accountTime(screen.caller, screen.state.doorStartMinute, now.hour * 60 + now.minute);
        if (!screen.caller.localDisplay) return;
        drawStatusDisplay(screen);
    });
}

void toggleHelpLine(Screen& screen) {
    trapped(screen, location::HelpLine, [&] {
        if (screen.state.helpLineShown == 0) {
            screen.state.helpLineShown = 1;
            if (screen.caller.localDisplay) drawHelpDisplay(screen);
        } else if (screen.state.helpLineShown == 1) {
            screen.state.helpLineShown = 0;
            if (screen.caller.localDisplay) drawStatusLine(screen);
        }
    });
}

}  // namespace wb

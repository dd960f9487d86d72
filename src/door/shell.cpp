/*
 * Reads from the environment whether the shell is enabled, draws the local notice that it is off,
 * and runs it while the caller waits. shellToDos hands its steps to awayFromTheLine, which saves
 * the screen and cursor, runs them, waits at pressEnterPrompt and then restores both. An ending
 * from the steps or the prompt is passed up at once, with nothing restored.
 */
#include <functional>
#include <string>

#include "door/door.h"
#include "door/door_input_internal.h"

namespace wb {

bool shellTurnedOn(const Environment& env) {
    // Case does not matter: "on", "On" and "1" enable the shell, while unset, "yes" or "1 " leave
    // it off.
    const std::string value = upperCase(env.get("WISHBOARD_SHELL").value_or(""));
    return value == "ON" || value == "1";
}

namespace input {

void showShellOff(Door& door) {
    if (!door.caller.localDisplay) return;
    LocalConsole& console = door.platform.console;
    std::string note = " F5: the shell is off (WISHBOARD_SHELL=on turns it on)";
    // Padding to the full width makes the bar cover whatever the row held before.
    note.resize(kScreenCols, ' ');
    console.setWindow(1, kScreenRows);
    console.color(0, 7);
    console.locate(kScreenRows, 1);
    console.print(note);
    console.setWindow(1, 23);
    console.color(15, 0);
    console.locate(door.screenState.cursorRow, door.screenState.cursorCol);
    console.showCursor(true);
}

Ended awayFromTheLine(Door& door, const std::function<Ended()>& away) {
    ScreenState& out = door.screenState;
    ScreenBuffer saved{};
    saveScreen(door.screen, saved);
    const int row = out.cursorRow;
    const int col = out.cursorCol;
    if (Ended ended = away()) return ended;
    if (Ended ended = pressEnterPrompt(door)) return ended;
    restoreScreen(door.screen, saved);
    out.cursorRow = row;
    out.cursorCol = col;
    // The empty text prints nothing; the call is made for its position and colour, after the
    // record was reset.
    printAt(door.screen, std::string_view(), {.foreground = 15}, {.row = row, .col = col});
    return std::nullopt;
}

Ended shellToDos(Door& door) {
    LocalConsole& console = door.platform.console;
    return awayFromTheLine(door, [&]() -> Ended {
        newLines(door.screen, 1);
        printAt(door.screen, std::string_view("Sysop has exited to DOS ..."), {.foreground = 12},
                {.lineAdvance = true});
        newLines(door.screen, 1);

        console.setWindow(1, kScreenRows);
        console.clearWindow();
        // Nothing waits on the door's clock while the shell runs: the caller's
        // message and the cleared console go out first.
        if (!door.caller.localMode) door.link.serialFlush();
        console.refresh();
        door.platform.shell.runShell();
        console.clearWindow();

        // Restarts the idle count, so time spent in the shell is not held against the caller.
        door.state.lastActivity = secondsOfDay(door);
        clearScreen(door.screen, 0);
        newLines(door.screen, 2);
        printAt(door.screen, std::string_view("I'm back. Thanks for waiting!"), {.foreground = 11},
                {.centred = true, .lineAdvance = true});
        return std::nullopt;
    });
}

}  // namespace input

}  // namespace wb

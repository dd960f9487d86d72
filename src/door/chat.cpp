#include <string>

#include "door/door.h"
#include "door/door_input_internal.h"

namespace wb {

namespace input {

void sysopChat(Door& door) {
    DoorState& state = door.state;
    CallerRecord& caller = door.caller;
    ScreenState& out = door.screenState;
    Platform& platform = door.platform;

    const bool display = caller.localDisplay;
    caller.localDisplay = true;
    ScreenBuffer saved{};
    saveScreen(door.screen, saved);
    const int row = out.cursorRow;
    const int col = out.cursorCol;
    const std::string typed = state.inputResult;

    clearScreen(door.screen, 0);
    const TimeOfDay started = platform.clock.timeOfDay();
    printAt(door.screen, "Sysop CHAT active at " + hoursAndMinutes(started), 15, 0, 0, 0,
            out.cursorRow, out.cursorCol, 1, 0, 0, 0);
    const int startMinute = started.hour * 60 + started.minute;
    state.chatActive = 1;
    out.cursorRow = 3;
    out.cursorCol = 1;

    for (;;) {
        platform.console.locate(out.cursorRow, out.cursorCol);
        if (state.inputResult == kEscape) break;
        inputLine(door, 0, 0, 10, 0, 1, "", 11, 0, 0, 0, 1);
    }

    state.inputResult.clear();
    newLines(door.screen, 2);
    const TimeOfDay ended = platform.clock.timeOfDay();
    printAt(door.screen, "Sysop CHAT ended at " + hoursAndMinutes(ended), 15, 0, 0, 0,
            out.cursorRow, out.cursorCol, 1, 0, 0, 0);
    int chatMinutes = ended.hour * 60 + ended.minute - startMinute;
    if (chatMinutes < 0) chatMinutes += kMinutesPerDay;  // the chat went past midnight
    caller.minutesDeducted = static_cast<int16_t>(caller.minutesDeducted - chatMinutes);
    drawStatusLine(door.screen);

    state.chatActive = 0;
    caller.localDisplay = display;
    if (!caller.localDisplay) {
        platform.console.color(7, 0);
        platform.console.setWindow(1, kScreenRows);
        platform.console.clearWindow();
    }

    pressEnterPrompt(door);
    restoreScreen(door.screen, saved);
    out.cursorRow = row;
    out.cursorCol = col;
    printAt(door.screen, std::string_view(), 15, 0, 0, 0, row, col, 0, 0, 0, 0);
    state.inputResult = typed;
}

}  // namespace input

}  // namespace wb

/*
 * Runs a live conversation between sysop and caller as repeated line reads on a cleared screen,
 * then takes its length off the caller's deducted minutes. The local display is forced on first,
 * and the steps run inside awayFromTheLine, which handles the caller's screen around them. An
 * ended call passes straight up through both functions.
 */
#include <string>

#include "door/door.h"
#include "door/door_input_internal.h"

namespace wb {

namespace input {

namespace {

Ended chatSteps(Door& door) {
    DoorState& state = door.state;
    CallerRecord& caller = door.caller;
    ScreenState& out = door.screenState;
    Platform& platform = door.platform;

    clearScreen(door.screen, 0);
    const TimeOfDay started = platform.clock.timeOfDay();
    printAt(door.screen, "Sysop CHAT active at " + hoursAndMinutes(started), {.foreground = 15},
            {.row = out.cursorRow, .col = out.cursorCol, .lineAdvance = true});
    const int startMinute = started.hour * 60 + started.minute;
    state.chatActive = true;
    out.cursorRow = 3;
    out.cursorCol = 1;

    LineEnd end = LineEnd::Enter;
    for (;;) {
        platform.console.locate(out.cursorRow, out.cursorCol);
        if (end == LineEnd::ChatEnd) break;
        // No length or time limit is set, so only Enter, the sysop's ending key or the end of the
        // call finishes a read; the text itself is dropped, having been echoed as typed.
        InputLine line =
            inputLine(door, {.echoColors = {.foreground = 10}, .whenFull = LineFull::Ends});
        if (line.ended) return line.ended;
        end = line.end;
    }

    newLines(door.screen, 2);
    const TimeOfDay ended = platform.clock.timeOfDay();
    printAt(door.screen, "Sysop CHAT ended at " + hoursAndMinutes(ended), {.foreground = 15},
            {.row = out.cursorRow, .col = out.cursorCol, .lineAdvance = true});
    int chatMinutes = ended.hour * 60 + ended.minute - startMinute;
    // From 23:50 to 00:10 gives 10 - 1430 = -1420, and the added day makes it 20.
    if (chatMinutes < 0) chatMinutes += kMinutesPerDay;  // the chat went past midnight
    caller.minutesDeducted = static_cast<int16_t>(caller.minutesDeducted - chatMinutes);
    drawStatusLine(door.screen);
    state.chatActive = false;
    return std::nullopt;
}

}  // namespace

Ended sysopChat(Door& door) {
    CallerRecord& caller = door.caller;
    // The chat is always on the sysop's screen.
    const bool display = caller.localDisplay;
    caller.localDisplay = true;
    return awayFromTheLine(door, [&]() -> Ended {
        if (Ended ended = chatSteps(door)) return ended;
        // Put back inside the callback, so the press-Enter prompt that follows already runs under
        // the earlier setting.
        caller.localDisplay = display;
        if (!caller.localDisplay) {
            LocalConsole& console = door.platform.console;
            console.color(7, 0);
            console.setWindow(1, kScreenRows);
            console.clearWindow();
        }
        return std::nullopt;
    });
}

}  // namespace input

}  // namespace wb

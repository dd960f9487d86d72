#include <string>

#include "door/door.h"
#include "door/door_input_internal.h"

namespace wb {

namespace {

// "Keyboard timeout after" wants the limit as minutes with the rest of the
// seconds in hundredths of a minute: 240 gives " 4.0", 90 gives " 1.50".
std::string limitInMinutes(int limitSeconds) {
    return " " + std::to_string(limitSeconds / 60) + "." +
           std::to_string(limitSeconds % 60 * 100 / 60);
}

bool inReopenWindow(int32_t idle) {
    return (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
}

// Closes and reopens the link as at start-up while the caller sits idle;
// closing never hangs up, so the caller stays on the line. The pause comes
// while the line is still open and watched, so a hang-up or a request to
// end the program in it ends the call at once.
Ended reopenLink(Door& door) {
    DoorState& state = door.state;
    CallerRecord& caller = door.caller;
    if (Ended ended = watchedPause(door, delaySecondsMs(2), false)) return ended;
    state.carrierHandlingOn = false;
    door.link.serialClose();
    if (Ended ended = openLink(door).ended) return ended;
    if (door.link.serialCarrierLost() != 0) return onCarrierLost(door);
    state.carrierHandlingOn = true;
    caller.localMode = false;
    return std::nullopt;
}

}  // namespace

namespace input {

Ended watchTimeAt(Door& door, int32_t activity, int32_t now, bool afterEnter) {
    DoorState& state = door.state;
    CallerRecord& caller = door.caller;
    if (activity < 1) activity = now;
    const int32_t idle = secondsBetween(activity, now);
    if (state.idleLimitSeconds < 60) state.idleLimitSeconds = 300;

    if (idle > state.idleLimitSeconds) {
        newLines(door.screen, 2, afterEnter);
        printAt(
            door.screen,
            "Keyboard timeout after" + limitInMinutes(state.idleLimitSeconds) + " minutes . . .",
            {.foreground = 12, .bell = true},
            {.centred = true, .lineAdvance = true, .afterEnter = afterEnter});
        door.link.serialFlush();
        if (Ended ended = watchedPause(door, delaySecondsMs(3), false)) return ended;
        return endCall(door, Goodbye::Shown, afterEnter);
    }
    if (caller.minutesLeft < 2) {
        newLines(door.screen, 1, afterEnter);
        printAt(door.screen, std::string_view("Sorry, but your time has expired!"),
                {.foreground = 12, .bell = true},
                {.centred = true, .lineAdvance = true, .afterEnter = afterEnter});
        return endCall(door, Goodbye::Shown, afterEnter);
    }
    if (caller.localDisplay)
        door.platform.console.locate(door.screenState.cursorRow, door.screenState.cursorCol);
    if (inReopenWindow(idle) && (!caller.localMode || caller.connectSpeed != "LOCAL"))
        return reopenLink(door);
    return std::nullopt;
}

Ended PassWatch::look(Door& door, int32_t now, bool afterEnter) {
    if (Ended ended = lookAtTheLineSteps(door)) return ended;
    // No activity yet (a wait begun at midnight) counts from this look on.
    int32_t& activity = door.state.lastActivity;
    if (activity < 1) activity = now;
    if (Ended ended = watchTimeAt(door, activity, now, afterEnter)) return ended;
    if (now % 30 == 0) {
        if (refreshedAt_ != now) {
            drawStatusLine(door.screen);
            refreshedAt_ = now;
        }
    } else {
        refreshedAt_ = -1;
    }
    return std::nullopt;
}

int64_t msToNextSecond(int64_t ms) {
    // The second modulo keeps negative times in range: -300 gives 700 here and 300 as the result.
    // A whole second gives 1000, never 0, so a wait always moves on.
    const int64_t intoSecond = (ms % 1000 + 1000) % 1000;
    return 1000 - intoSecond;
}

}  // namespace input

Ended watchTime(Door& door, int32_t activity) {
    return doorTrapped(door, location::WatchTime,
                       [&] { return input::watchTimeAt(door, activity, secondsOfDay(door)); });
}

}  // namespace wb

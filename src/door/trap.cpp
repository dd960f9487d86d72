#include <cctype>
#include <string>
#include <string_view>

#include "door/door_internal.h"

namespace wb {

void doorTrap(Door& door, int location) {
    reportCurrentFailure(door.screen, location, [&door] { door.platform.console.clearWindow(); });
}

Ended lookAtTheLineSteps(Door& door) {
    DoorState& state = door.state;
    if (door.link.carrierLostEvent()) {
        if (state.carrierHandlingOn) return onCarrierLost(door);
        // Nothing was lost, so no carrier note: the end of the call alone.
        if (state.localEndOnEvent) return endCall(door, Goodbye::Skipped);
    }
    if (!door.caller.localMode && door.link.serialCarrierLost()) return onCarrierLost(door);
    return std::nullopt;
}

bool commandLineHoldsLocal(std::string_view commandLine) {
    const std::string upper = upperCase(commandLine);
    std::string_view rest = upper;
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        // Only a whole word counts: "door local" matches, "LOCALS" does not. At the last word
        // blank is npos, and substr takes the rest.
        if (rest.substr(0, blank) == "LOCAL") return true;
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    return false;
}

void showErrorBanner(Door& door, std::string_view message) {
    LocalConsole& console = door.platform.console;
    drawBanner(door.screen, "ERROR!", "#", 8, 20, packAttribute(31, 4));
    console.locate(20, 20);
    console.print(message);
}

}  // namespace wb

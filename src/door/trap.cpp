#include <cctype>

#include "door/door_internal.h"

namespace wb {

void doorTrap(Door& door, int location) {
    try {
        throw;
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {
        door.platform.console.clearWindow();
        reportCurrentFailure(door.screen, location);
    }
}

void actOnCarrierEvent(Door& door) {
    DoorState& state = door.state;
    if (state.inCarrierLost || !door.link.carrierLostEvent()) return;
    if (state.carrierHandlingOn) {
        onCarrierLost(door);
    } else if (state.localEndOnEvent) {
        // Nothing was lost, so no carrier note: the end of the call alone.
        state.inCarrierLost = true;
        endCall(door, "N");
    }
}

bool commandLineHoldsLocal(std::string_view commandLine) {
    return upperCase(commandLine).find("LOCAL") != std::string::npos;
}

void showErrorBanner(Door& door, std::string_view message) {
    LocalConsole& console = door.platform.console;
    drawBanner(door.screen, "ERROR!", "#", 8, 20, packAttribute(31, 4));
    console.locate(20, 20);
    console.print(message);
}

}  // namespace wb

#include "door/door_internal.h"

namespace wb {
namespace {

// A caller flooding the line must not keep one attempt reading for ever.
constexpr int kMaxReplyCharacters = 4096;

void probeSteps(Door& door) {
    CallerRecord& caller = door.caller;
    if (caller.localMode) {
        caller.ansiEnabled = true;
        return;
    }
    Link& link = door.link;
    for (int attempt = 0; attempt < 2; ++attempt) {
        link.serialPurgeInput();
        link.serialSendString(std::string(kEscape) + "[6n");
        link.serialFlush();
        actOnCarrierEvent(door);
        watchedPause(door, delaySecondsMs(2), false);
        for (int taken = 0; taken < kMaxReplyCharacters && !link.serialCarrierLost(); ++taken) {
            const std::optional<unsigned char> received = link.serialReadChar();
            if (!received) break;
            if (*received == '[') {
                caller.ansiEnabled = true;
                link.serialPurgeInput();
                return;
            }
        }
        actOnCarrierEvent(door);
    }
}

}  // namespace

void probeTerminal(Door& door) {
    doorTrapped(door, location::ProbeTerminal, [&] {
        probeSteps(door);
        // The call has started: a later loss of carrier is a hang-up.
        door.state.deviceAtStart.reset();
    });
}

}  // namespace wb

#include "door/door_internal.h"

namespace wb {
namespace {

// A caller flooding the line must not keep one attempt reading for ever.
constexpr int kMaxReplyCharacters = 4096;

Ended probeSteps(Door& door) {
    CallerRecord& caller = door.caller;
    if (caller.localMode) {
        caller.ansiEnabled = true;
        return std::nullopt;
    }
    Link& link = door.link;
    for (int attempt = 0; attempt < 2; ++attempt) {
        link.serialPurgeInput();
        link.serialSendString(std::string(kEscape) + "[6n");
        link.serialFlush();
        if (Ended ended = lookAtTheLineSteps(door)) return ended;
        if (Ended ended = watchedPause(door, delaySecondsMs(2), false)) return ended;
        for (int taken = 0; taken < kMaxReplyCharacters && !link.serialCarrierLost(); ++taken) {
            const std::optional<unsigned char> received = link.serialReadChar();
            if (!received) break;
            if (*received == '[') {
                caller.ansiEnabled = true;
                link.serialPurgeInput();
                return std::nullopt;
            }
        }
        if (Ended ended = lookAtTheLineSteps(door)) return ended;
    }
    return std::nullopt;
}

}  // namespace

Ended probeTerminal(Door& door) {
    return doorTrapped(door, location::ProbeTerminal, [&]() -> Ended {
        if (Ended ended = probeSteps(door)) return ended;
        // The call has started: a later loss of carrier is a hang-up.
        door.state.deviceAtStart.reset();
        return std::nullopt;
    });
}

}  // namespace wb

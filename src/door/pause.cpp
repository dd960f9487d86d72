#include <algorithm>
#include <optional>
#include <vector>

#include "door/door.h"
#include "door/door_internal.h"

namespace wb {

namespace {

// The caller's line as a pause waits on it: it wakes the wait for a hang-up
// or a request to end the program (and for the caller's keys, which stay
// where they are), but what the link already holds does not count as a
// reason to wake, or a caller's typed-ahead keys would keep the wait from
// ever blocking.
class LineWatch final : public InputSource {
public:
    explicit LineWatch(Link& link) : link_(link) {}
    bool hasBufferedInput() override { return false; }
    int pollDescriptor() const override { return link_.pollDescriptor(); }
    std::optional<int64_t> nextScriptedInputAt() const override {
        return link_.nextScriptedInputAt();
    }

private:
    Link& link_;
};

// How long a pause that woke for the caller's keys waits before it looks at
// the line again; a line that keeps waking it never makes it spin.
constexpr int64_t kLookAgainMs = 100;

Ended pauseSteps(Door& door, int64_t ms, bool localKeyEnds) {
    Platform& platform = door.platform;
    Clock& clock = platform.clock;
    LineWatch line(door.link);
    // In a local call the line stands for requests to end the program.
    std::vector<InputSource*> sources = {&line};
    if (localKeyEnds) sources.push_back(&platform.keyboard);
    const int64_t deadline = clock.monotonicMs() + ms;
    for (;;) {
        // A lost carrier or a request to end the program ends the call here.
        if (Ended ended = lookAtTheLineSteps(door)) return ended;
        const int64_t remaining = deadline - clock.monotonicMs();
        if (remaining <= 0) return std::nullopt;
        if (!clock.waitForInput(remaining, sources)) continue;
        if (localKeyEnds && !platform.keyboard.readKey().empty()) return std::nullopt;
        if (Ended ended = lookAtTheLineSteps(door)) return ended;
        // The caller's keys, or the start of a local key sequence that the
        // keyboard tells apart after a moment.
        const int64_t left = deadline - clock.monotonicMs();
        if (left > 0) clock.sleepMs(std::min(left, kLookAgainMs));
    }
}

// The line is gone or the program was asked to end.
bool lineGone(Door& door) {
    return door.link.carrierLostEvent() ||
           (!door.caller.localMode && door.link.serialCarrierLost());
}

void messagePauseSteps(Door& door, int64_t ms) {
    Clock& clock = door.platform.clock;
    LineWatch line(door.link);
    std::vector<InputSource*> sources = {&line};
    const int64_t deadline = clock.monotonicMs() + ms;
    for (;;) {
        if (lineGone(door)) return;
        const int64_t remaining = deadline - clock.monotonicMs();
        if (remaining <= 0) return;
        if (!clock.waitForInput(remaining, sources)) continue;
        if (lineGone(door)) return;
        const int64_t left = deadline - clock.monotonicMs();
        if (left > 0) clock.sleepMs(std::min(left, kLookAgainMs));
    }
}

}  // namespace

void messagePause(Door& door, int64_t ms) {
    doorTrapped(door, location::Pause, [&] { messagePauseSteps(door, ms); });
}

Ended watchedPause(Door& door, int64_t ms, bool localKeyEnds) {
    return doorTrapped(door, location::Pause, [&] { return pauseSteps(door, ms, localKeyEnds); });
}

}  // namespace wb

// The clock, and the wait for input that costs no CPU.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/environment.h"

namespace wb {

// Something that can have input: the link, the local keyboard.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Input already buffered in user space (read without blocking).
    virtual bool hasBufferedInput() = 0;
    // Descriptor to poll for readiness, or -1 when there is none.
    virtual int pollDescriptor() const = 0;
    // Fakes only: the virtual time (Clock::monotonicMs) at which the next
    // scripted input becomes available; empty when none is scheduled.
    virtual std::optional<int64_t> nextScriptedInputAt() const { return std::nullopt; }
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay timeOfDay() = 0;
    // "mm-dd-yyyy"
    virtual std::string dateText() = 0;
    // "hh:mm:ss"
    virtual std::string timeText() = 0;
    // Milliseconds on a clock that never goes back (virtual in tests).
    virtual int64_t monotonicMs() = 0;
    // Plain wait that nothing ends early.
    virtual void sleepMs(int64_t ms) = 0;
    // Blocks until one of the sources has input or timeoutMs has passed
    // (timeoutMs < 0: no limit). Returns true when input is there.
    // Real clock: poll(2). Virtual clock: advances time to the next
    // scripted input or to the deadline.
    virtual bool waitForInput(int64_t timeoutMs, std::span<InputSource* const> sources) = 0;

    // Runs at the start of every sleepMs and waitForInput, before anything
    // blocks: the door draws the sysop's console there. Empty: nothing runs.
    void setBeforeWait(std::function<void()> hook) { beforeWait_ = std::move(hook); }

protected:
    void beforeWait() {
        if (beforeWait_) beforeWait_();
    }

private:
    std::function<void()> beforeWait_;
};

// Wait of n x 18 ticks of the 18.2 Hz PC clock, which no key ends.
void delaySeconds(Clock& clock, int n);
// The length of that wait in milliseconds (0 for n <= 0).
int64_t delaySecondsMs(int n);

// The real clock. It reads WISHBOARD_TEST_CLOCK ("yyyy-mm-ddThh:mm:ss", the
// time of day to start from) and WISHBOARD_TEST_CLOCK_RATE (virtual seconds
// per real second) so that whole-program tests can run across midnight and
// through long pauses.
std::unique_ptr<Clock> makeRealClock(const Environment& env);

}  // namespace wb

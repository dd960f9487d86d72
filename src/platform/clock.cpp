/*
 * Supplies the time of day, a running millisecond count and the program's two kinds of wait. With
 * a start moment, the time of day is that moment plus scaled steady time since construction;
 * without one it is the system's local time, which the rate does not touch. The millisecond count
 * and both waits use the rate in either case, so a timeout given in clock milliseconds agrees with
 * monotonicMs. Both waits run the before-wait hook first, even when they then return at once.
 */
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace wb {

namespace {

using Steady = std::chrono::steady_clock;

// The machine's clock, or, for whole-program tests, a clock that starts at
// a chosen moment and may run faster than real time.
class RealClock : public Clock {
public:
    // A rate of zero or less becomes 1.0, because the waits divide by it.
    RealClock(std::optional<std::time_t> start, double rate)
        : start_(start), rate_(rate > 0 ? rate : 1.0), origin_(Steady::now()) {}

    TimeOfDay timeOfDay() override {
        std::tm tm = now();
        return {tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    std::string dateText() override {
        std::tm tm = now();
        char buf[48];
        std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_year + 1900);
        return buf;
    }
    std::string timeText() override {
        std::tm tm = now();
        char buf[48];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        return buf;
    }
    int64_t monotonicMs() override {
        auto real = std::chrono::duration<double, std::milli>(Steady::now() - origin_).count();
        return static_cast<int64_t>(real * rate_);
    }
    void sleepMs(int64_t ms) override {
        beforeWait();
        if (ms <= 0) return;
        // Rounded up to a whole microsecond so the wait is not cut short: 1000 ms at rate 3 sleeps
        // 333334 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<int64_t>(std::ceil(static_cast<double>(ms) * 1000.0 / rate_))));
    }
    bool waitForInput(int64_t timeoutMs, std::span<InputSource* const> sources) override {
        beforeWait();
        std::vector<pollfd> fds;
        for (InputSource* source : sources) {
            if (!source) continue;
            // poll sees only what the kernel still holds, so input already read into user space
            // has to be asked for first.
            if (source->hasBufferedInput()) return true;
            int fd = source->pollDescriptor();
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        }
        const auto deadline =
            Steady::now() + std::chrono::microseconds(static_cast<int64_t>(
                                std::ceil(static_cast<double>(std::max<int64_t>(timeoutMs, 0)) *
                                          1000.0 / rate_)));
        for (;;) {
            int waitMs = -1;
            if (timeoutMs >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline -
                                                                                  Steady::now());
                if (left.count() <= 0) return false;
                // Rounded up, since a remainder under 1 ms would give poll a zero timeout and spin
                // until the deadline.
                waitMs = static_cast<int>((left.count() + 999) / 1000);
            }
            int n = ::poll(fds.data(), fds.size(), waitMs);
            // poll also counts a hang-up or error on a descriptor, so true can mean that a read
            // will report the end.
            if (n > 0) return true;
            if (n == 0) {
                if (timeoutMs >= 0 && Steady::now() >= deadline) return false;
                continue;
            }
            // A signal only restarts the loop; the time left is taken from the fixed deadline, so
            // interruptions do not lengthen the wait.
            if (errno != EINTR) return false;
        }
    }

private:
    std::tm now() {
        std::time_t t;
        if (start_) {
            auto real = std::chrono::duration<double>(Steady::now() - origin_).count();
            // At rate 10, a start of 23:59:50 reads midnight of the next day after one real
            // second.
            t = *start_ + static_cast<std::time_t>(real * rate_);
        } else {
            t = std::time(nullptr);
        }
        std::tm tm{};
        if (start_) {
            gmtime_r(&t, &tm);  // the start text is taken as it stands, no time zone
        } else {
            localtime_r(&t, &tm);
        }
        return tm;
    }

    std::optional<std::time_t> start_;
    double rate_;
    Steady::time_point origin_;
};

// "yyyy-mm-ddThh:mm:ss" as seconds on a clock without time zones.
std::optional<std::time_t> parseStart(const std::string& text) {
    int y, mo, d, h, mi, s;
    char sep;
    // Any single character may separate date and time; fewer than seven converted fields means no
    // start moment.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s) != 7)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

}  // namespace

// One unit is slightly under a second: n = 1 gives 989 ms, n = 10 gives 9890 ms.
int64_t delaySecondsMs(int n) {
    if (n <= 0) return 0;
    // n x 18 ticks of the 18.2 Hz PC timer.
    return std::llround(n * 18 * 1000.0 / 18.2);
}

void delaySeconds(Clock& clock, int n) {
    if (n <= 0) return;
    clock.sleepMs(delaySecondsMs(n));
}

std::unique_ptr<Clock> makeRealClock(const Environment& env) {
    std::optional<std::time_t> start;
    double rate = 1.0;
    if (auto text = env.get("WISHBOARD_TEST_CLOCK")) start = parseStart(*text);
    if (auto text = env.get("WISHBOARD_TEST_CLOCK_RATE")) {
        char* end = nullptr;
        double value = std::strtod(text->c_str(), &end);
        // Text without a leading number, or a value outside the range, leaves the rate at 1.0.
        if (end != text->c_str() && value > 0 && value <= 10000) rate = value;
    }
    return std::make_unique<RealClock>(start, rate);
}

}  // namespace wb

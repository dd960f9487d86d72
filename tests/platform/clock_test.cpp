/*
 * Tests of waiting, delays and dates on two clocks. The virtual clock is checked to the exact
 * millisecond, since its time moves by the waits and advances a test makes. The real clock takes
 * its start and rate from the environment and keeps running, so its readings are checked as
 * ranges. On both, a wait gives true when a source has input and false when the time runs out
 * first.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using test::FakeEnvironment;
using test::ScriptedKeyboard;
using test::VirtualClock;

TEST(VirtualClock, WaitsJumpToTheNextKeyOrTheDeadline) {
    VirtualClock clock;
    clock.setTime(10, 0, 0);
    ScriptedKeyboard keyboard(clock);
    InputSource* sources[] = {&keyboard};

    EXPECT_FALSE(clock.waitForInput(1500, sources));
    EXPECT_EQ(clock.monotonicMs(), 1500);
    EXPECT_EQ(clock.timeText(), "10:00:01");

    // The 4000 counts from now, so the key is due at 1500 + 4000 = 5500. The 1000 ms wait ends at
    // 2500 without it; the 10000 ms wait stops at 5500, not 12500.
    keyboard.pressAfter(4000, "x");
    EXPECT_FALSE(clock.waitForInput(1000, sources));  // the key comes later
    EXPECT_EQ(keyboard.readKey(), "");
    EXPECT_TRUE(clock.waitForInput(10000, sources));
    EXPECT_EQ(clock.monotonicMs(), 5500);
    EXPECT_EQ(keyboard.readKey(), "x");
    EXPECT_THROW(clock.waitForInput(-1, sources), std::logic_error);
}

TEST(VirtualClock, TheDateMovesOnAtMidnight) {
    VirtualClock clock;
    clock.setDate(2026, 12, 31);
    clock.setTime(23, 59, 30);
    EXPECT_EQ(clock.dateText(), "12-31-2026");
    clock.advanceMs(45000);
    EXPECT_EQ(clock.timeText(), "00:00:15");
    EXPECT_EQ(clock.dateText(), "01-01-2027");
    TimeOfDay t = clock.timeOfDay();
    EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 15);
}

TEST(Clock, DelaySecondsCountsEighteenTicksPerSecond) {
    VirtualClock clock;
    delaySeconds(clock, 5);
    EXPECT_EQ(clock.monotonicMs(), 4945);  // 90 ticks of 1/18.2 s
    delaySeconds(clock, 0);
    EXPECT_EQ(clock.monotonicMs(), 4945);
}

TEST(RealClock, StartsAtTheConfiguredMomentAndRunsAtItsRate) {
    FakeEnvironment env;
    env.set("WISHBOARD_TEST_CLOCK", "2026-12-23T23:58:00");
    env.set("WISHBOARD_TEST_CLOCK_RATE", "600");
    auto clock = makeRealClock(env);
    EXPECT_EQ(clock->dateText(), "12-23-2026");
    // At rate 600 a tenth of a real second is a virtual minute, so the last minute digit is left
    // out.
    EXPECT_EQ(clock->timeText().substr(0, 4), "23:5");
    // Five virtual minutes pass in half a real second.
    clock->sleepMs(300000);
    EXPECT_GE(clock->monotonicMs(), 300000);
    EXPECT_EQ(clock->dateText(), "12-24-2026");
    // 23:58 plus five minutes is 00:03; the prefix allows a slow run up to 00:09:59.
    EXPECT_EQ(clock->timeText().substr(0, 4), "00:0");
}

TEST(RealClock, WaitEndsWhenASourceHasInput) {
    FakeEnvironment env;
    auto clock = makeRealClock(env);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct PipeSource : InputSource {
        int fd;
        // With nothing buffered, the wait can learn of input only through the descriptor.
        bool hasBufferedInput() override { return false; }
        int pollDescriptor() const override { return fd; }
    } source;
    source.fd = fds[0];
    InputSource* sources[] = {&source};
    EXPECT_FALSE(clock->waitForInput(10, sources));
    ASSERT_EQ(::write(fds[1], "k", 1), 1);
    EXPECT_TRUE(clock->waitForInput(60000, sources));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace wb

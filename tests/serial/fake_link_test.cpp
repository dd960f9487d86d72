/*
 * Runs the fake link against a virtual clock, so timed input, carrier loss and flushes are checked
 * without real waiting. Keys and a carrier drop are scheduled on the link, and take effect once
 * waitForInput or advanceMs has moved the clock to their time. The clock is made before the link
 * because the link depends on its time. Output is judged by what sent() has gathered over the
 * whole test.
 */
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace wb::test {
namespace {

TEST(FakeLink, ScriptedInputArrivesAtItsVirtualTime) {
    VirtualClock clock;
    FakeLink link(clock);
    link.serialOpen({.port = 1});
    // Queued latest first: the entry for 500 must still be served before this one.
    link.script(1000, "ab");
    link.script(500, "x");
    InputSource* sources[] = {&link};

    EXPECT_EQ(link.serialReadChar(), std::nullopt);
    EXPECT_EQ(link.nextScriptedInputAt(), 500);
    EXPECT_TRUE(clock.waitForInput(10000, sources));
    EXPECT_EQ(clock.monotonicMs(), 500);
    EXPECT_EQ(link.serialReadChar(), 'x');
    EXPECT_EQ(link.serialReadChar(), std::nullopt);

    EXPECT_TRUE(clock.waitForInput(10000, sources));
    EXPECT_EQ(clock.monotonicMs(), 1000);
    EXPECT_TRUE(link.hasBufferedInput());
    EXPECT_EQ(link.serialReadChar(), 'a');
    EXPECT_EQ(link.serialReadChar(), 'b');
    EXPECT_FALSE(link.nextScriptedInputAt().has_value());
    // With the script used up the wait runs out, and its timeout counts from now: 1000 + 300 =
    // 1300.
    EXPECT_FALSE(clock.waitForInput(300, sources));
    EXPECT_EQ(clock.monotonicMs(), 1300);
}

TEST(FakeLink, CarrierDropStopsInputAndOutput) {
    VirtualClock clock;
    FakeLink link(clock);
    link.serialOpen({.port = 1});
    link.dropCarrierAt(2000);
    link.script(2500, "late");
    link.serialSendString("before");
    InputSource* sources[] = {&link};

    EXPECT_EQ(link.nextScriptedInputAt(), 2000);
    // No deadline here, so only a scheduled event can end the wait; the drop at 2000 comes before
    // the keys at 2500.
    EXPECT_TRUE(clock.waitForInput(-1, sources));
    EXPECT_EQ(clock.monotonicMs(), 2000);
    EXPECT_TRUE(link.serialCarrierLost());
    EXPECT_TRUE(link.carrierLostEvent());
    link.serialSendString("after");
    EXPECT_EQ(link.sent(), "before");

    // Acted on: the wait goes on to its deadline, the late bytes never come.
    link.clearCarrierLostEvent();
    EXPECT_FALSE(link.nextScriptedInputAt().has_value());
    // This wait runs from 2000 to 3000, past the time of the late keys.
    EXPECT_FALSE(clock.waitForInput(1000, sources));
    EXPECT_EQ(link.serialReadChar(), std::nullopt);
    // Clearing took back the event, not the loss: looking at the line raises it again.
    EXPECT_TRUE(link.serialCarrierLost());
    EXPECT_TRUE(link.carrierLostEvent());
}

TEST(FakeLink, RecordsOpensPurgesAndClosedSends) {
    VirtualClock clock;
    FakeLink link(clock);
    link.serialSendString("not open");
    link.setFossilStatus(0);
    // A refused open leaves the link closed but is still recorded, hence three opens below.
    EXPECT_FALSE(link.serialOpen({.port = 3, .standardIo = true}).driverPresent);
    EXPECT_FALSE(link.isOpen());
    link.setFossilStatus(kFossilPresent);
    EXPECT_TRUE(link.serialOpen({.port = 3, .standardIo = true}).driverPresent);
    EXPECT_TRUE(link.isOpen());
    link.serialOpen({.port = 2, .descriptor = LineDescription::Descriptor{5, true}});
    ASSERT_EQ(link.opens().size(), 3u);
    EXPECT_EQ(link.opens()[0].port, 3);
    EXPECT_TRUE(link.opens()[1].standardIo);
    EXPECT_EQ(link.opens()[1].flow, FlowControl::Both);
    ASSERT_TRUE(link.descriptor());
    EXPECT_EQ(link.descriptor()->fd, 5);
    EXPECT_TRUE(link.descriptor()->telnet);

    link.type("typed");
    link.script(100, "later");
    // The purge drops what has arrived; input scheduled for later survives it.
    link.serialPurgeInput();
    EXPECT_EQ(link.purgeCount(), 1);
    EXPECT_EQ(link.unread(), "");
    clock.advanceMs(100);
    EXPECT_EQ(link.unread(), "later");

    link.serialSendString("one");
    link.serialClose();
    link.serialSendString("two");
    EXPECT_EQ(link.sent(), "one");
    EXPECT_EQ(link.closeCount(), 1);
    EXPECT_FALSE(link.serialCarrierLost());
}

// A flush marks how much was sent by then and is a carrier test of its own.
TEST(FakeLink, FlushMarksTheSentBytesAndTestsTheCarrier) {
    VirtualClock clock;
    FakeLink link(clock);
    link.serialOpen({.port = 1});
    link.serialSendString("one");
    link.serialFlush();
    link.serialSendString("two");
    EXPECT_EQ(link.sent(), "onetwo");
    EXPECT_EQ(link.flushedSize(), 3u);
    EXPECT_EQ(link.flushCount(), 1);

    link.dropCarrierAt(500);
    clock.advanceMs(500);
    // Time passing the drop raises nothing until the link is used.
    EXPECT_FALSE(link.carrierLostEvent());
    link.serialFlush();
    EXPECT_TRUE(link.carrierLostEvent());
    // The failed flush is counted, but the mark stays at 3 rather than moving to 6.
    EXPECT_EQ(link.flushedSize(), 3u);
    EXPECT_EQ(link.flushCount(), 2);
}

}  // namespace
}  // namespace wb::test

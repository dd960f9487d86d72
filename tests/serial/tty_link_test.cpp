// The device backend on a pty opened by its path, as a serial line would be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "link_rig.h"
#include "serial/serial.h"

namespace wb {
namespace {

// A pty whose slave plays the serial device, named to the link by its path;
// `slave` is a second handle on the device to look at its settings. The pty
// is made first and ends last, after the link.
struct PtyLine : test::Pty, test::LinkRig {
    PtyLine() {
        // A line as a BBS might leave it: cooked, 2400 bps, hang up on close.
        termios t;
        tcgetattr(slave, &t);
        cfsetspeed(&t, B2400);
        t.c_cflag |= HUPCL;
        tcsetattr(slave, TCSANOW, &t);
        tcgetattr(slave, &original);
        env.set("WISHBOARD_COM2", path);
        make();
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    std::string masterReceived(int firstWaitMs = 1000) const {
        return test::readArriving(master, firstWaitMs);
    }

    termios original{};
};

TEST(TtyLink, RawWithTheAskedFlowControlAndGivenBackWithoutHangup) {
    struct Case {
        FlowControl flow;
        bool xonXoff, rtsCts;
    };
    const Case cases[] = {{FlowControl::None, false, false},
                          {FlowControl::XonXoff, true, false},
                          {FlowControl::RtsCts, false, true},
                          {FlowControl::Both, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flow));
        PtyLine pty;
        const Link::OpenResult opened = pty.link->serialOpen({.port = 2, .flow = c.flow});
        EXPECT_EQ(opened.device.path, pty.path);
        EXPECT_EQ(opened.device.error, 0);
        EXPECT_FALSE(pty.link->serialCarrierLost());  // a pty has no DCD line
        termios t = pty.settings();
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & ICRNL, 0u);
        EXPECT_EQ((t.c_iflag & IXON) != 0 && (t.c_iflag & IXOFF) != 0, c.xonXoff);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
        EXPECT_EQ(t.c_cflag & HUPCL, 0u);
        EXPECT_EQ(cfgetospeed(&t), B2400);  // speed 0 keeps the line's speed

        ASSERT_EQ(write(pty.master, "hi\r\n", 4), 4);
        EXPECT_TRUE(pty.linkReadable(2000));
        EXPECT_EQ(test::readKeys(*pty.link, 3), "hi\r");
        pty.link->serialSendString("ok\r\n");
        pty.link->serialFlush();
        EXPECT_EQ(pty.masterReceived(), "ok\r\n");

        pty.link->serialClose();
        pty.link->serialSendString("after close");
        EXPECT_EQ(pty.masterReceived(100), "");
        pty.link.reset();
        termios back = pty.settings();
        termios expected = pty.original;
        expected.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        EXPECT_EQ(back.c_iflag, expected.c_iflag);
        EXPECT_EQ(back.c_oflag, expected.c_oflag);
        EXPECT_EQ(back.c_lflag, expected.c_lflag);
        EXPECT_EQ(back.c_cflag, expected.c_cflag);
    }
}

// The close and reopen of a long idle pause: the line stays raw in between,
// so keys the caller types then arrive as typed and are not echoed; the
// settings the BBS left come back when the link ends.
TEST(TtyLink, LineStaysRawAcrossACloseAndReopen) {
    PtyLine pty;
    pty.link->serialOpen({.port = 2});
    pty.link->serialClose();
    termios paused = pty.settings();
    EXPECT_EQ(paused.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(paused.c_iflag & ICRNL, 0u);
    EXPECT_EQ(paused.c_cflag & HUPCL, 0u);
    ASSERT_EQ(write(pty.master, "k\r", 2), 2);
    EXPECT_EQ(pty.masterReceived(100), "");

    pty.link->serialOpen({.port = 2});
    EXPECT_EQ(test::readKeys(*pty.link, 2), "k\r");
    pty.link->serialClose();
    pty.link.reset();

    termios back = pty.settings();
    EXPECT_EQ(back.c_iflag, pty.original.c_iflag);
    EXPECT_EQ(back.c_oflag, pty.original.c_oflag);
    EXPECT_EQ(back.c_lflag, pty.original.c_lflag);
    EXPECT_EQ(back.c_cflag, pty.original.c_cflag & ~static_cast<tcflag_t>(HUPCL));
    EXPECT_EQ(cfgetospeed(&back), B2400);
}

TEST(TtyLink, GivenSpeedIsSetUnknownSpeedKept) {
    struct Case {
        int32_t speed;
        speed_t expected;
    };
    const Case cases[] = {{9600, B9600}, {115200, B115200}, {12345, B2400}, {0, B2400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        PtyLine pty;
        pty.link->serialOpen({.port = 2, .speed = c.speed});
        termios t = pty.settings();
        EXPECT_EQ(cfgetospeed(&t), c.expected);
    }
}

TEST(TtyLink, HangupOfTheOtherSideRaisesTheEvent) {
    PtyLine pty;
    pty.link->serialOpen({.port = 2});
    EXPECT_FALSE(pty.linkReadable(0));
    pty.closeMaster();
    EXPECT_TRUE(pty.linkReadable(2000));
    EXPECT_TRUE(pty.link->hasBufferedInput());
    EXPECT_TRUE(pty.link->carrierLostEvent());
    EXPECT_TRUE(pty.link->serialCarrierLost());
    EXPECT_FALSE(pty.linkReadable(0));  // noticed once
    pty.link->serialSendString("gone");  // returns at once
    EXPECT_TRUE(pty.link->serialCarrierLost());
}

// The device must not become the door's controlling terminal (else a drop
// of the line would signal the door's whole session). Checked in a child
// that starts a session of its own, so it has no controlling terminal yet.
TEST(TtyLink, DeviceDoesNotBecomeTheControllingTerminal) {
    PtyLine pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        pty.link->serialOpen({.port = 2});
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(tty < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace wb

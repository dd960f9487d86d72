// The stdio backend (/FD): the caller is the process's standard input and
// output, a pty or pipes the BBS made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "link_rig.h"
#include "serial/serial.h"
#include "support/stdio_swap.h"

namespace wb {
namespace {

using test::LinkRig;
using test::Pty;
using test::StdioSwap;
using test::readArriving;

// Owns both ends of a pipe. Closing an end sets it to -1, so a test can close one early and the
// destructor won't close that number again after something else has taken it.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (fds[0] >= 0) close(fds[0]);
        fds[0] = -1;
    }
    void closeWrite() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// The link on standard input and output, as /FD opens it.
constexpr LineDescription kStandardIo{.port = 1, .standardIo = true};

TEST(StdioLink, FossilAnswerFollowsStandardInputAndOutput) {
    // WrongWay hands over the other end of the same pipe: an open descriptor that can't be used in
    // the direction asked.
    enum Kind { Good, Closed, WrongWay, DevNull };
    struct Case {
        const char* name;
        Kind in, out;
        bool present;
    };
    const Case cases[] = {
        {"both usable", Good, Good, true},
        {"input closed", Closed, Good, false},
        {"output closed", Good, Closed, false},
        {"input open for writing only", WrongWay, Good, false},
        {"output open for reading only", Good, WrongWay, false},
        {"input is /dev/null", DevNull, Good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe inPipe, outPipe;
        int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Picks the descriptor for one side: for input, Good gives the read end and WrongWay the
        // write end, while Closed falls through to -1.
        auto pick = [&](Kind k, int right, int wrong) {
            return k == Good ? right : k == WrongWay ? wrong : k == DevNull ? devNull : -1;
        };
        LinkRig rig;
        Link& link = rig.make();
        Link::OpenResult opened;
        bool lost = false;
        {
            // Inside this block standard output is the line under test. Results are only stored
            // here and checked after it, because a failed expectation prints to standard output.
            StdioSwap swap(pick(c.in, inPipe.fds[0], inPipe.fds[1]),
                           pick(c.out, outPipe.fds[1], outPipe.fds[0]));
            opened = link.serialOpen(kStandardIo);
            // Asked before anything is sent, so the answer reflects the open alone and not a
            // failed write.
            lost = link.serialCarrierLost();
            link.serialSendString("hello");
            link.serialClose();
        }
        close(devNull);
        EXPECT_EQ(opened.driverPresent, c.present);
        EXPECT_EQ(opened.device.path, "");
        // No driver: no link open, so no carrier loss either.
        if (!c.present) {
            EXPECT_FALSE(lost);
        }
        // /dev/null as the caller: the call is over at once.
        if (c.in == DevNull) {
            // A read of /dev/null gives end of file at once, just as a pipe does when its writer
            // has gone, although the descriptor itself is valid and the driver counts as present.
            EXPECT_TRUE(lost);
        }
        if (c.in == Good && c.out == Good) {
            EXPECT_FALSE(lost);
            // The bytes stay in the pipe after its writer closes, and the reader can then stop at
            // end of file instead of waiting out the pause.
            outPipe.closeWrite();
            EXPECT_EQ(readArriving(outPipe.fds[0]), "hello");
        }
    }
}

TEST(StdioLink, PipesThatCloseEndTheCall) {
    {
        SCOPED_TRACE("output pipe closed by the BBS: EPIPE, no SIGPIPE death");
        Pipe inPipe, outPipe;
        LinkRig rig;
        Link& link = rig.make();
        bool present = false;
        bool event = false;
        bool lost = false;
        {
            StdioSwap swap(inPipe.fds[0], outPipe.fds[1]);
            // With no reader left, a write fails with EPIPE and raises SIGPIPE, whose default
            // action would kill the whole test program. The open must still report a driver.
            outPipe.closeRead();
            present = link.serialOpen(kStandardIo).driverPresent;
            link.serialSendString("nobody reads this");
            link.serialFlush();
            event = link.carrierLostEvent();
            lost = link.serialCarrierLost();
            link.serialClose();
        }
        EXPECT_TRUE(present);
        EXPECT_TRUE(event);
        EXPECT_TRUE(lost);
    }
    {
        SCOPED_TRACE("input pipe at end of file");
        Pipe inPipe, outPipe;
        LinkRig rig;
        Link& link = rig.make();
        std::string keys;
        bool event = false;
        {
            StdioSwap swap(inPipe.fds[0], outPipe.fds[1]);
            link.serialOpen(kStandardIo);
            ssize_t n = write(inPipe.fds[1], "ab", 2);
            (void)n;
            // Both bytes are in the pipe once write returns, so the keys can be taken without
            // polling first.
            keys = test::keysWaiting(link);
            inPipe.closeWrite();
            // The order matters: the read has to come up empty, meeting the end of file, before
            // the event is asked for.
            event = !link.serialReadChar() && link.carrierLostEvent();
            link.serialClose();
        }
        EXPECT_EQ(keys, "ab");
        EXPECT_TRUE(event);
    }
}

// Compares the flag words and the two control characters that raw mode changes, VMIN and VTIME;
// the other control characters are not looked at.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(StdioLink, PtyIsRawForTheCallAndGivenBack) {
    for (bool byClose : {true, false}) {
        SCOPED_TRACE(byClose ? "serialClose, then the link ends" : "link destroyed without close");
        Pty pty;
        const int master = pty.master;
        const int slave = pty.slave;
        termios before;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        // Status flags such as O_NONBLOCK belong to the open file description, which duplicated
        // descriptors share, so one left set would outlast the call.
        int flagsBefore = fcntl(slave, F_GETFL);

        LinkRig rig;
        // A reference to the owning pointer, since the test must destroy the link itself while the
        // swap still holds.
        std::unique_ptr<Link>& link = rig.link;
        rig.make();
        bool present = false;
        termios during{};
        bool woke = false;
        std::string keys, echoed;
        termios after{};
        int flagsAfter = 0;
        {
            StdioSwap swap(slave, slave);
            present = link->serialOpen(kStandardIo).driverPresent;
            tcgetattr(slave, &during);
            // Typed only after the open: on a line still cooked, ICRNL would turn the CR into LF
            // and the echo would reach the master.
            ssize_t n = write(master, "a\r\n", 3);
            (void)n;
            pollfd p{link->pollDescriptor(), POLLIN, 0};
            woke = poll(&p, 1, 2000) == 1;
            keys = test::readKeys(*link, 2);
            link->serialSendString("x\n");
            link->serialFlush();
            echoed = readArriving(master);
            if (byClose) link->serialClose();
            // Ending the link is what restores the terminal, with or without a close before it. It
            // must happen inside the swap, while standard input is still this pty.
            link.reset();
            tcgetattr(slave, &after);
            flagsAfter = fcntl(slave, F_GETFL);
        }
        EXPECT_TRUE(present);
        // With ISIG on, a typed Ctrl-C would become a signal instead of a key; below, IXON would
        // swallow Ctrl-S and ISTRIP would cut the eighth bit.
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
        EXPECT_EQ(during.c_oflag & OPOST, 0u);
        EXPECT_TRUE(woke);
        EXPECT_EQ(keys, "a\r");    // CR as typed, LF of the same Enter dropped
        EXPECT_EQ(echoed, "x\n");  // no echo of the keys, no LF translation
        EXPECT_TRUE(sameSettings(after, before));
        EXPECT_EQ(flagsAfter, flagsBefore);
    }
}

// The close and reopen of a long idle pause: the caller's keys in between
// reach the door as typed, not echoed, not translated, not as signals.
TEST(StdioLink, PtyStaysRawAcrossACloseAndReopen) {
    Pty pty;
    const int master = pty.master;
    const int slave = pty.slave;
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    LinkRig rig;
    std::unique_ptr<Link>& link = rig.link;
    rig.make();
    bool present = false;
    termios paused{};
    std::string echoed, keys;
    termios after{};
    {
        StdioSwap swap(slave, slave);
        link->serialOpen(kStandardIo);
        link->serialClose();
        // Read between close and reopen, where the line must still be raw although no call is
        // open.
        tcgetattr(slave, &paused);
        ssize_t n = write(master, "k\r", 2);  // typed during the pause
        (void)n;
        // Nothing should come, so this waits the full default second before returning empty.
        echoed = readArriving(master);
        present = link->serialOpen(kStandardIo).driverPresent;
        // The keys have sat in the terminal's input queue since the pause; a reopen that flushed
        // pending input would lose them.
        keys = test::readKeys(*link, 2);
        link->serialClose();
        link.reset();
        tcgetattr(slave, &after);
    }
    EXPECT_TRUE(present);
    EXPECT_EQ(paused.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(paused.c_iflag & ICRNL, 0u);
    EXPECT_EQ(echoed, "");
    EXPECT_EQ(keys, "k\r");
    // The second open finds the line already raw. Had it saved those settings as the ones to give
    // back, this comparison would fail.
    EXPECT_TRUE(sameSettings(after, before));
}

}  // namespace
}  // namespace wb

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

#include "read_keys.h"
#include "serial/serial.h"
#include "support/fake_platform.h"
#include "support/stdio_swap.h"

namespace wb {
namespace {

using test::FakeEnvironment;
using test::StdioSwap;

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

std::string readAvailable(int fd) {
    std::string out;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? 1000 : 50) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

TEST(StdioLink, FossilAnswerFollowsStandardInputAndOutput) {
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
        auto pick = [&](Kind k, int right, int wrong) {
            return k == Good ? right : k == WrongWay ? wrong : k == DevNull ? devNull : -1;
        };
        FakeEnvironment env;
        auto link = makeSerialLink(env);
        int status = 0;
        int lost = 0;
        bool onStdio = false;
        {
            StdioSwap swap(pick(c.in, inPipe.fds[0], inPipe.fds[1]),
                           pick(c.out, outPipe.fds[1], outPipe.fds[0]));
            link->serialOpen(1, status, 0, 0, 0, FlowControl::Both, 1);
            onStdio = link->onStandardIo();
            lost = link->serialCarrierLost();
            link->serialSendString("hello");
            link->serialClose();
        }
        close(devNull);
        EXPECT_EQ(status == kFossilPresent, c.present) << "status " << status;
        EXPECT_EQ(onStdio, c.present);
        // No driver: no link open, so no carrier loss either.
        if (!c.present) {
            EXPECT_EQ(lost, 0);
        }
        // /dev/null as the caller: the call is over at once.
        if (c.in == DevNull) {
            EXPECT_NE(lost, 0);
        }
        if (c.in == Good && c.out == Good) {
            EXPECT_EQ(lost, 0);
            outPipe.closeWrite();
            EXPECT_EQ(readAvailable(outPipe.fds[0]), "hello");
        }
    }
}

TEST(StdioLink, PipesThatCloseEndTheCall) {
    {
        SCOPED_TRACE("output pipe closed by the BBS: EPIPE, no SIGPIPE death");
        Pipe inPipe, outPipe;
        FakeEnvironment env;
        auto link = makeSerialLink(env);
        int status = 0;
        bool event = false;
        int lost = 0;
        {
            StdioSwap swap(inPipe.fds[0], outPipe.fds[1]);
            outPipe.closeRead();
            link->serialOpen(1, status, 0, 0, 0, FlowControl::Both, 1);
            link->serialSendString("nobody reads this");
            link->serialFlush();
            event = link->carrierLostEvent();
            lost = link->serialCarrierLost();
            link->serialClose();
        }
        EXPECT_EQ(status, kFossilPresent);
        EXPECT_TRUE(event);
        EXPECT_NE(lost, 0);
    }
    {
        SCOPED_TRACE("input pipe at end of file");
        Pipe inPipe, outPipe;
        FakeEnvironment env;
        auto link = makeSerialLink(env);
        int status = 0;
        std::string keys;
        bool event = false;
        {
            StdioSwap swap(inPipe.fds[0], outPipe.fds[1]);
            link->serialOpen(1, status, 0, 0, 0, FlowControl::Both, 1);
            ssize_t n = write(inPipe.fds[1], "ab", 2);
            (void)n;
            while (link->serialCharWaiting()) keys += static_cast<char>(link->serialReadChar());
            inPipe.closeWrite();
            event = link->serialCharWaiting() == 0 && link->carrierLostEvent();
            link->serialClose();
        }
        EXPECT_EQ(keys, "ab");
        EXPECT_TRUE(event);
    }
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(StdioLink, PtyIsRawForTheCallAndGivenBack) {
    for (bool byClose : {true, false}) {
        SCOPED_TRACE(byClose ? "serialClose, then the link ends" : "link destroyed without close");
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios before;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        int flagsBefore = fcntl(slave, F_GETFL);

        FakeEnvironment env;
        auto link = makeSerialLink(env);
        int status = 0;
        termios during{};
        bool woke = false;
        std::string keys, echoed;
        termios after{};
        int flagsAfter = 0;
        {
            StdioSwap swap(slave, slave);
            link->serialOpen(1, status, 0, 0, 0, FlowControl::Both, 1);
            tcgetattr(slave, &during);
            ssize_t n = write(master, "a\r\n", 3);
            (void)n;
            pollfd p{link->pollDescriptor(), POLLIN, 0};
            woke = poll(&p, 1, 2000) == 1;
            keys = test::readKeys(*link, 2);
            link->serialSendString("x\n");
            link->serialFlush();
            echoed = readAvailable(master);
            if (byClose) link->serialClose();
            link.reset();
            tcgetattr(slave, &after);
            flagsAfter = fcntl(slave, F_GETFL);
        }
        EXPECT_EQ(status, kFossilPresent);
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
        EXPECT_EQ(during.c_oflag & OPOST, 0u);
        EXPECT_TRUE(woke);
        EXPECT_EQ(keys, "a\r");    // CR as typed, LF of the same Enter dropped
        EXPECT_EQ(echoed, "x\n");  // no echo of the keys, no LF translation
        EXPECT_TRUE(sameSettings(after, before));
        EXPECT_EQ(flagsAfter, flagsBefore);
        close(slave);
        close(master);
    }
}

// The close and reopen of a long idle pause: the caller's keys in between
// reach the door as typed, not echoed, not translated, not as signals.
TEST(StdioLink, PtyStaysRawAcrossACloseAndReopen) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    FakeEnvironment env;
    auto link = makeSerialLink(env);
    int status = 0;
    termios paused{};
    std::string echoed, keys;
    termios after{};
    {
        StdioSwap swap(slave, slave);
        link->serialOpen(1, status, 0, 0, 0, FlowControl::Both, 1);
        link->serialClose();
        tcgetattr(slave, &paused);
        ssize_t n = write(master, "k\r", 2);  // typed during the pause
        (void)n;
        echoed = readAvailable(master);
        link->serialOpen(1, status, 0, 0, 0, FlowControl::Both, 1);
        keys = test::readKeys(*link, 2);
        link->serialClose();
        link.reset();
        tcgetattr(slave, &after);
    }
    EXPECT_EQ(status, kFossilPresent);
    EXPECT_EQ(paused.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(paused.c_iflag & ICRNL, 0u);
    EXPECT_EQ(echoed, "");
    EXPECT_EQ(keys, "k\r");
    EXPECT_TRUE(sameSettings(after, before));
    close(slave);
    close(master);
}

}  // namespace
}  // namespace wb

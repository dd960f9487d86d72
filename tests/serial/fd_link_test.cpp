// The link on an inherited socket (WISHBOARD_COM<n>=fd:N), the way a BBS
// hands over a telnet or raw TCP caller, or a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link_rig.h"
#include "serial/serial.h"

namespace wb {
namespace {

using namespace std::string_literals;
using test::LinkRig;
using test::Pty;
using test::SocketPair;
using test::keysWaiting;

// A socket pair whose door's end the link takes as WISHBOARD_COM2=fd:N.
// The pair is made first and ends last, after the link.
struct SocketCall : SocketPair, LinkRig {
    explicit SocketCall(bool telnet = false) {
        env.set("WISHBOARD_COM2", "fd:" + std::to_string(door));
        if (telnet) env.set("WISHBOARD_TELNET", "1");
        make();
    }
    Link::OpenResult open() { return link->serialOpen({.port = 2}); }
    std::string linkReceived() const { return keysWaiting(*link); }
    // Socket buffers of 4 KiB from the sending end to the receiving one, so
    // that the kernel holds little and a flood or a long screen fills them.
    // The caller sends block after block until the line takes no more for
    // now; returns how many bytes it took.
    size_t peerFlood(const std::string& block) const {
        size_t accepted = 0;
        for (;;) {
            ssize_t n = send(peer, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) return accepted;
            accepted += static_cast<size_t>(n);
        }
    }
    static void smallBuffers(int sending, int receiving) {
        int small = 4096;
        setsockopt(sending, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(receiving, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
};

TEST(FdLink, CharactersTravelInOrderBothWays) {
    SocketCall call;
    const Link::OpenResult opened = call.open();
    EXPECT_TRUE(opened.driverPresent);
    EXPECT_EQ(opened.device.path, "");  // a descriptor is no device
    EXPECT_EQ(call.link->serialReadChar(), std::nullopt);
    EXPECT_FALSE(call.linkReadable(0));

    call.peerSend("hel");
    EXPECT_TRUE(call.linkReadable(1000));
    EXPECT_TRUE(call.link->hasBufferedInput());
    call.peerSend("lo\xB3");
    EXPECT_TRUE(call.link->hasBufferedInput());
    EXPECT_EQ(call.link->serialReadChar(), 'h');
    EXPECT_EQ(call.linkReceived(), "ello\xB3");
    EXPECT_EQ(call.link->serialReadChar(), std::nullopt);

    call.link->serialSendString("abc");
    call.link->serialSendString("\xDB\xFF");
    call.link->serialSendString("");
    call.link->serialFlush();
    EXPECT_EQ(call.peerReceived(), "abc\xDB\xFF");
    EXPECT_FALSE(call.link->serialCarrierLost());
    EXPECT_FALSE(call.link->carrierLostEvent());
}

TEST(FdLink, CrLfAndCrNulAreOneEnter) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;  // each arrives in a read of its own
        std::string keys;
    };
    const Case cases[] = {
        {"CR LF", {"a\r\nb"}, "a\rb"},
        {"CR LF split across reads", {"a\r", "\nb"}, "a\rb"},
        {"CR NUL", {"\r\0x"s}, "\rx"},
        {"CR NUL split across reads", {"\r", "\0"s}, "\r"},
        {"bare CR", {"\rx"}, "\rx"},
        {"LF alone stays", {"\n\n"}, "\n\n"},
        {"CR CR LF is two Enters", {"\r\r\n"}, "\r\r"},
        {"only the LF right after CR goes", {"\r\n\n"}, "\r\n"},
        {"NUL alone stays", {"x\0y"s}, "x\0y"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketCall call;
        call.open();
        std::string keys;
        for (const std::string& part : c.parts) {
            call.peerSend(part);
            keys += call.linkReceived();
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(FdLink, TelnetFilteringOnlyWhenAsked) {
    const std::string fromCaller =
        "\xFF\xFD\x01"
        "a\xFF\xFF\xFF\xFA\x18\x00XTERM\xFF\xF0"
        "b\r\0"s;
    const std::string toCaller = "x\xFFy";
    struct Case {
        bool telnet;
        std::string keys;
        std::string sent;
    };
    const Case cases[] = {
        {true,
         "a\xFF"
         "b\r",
         "x\xFF\xFFy"},
        {false,
         "\xFF\xFD\x01"
         "a\xFF\xFF\xFF\xFA\x18\x00XTERM\xFF\xF0"
         "b\r"s,
         "x\xFFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.telnet ? "telnet" : "raw");
        SocketCall call(c.telnet);
        call.open();
        // Byte by byte, as a slow line would deliver it.
        std::string keys;
        for (char b : fromCaller) {
            call.peerSend(std::string(1, b));
            keys += call.linkReceived();
        }
        EXPECT_EQ(keys, c.keys);
        call.link->serialSendString(toCaller);
        call.link->serialFlush();
        EXPECT_EQ(call.peerReceived(), c.sent);
    }
}

// A descriptor named to the link (DOOR32.SYS line 2) is the line whatever
// the port and the environment say, with the telnet setting given with it,
// and stays the line across a close and reopen.
TEST(FdLink, NamedDescriptorIsTheLineWithItsOwnTelnetSetting) {
    const std::string fromCaller = "a\xFF\xFA\x18\x00XTERM\xFF\xF0" "b"s;
    struct Case {
        bool telnet;            // given with the descriptor
        const char* envTelnet;  // WISHBOARD_TELNET, which does not count here
        std::string keys;
        std::string sent;
    };
    const Case cases[] = {
        {true, "0", "ab", "x\xFF\xFFy"},
        {false, "1", fromCaller, "x\xFFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.telnet ? "telnet" : "raw");
        SocketCall call;
        call.env.set("WISHBOARD_COM2", "/nonexistent/tty");
        call.env.set("WISHBOARD_TELNET", c.envTelnet);
        for (int port : {0, 2}) {
            SCOPED_TRACE(port);
            call.link->serialOpen(
                {.port = port, .descriptor = LineDescription::Descriptor{call.door, c.telnet}});
            EXPECT_FALSE(call.link->serialCarrierLost());
            call.peerSend(fromCaller);
            ASSERT_TRUE(call.linkReadable(1000));
            EXPECT_EQ(test::readKeys(*call.link, c.keys.size()), c.keys);
            call.link->serialSendString("x\xFFy");
            call.link->serialFlush();
            EXPECT_EQ(call.peerReceived(), c.sent);
            call.link->serialClose();
        }
    }
}

// The close and reopen of a long pause is the same telnet stream: a
// terminal-type reply cut in two by it never shows as typed letters.
TEST(FdLink, TelnetCommandCutByACloseAndReopenIsStillRemoved) {
    SocketCall call(true);
    call.open();
    call.peerSend("a\xFF\xFA\x18\x00VT"s);
    EXPECT_EQ(call.linkReceived(), "a");
    call.link->serialClose();
    call.peerSend("100\xFF\xF0k");
    call.open();
    EXPECT_TRUE(call.linkReadable(1000));
    EXPECT_EQ(call.linkReceived(), "k");
}

// A purge leaves nothing to read; a key typed after it comes through.
void purgeLeavesOnlyLaterKeys(SocketCall& call) {
    call.link->serialPurgeInput();
    EXPECT_EQ(call.link->serialReadChar(), std::nullopt);
    call.peerSend("k");
    EXPECT_EQ(call.linkReceived(), "k");
}

TEST(FdLink, PurgeDropsBufferedAndPendingInput) {
    SocketCall call;
    call.open();
    call.peerSend("typed ahead");
    EXPECT_TRUE(call.link->hasBufferedInput());  // now in the link's buffer
    call.peerSend(" and more");                  // still in the socket
    purgeLeavesOnlyLaterKeys(call);
}

TEST(FdLink, PurgeAfterAFloodDropsWhatWaitsInTheKernelToo) {
    SocketCall call;
    SocketCall::smallBuffers(call.peer, call.door);
    call.open();
    // Fill the link's backlog to its limit, then the socket buffers behind it.
    const std::string block(1024, 'f');
    size_t accepted = 0;
    for (int look = 0; look < 1000 && accepted < (1u << 20); ++look) {
        const size_t before = accepted;
        accepted += call.peerFlood(block);
        ASSERT_TRUE(call.link->hasBufferedInput());
        if (accepted == before) break;  // nothing more fits anywhere
    }
    purgeLeavesOnlyLaterKeys(call);
}

TEST(FdLink, LongOutputSurvivesAFullSocketBuffer) {
    SocketCall call;
    SocketCall::smallBuffers(call.door, call.peer);
    call.open();
    std::string text;
    for (int i = 0; i < 300000; ++i) text += static_cast<char>('A' + i % 23 + (i / 997) % 3);

    std::string got;
    std::thread reader([&] {
        // A caller who reads slowly, in small pieces.
        char buf[700];
        while (got.size() < text.size()) {
            pollfd p{call.peer, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) break;
            ssize_t n = recv(call.peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
    });
    call.link->serialSendString(text);
    reader.join();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
    EXPECT_FALSE(call.link->carrierLostEvent());
}

// A caller who floods the line while the door takes one key per look: the
// link keeps a bounded backlog and leaves the rest with the kernel, so the
// flood stalls at the caller's end instead of filling the door's memory.
TEST(FdLink, FloodingCallerIsHeldBackNotBuffered) {
    SocketCall call;
    SocketCall::smallBuffers(call.peer, call.door);
    call.open();
    const std::string block(4096, 'f');
    size_t accepted = 0;
    for (int look = 0; look < 400; ++look) {
        accepted += call.peerFlood(block);
        EXPECT_FALSE(call.link->serialCarrierLost());
        EXPECT_EQ(call.link->serialReadChar(), 'f');
    }
    // 400 looks took 400 keys; what the caller got rid of beyond that is the
    // link's backlog plus the socket buffers, far below 400 full drains.
    EXPECT_LT(accepted, 400u + 1024u * 1024u) << accepted;
    // Nothing is lost: the backlog and the kernel's part arrive in order.
    size_t rest = 0;
    while (const std::optional<unsigned char> c = call.link->serialReadChar()) {
        ASSERT_EQ(*c, 'f');
        ++rest;
    }
    EXPECT_EQ(400 + rest, accepted);
}

TEST(FdLink, EndOfFileRaisesTheEventOnce) {
    SocketCall call;
    call.open();
    call.hangUpPeer();
    EXPECT_TRUE(call.linkReadable(1000));
    EXPECT_TRUE(call.link->hasBufferedInput());
    EXPECT_TRUE(call.link->carrierLostEvent());
    EXPECT_TRUE(call.link->serialCarrierLost());

    // Noticed once: the hung-up line no longer wakes a poll on the link...
    EXPECT_FALSE(call.linkReadable(0));
    // ...but looking at the line still reports the loss.
    EXPECT_EQ(call.link->serialReadChar(), std::nullopt);
    EXPECT_TRUE(call.link->serialCarrierLost());
    EXPECT_TRUE(call.link->carrierLostEvent());
}

TEST(FdLink, PeerGoneWhileSendingStopsTheSend) {
    SocketCall call;
    call.open();
    call.hangUpPeer();
    // Not noticed by any read before: the send itself meets EPIPE.
    call.link->serialSendString(std::string(200000, 'x'));
    EXPECT_TRUE(call.link->carrierLostEvent());
    EXPECT_TRUE(call.link->serialCarrierLost());
    call.link->serialSendString("more");  // does nothing, does not block
    EXPECT_TRUE(call.link->serialCarrierLost());
}

TEST(FdLink, CloseKeepsTheDescriptorAndReopenWorks) {
    SocketCall call;
    call.open();
    call.link->serialClose();
    EXPECT_NE(fcntl(call.door, F_GETFD), -1);
    call.link->serialSendString("after close");
    EXPECT_EQ(call.peerReceived(), "");
    EXPECT_FALSE(call.link->serialCarrierLost());
    EXPECT_EQ(call.link->serialReadChar(), std::nullopt);
    // The BBS can still use the line.
    ASSERT_EQ(write(call.door, "ok", 2), 2);
    EXPECT_EQ(call.peerReceived(), "ok");

    // The close and reopen of a long pause keeps the call, and the keys the
    // link had taken in but not handed out.
    call.peerSend("q");
    call.open();
    EXPECT_TRUE(call.link->hasBufferedInput());
    call.link->serialClose();
    EXPECT_FALSE(call.link->hasBufferedInput());
    EXPECT_EQ(call.link->serialReadChar(), std::nullopt);
    call.open();
    EXPECT_EQ(call.linkReceived(), "q");
    call.peerSend("z");
    EXPECT_EQ(call.linkReceived(), "z");
    call.link->serialSendString("y");
    call.link->serialFlush();
    EXPECT_EQ(call.peerReceived(), "y");
    EXPECT_FALSE(call.link->carrierLostEvent());
}

// A terminal handed down by number: raw for the call, still raw across the
// close and reopen of a long pause, given back when the link ends, and never
// closed by the link.
TEST(FdLink, InheritedTerminalIsRawForTheCallAndGivenBack) {
    Pty pty;
    termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);

    LinkRig rig;
    rig.env.set("WISHBOARD_COM1", "fd:" + std::to_string(pty.slave));
    Link& link = rig.make();
    link.serialOpen({.port = 1});
    link.serialClose();
    termios paused;
    ASSERT_EQ(tcgetattr(pty.slave, &paused), 0);
    EXPECT_EQ(paused.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(paused.c_iflag & ICRNL, 0u);
    ASSERT_EQ(write(pty.master, "k\r\n", 3), 3);

    link.serialOpen({.port = 1});
    EXPECT_EQ(test::readKeys(link, 2), "k\r");
    rig.link.reset();

    termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_NE(fcntl(pty.slave, F_GETFD), -1);
}

TEST(FdLink, PortThatCannotBeOpenedHasNoCarrier) {
    char fileName[] = "/tmp/wishboard-serial-XXXXXX";
    int file = mkstemp(fileName);
    ASSERT_GE(file, 0);
    int readOnly = open(fileName, O_RDONLY | O_CLOEXEC);
    // Far above the descriptors the link opens for itself, so that none of
    // them takes the closed number.
    int closedFd = dup2(file, 200);
    close(closedFd);
    // What the open tells of the line that did not open: the device, or
    // the setting with the errno or the reason.
    struct Case {
        std::string setting;
        bool device;  // a device the link tried to open
        int error;
        const char* reason;
    };
    const char* const noNumber = "no descriptor number after fd:";
    const Case cases[] = {
        {"fd:abc", false, 0, noNumber},
        {"fd:", false, 0, noNumber},
        {"fd:-1", false, 0, noNumber},
        {"fd:+3", false, 0, noNumber},
        {"fd:3x", false, 0, noNumber},
        {"fd:99999999999", false, 0, noNumber},
        {"fd:" + std::to_string(closedFd), false, EBADF, ""},
        {"fd:" + std::to_string(readOnly), false, EBADF, ""},
        {"tcp:localhost", false, 0, "not in the form tcp:HOST:PORT"},
        {"/nonexistent/ttyS9", true, ENOENT, ""},
        {fileName, true, ENOTTY, ""},  // a plain file is not a serial line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        LinkRig rig;
        rig.env.set("WISHBOARD_COM1", c.setting);
        Link& link = rig.make();
        const Link::OpenResult opened = link.serialOpen({.port = 1});
        EXPECT_EQ(opened.device.path, c.device ? c.setting : "WISHBOARD_COM1=" + c.setting);
        EXPECT_EQ(opened.device.device, c.device);
        EXPECT_EQ(opened.device.error, c.error);
        EXPECT_EQ(opened.device.reason, c.reason);
        EXPECT_TRUE(link.serialCarrierLost());
        EXPECT_TRUE(link.carrierLostEvent());
        EXPECT_TRUE(link.hasBufferedInput());
        EXPECT_EQ(link.serialReadChar(), std::nullopt);
        link.serialSendString("nobody there");
        link.serialPurgeInput();
        link.serialClose();
    }
    EXPECT_NE(fcntl(readOnly, F_GETFD), -1);  // not closed by the link
    close(readOnly);
    close(file);
    unlink(fileName);
}

// Output is gathered: nothing leaves before a flush, a read or a look at
// input, or more than 4 KiB; then the caller gets the same bytes in order.
// The hook set with setBeforeFlush runs once at each such point, before any
// of the bytes leave (the sysop's console is drawn there), and not at a send.
TEST(FdLink, GatheredOutputLeavesAtTheFlushPointsUnchanged) {
    struct Case {
        const char* name;
        void (*act)(Link&);
    };
    const Case cases[] = {
        {"serialFlush", [](Link& l) { l.serialFlush(); }},
        {"serialReadChar", [](Link& l) { l.serialReadChar(); }},
        {"serialCarrierLost", [](Link& l) { l.serialCarrierLost(); }},
        {"hasBufferedInput", [](Link& l) { l.hasBufferedInput(); }},
        {"serialPurgeInput", [](Link& l) { l.serialPurgeInput(); }},
        {"serialClose", [](Link& l) { l.serialClose(); }},
    };
    for (bool telnet : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (telnet ? " with telnet" : ""));
            SocketCall call(telnet);
            call.open();
            int hookRuns = 0;
            std::string receivedAtHook = "not run";
            call.link->setBeforeFlush([&] {
                ++hookRuns;
                receivedAtHook = call.peerReceived();
            });
            call.link->serialSendString("\x1b[2J");
            call.link->serialSendString("");
            call.link->serialSendString("ab\xFF\xDB\r\n");
            EXPECT_EQ(call.peerReceived(), "");
            EXPECT_EQ(hookRuns, 0);
            c.act(*call.link);
            EXPECT_EQ(hookRuns, 1);
            EXPECT_EQ(receivedAtHook, "");
            EXPECT_EQ(call.peerReceived(),
                      telnet ? "\x1b[2Jab\xFF\xFF\xDB\r\n" : "\x1b[2Jab\xFF\xDB\r\n");
            EXPECT_FALSE(call.link->carrierLostEvent());
        }
    }
    SCOPED_TRACE("past 4 KiB");
    SocketCall call;
    call.open();
    std::string sent;
    for (int i = 0; sent.size() <= 4096; ++i) {
        std::string piece = "line " + std::to_string(i) + "\r\n";
        call.link->serialSendString(piece);
        sent += piece;
    }
    EXPECT_EQ(call.peerReceived(), sent);
    call.link->serialSendString("tail");
    EXPECT_EQ(call.peerReceived(), "");
    call.link->serialFlush();
    EXPECT_EQ(call.peerReceived(), "tail");
}

// The carrier test of a send runs at the flush: a caller gone meanwhile is
// found there, and nothing gathered is sent.
TEST(FdLink, CarrierLossIsFoundAtTheFlush) {
    {
        SCOPED_TRACE("peer hung up");
        SocketCall call;
        call.open();
        call.hangUpPeer();
        call.link->serialSendString("goodbye");
        EXPECT_FALSE(call.link->carrierLostEvent());
        call.link->serialFlush();
        EXPECT_TRUE(call.link->carrierLostEvent());
        EXPECT_TRUE(call.link->serialCarrierLost());
    }
    {
        SCOPED_TRACE("BBS took the line back");
        SocketCall call;
        call.open();
        call.link->serialSendString("goodbye");
        kill(getpid(), SIGHUP);
        EXPECT_FALSE(call.link->carrierLostEvent());
        call.link->serialFlush();
        EXPECT_TRUE(call.link->carrierLostEvent());
        EXPECT_EQ(call.peerReceived(), "");
        // Nothing more is gathered or sent once the carrier is gone.
        call.link->serialSendString("more");
        EXPECT_TRUE(call.link->carrierLostEvent());
        call.link->serialFlush();
        EXPECT_EQ(call.peerReceived(), "");
    }
}

bool signalBlocked(int sig) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

TEST(FdLinkSignals, HangupAndTerminateRaiseTheEventAndWakeThePoll) {
    for (int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sig == SIGHUP ? "SIGHUP" : "SIGTERM");
        ASSERT_FALSE(signalBlocked(sig));
        {
            SocketCall call;
            call.open();
            ASSERT_TRUE(signalBlocked(sig));  // else the signal below would end the test
            EXPECT_FALSE(call.linkReadable(0));
            kill(getpid(), sig);
            EXPECT_TRUE(call.linkReadable(1000));
            EXPECT_TRUE(call.link->hasBufferedInput());
            EXPECT_TRUE(call.link->carrierLostEvent());
            EXPECT_TRUE(call.link->serialCarrierLost());
            call.link->serialSendString("goodbye");
            EXPECT_EQ(call.peerReceived(), "");
            // The signal is taken: no more wake-ups.
            EXPECT_FALSE(call.linkReadable(0));
        }
        EXPECT_FALSE(signalBlocked(sig));
    }
}

// Before the door names a line (all through a local call) a request to end
// the program waits pending: it wakes a poll on the link and reads as the
// carrier-loss event without being taken. The first open takes it as a
// lost carrier.
TEST(FdLinkSignals, RequestBeforeALineIsNamedWaitsPendingUntilTheOpen) {
    for (int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sig == SIGHUP ? "SIGHUP" : "SIGTERM");
        SocketCall call;
        EXPECT_FALSE(call.linkReadable(0));
        EXPECT_FALSE(call.link->carrierLostEvent());
        kill(getpid(), sig);
        EXPECT_TRUE(call.linkReadable(1000));
        EXPECT_TRUE(call.link->carrierLostEvent());
        EXPECT_FALSE(call.link->hasBufferedInput());
        EXPECT_TRUE(call.hangups.pending());
        EXPECT_TRUE(call.linkReadable(0)) << "looking took nothing";

        call.open();
        EXPECT_TRUE(call.link->serialCarrierLost());
        EXPECT_TRUE(call.link->carrierLostEvent());
        EXPECT_FALSE(call.hangups.pending());
        EXPECT_FALSE(call.linkReadable(0));
    }
}

TEST(FdLinkSignals, SignalEndsASendBlockedOnAFullLine) {
    SocketCall call;
    call.open();
    // The caller never reads; the BBS asks for its line back meanwhile.
    std::thread bbs([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(getpid(), SIGTERM);
    });
    call.link->serialSendString(std::string(4 << 20, 'x'));
    bbs.join();
    EXPECT_TRUE(call.link->carrierLostEvent());
    EXPECT_TRUE(call.link->serialCarrierLost());
}

TEST(FdLinkSignals, SigpipeIgnoredWhileTheLinkLives) {
    struct sigaction before;
    sigaction(SIGPIPE, nullptr, &before);
    ASSERT_EQ(before.sa_handler, SIG_DFL);
    for (bool withLine : {true, false}) {
        SCOPED_TRACE(withLine ? "serial link" : "link without a line");
        {
            LinkRig rig;
            if (withLine) {
                rig.make();
            } else {
                rig.link = makeLinkWithoutLine();
            }
            struct sigaction during;
            sigaction(SIGPIPE, nullptr, &during);
            EXPECT_EQ(during.sa_handler, SIG_IGN);
        }
        struct sigaction after;
        sigaction(SIGPIPE, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_DFL);
    }
}

}  // namespace
}  // namespace wb

// The caller's side of the real link on a socket: UTF-8 terminals, DEL,
// cursor keys and a lone Esc with bytes arriving in pieces, and the tcp
// backend that connects to the BBS's port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link_rig.h"
#include "serial/serial.h"

namespace wb {
namespace {

using test::LinkRig;
using test::keysWaiting;
using test::readKeys;

constexpr unsigned char kIac = 255;

std::string bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s += static_cast<char>(c);
    return s;
}

// The door's end of a socket pair handed to the link as fd:N. The pair is
// made first and ends last, after the link.
struct Line : test::SocketPair, LinkRig {
    explicit Line(CallerCharset charset, bool telnet = false) {
        env.set("WISHBOARD_COM1", "fd:" + std::to_string(door));
        if (telnet) env.set("WISHBOARD_TELNET", "1");
        make(charset).serialOpen({.port = 1});
    }
    // Keys the door takes for ms, reading whenever the link wakes, as the
    // door's key loops do.
    std::string keysFor(int ms) const {
        std::string keys;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            keys += keysWaiting(*link);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return keys;
            pollfd p{link->pollDescriptor(), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        }
    }
    // Keys the link has without waiting: it reads what has arrived.
    std::string keysNow() const { return keysWaiting(*link); }
    // Sends the pieces one at a time, the link reading each before the next
    // is sent, so that every piece is a read of its own. The next piece
    // follows at once: the test, not the machine's load, decides that it
    // comes inside the moment after an Esc. Then the link has the time to
    // take a held Esc as a key.
    std::string typedInPieces(const std::vector<std::string>& pieces) const {
        std::string keys;
        for (const std::string& piece : pieces) {
            peerSend(piece);
            keys += keysNow();
        }
        return keys + keysFor(300);
    }
};

// Pieces of one sequence, each read on its own and the next sent well
// inside the moment after an Esc, are still one key; a lone Esc is a key
// once the moment has passed, with no byte after it to tell.
TEST(CallerLine, EscapeSequencesInPiecesAreOneKeyAndALoneEscIsEsc) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string keys;
    };
    const Case cases[] = {
        {"Left in three pieces", {"a", "\x1b", "[", "D", "b"}, "ab"},
        {"Up as ESC O A in pieces", {"\x1b", "O", "A"}, ""},
        {"Home with a parameter, cut inside it", {"\x1b[", "1", "~", "x"}, "x"},
        {"a lone Esc", {"\x1b"}, "\x1b"},
        {"Esc, then a letter after the moment", {"\x1b", "__pause__", "[A"}, "\x1b[A"},
        {"DEL and BS both erase", {"plan", "\x7f", "s\b"}, "plan\bs\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(CallerCharset::Cp437);
        // The pieces up to a pause are typed together, then the rest.
        std::string keys;
        std::vector<std::string> typed;
        for (const std::string& piece : c.pieces) {
            if (piece == "__pause__") {
                keys += line.typedInPieces(typed);
                typed.clear();
                continue;
            }
            typed.push_back(piece);
        }
        keys += line.typedInPieces(typed);
        EXPECT_EQ(keys, c.keys);
    }
}

// The link wakes a wait on it when the moment after an Esc has passed, so a
// door blocked in poll takes the Esc without looking again and again.
TEST(CallerLine, TheMomentAfterAnEscWakesThePoll) {
    Line line(CallerCharset::Cp437);
    line.peerSend("\x1b");
    pollfd p{line.link->pollDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(line.link->serialReadChar(), std::nullopt) << "the Esc is held for its moment";
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(readKeys(*line.link, 1), "\x1b");
    EXPECT_EQ(poll(&p, 1, 200), 0) << "nothing left to wake for";
}

TEST(CallerLine, Utf8CallerGetsCodePage437AsUtf8AndTypesItBack) {
    Line line(CallerCharset::Utf8);
    line.link->serialSendString(bytes({0xC9, 0xCD, 0xBB}) + "\x1b[1;1H OK " + bytes({0xFE, 0xFF}));
    line.link->serialFlush();
    EXPECT_EQ(line.peerReceived(),
              "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x1b[1;1H OK \xE2\x96\xA0\xC2\xA0");

    // é in two pieces with the door reading between them is one key; € has
    // no code page 437 byte and is no key.
    EXPECT_EQ(line.typedInPieces({"a\xC3", "\xA9", "\xE2\x82",
                                  "\xAC"
                                  "b"}),
              bytes({'a', 0x82, 'b'}));
}

// The line's order: out, code page 437 becomes UTF-8 and then byte 255 is
// doubled (UTF-8 holds none); in, telnet commands go first, so one in the
// middle of a character leaves the character whole.
TEST(CallerLine, TelnetAndUtf8TogetherKeepTheLinesOrder) {
    Line utf8(CallerCharset::Utf8, true);
    utf8.link->serialSendString(bytes({'a', 0xFF, 0xC4}));
    utf8.link->serialFlush();
    EXPECT_EQ(utf8.peerReceived(), "a\xC2\xA0\xE2\x94\x80");
    utf8.peerSend(bytes({0xC3, kIac, 241, 0xA9, kIac, 250, 24, 0, 'x', kIac, 240, 'k'}));
    EXPECT_EQ(utf8.keysFor(200), bytes({0x82, 'k'}));

    Line cp437(CallerCharset::Cp437, true);
    cp437.link->serialSendString(bytes({'a', 0xFF}));
    cp437.link->serialFlush();
    EXPECT_EQ(cp437.peerReceived(), bytes({'a', 0xFF, 0xFF}));
    cp437.peerSend(bytes({kIac, kIac, 0x82}));
    EXPECT_EQ(cp437.keysFor(200), bytes({0xFF, 0x82}));
}

// A listening socket on loopback, as a BBS that waits for its door to
// connect back.
struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), length), 0);
        EXPECT_EQ(listen(fd, 4), 0);
        EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
    int take() const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    bool waiting(int ms) const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }
    std::string spec() const { return "tcp:127.0.0.1:" + std::to_string(port); }
    int fd = -1;
    int port = 0;
};

// The link on COM1 connected to a listening BBS, and the BBS's end of the
// connection (-1 when the door did not connect).
struct BbsCall : Listener, LinkRig {
    explicit BbsCall(bool telnet = false) {
        env.set("WISHBOARD_COM1", spec());
        if (telnet) env.set("WISHBOARD_TELNET", "1");
        opened = make().serialOpen({.port = 1});
        peer = take();
    }
    Link::OpenResult opened;
    int peer = -1;
};

TEST(TcpLink, ConnectsToTheBbsAndKeepsTheConnectionAcrossAReopen) {
    BbsCall bbs(true);
    std::unique_ptr<Link>& link = bbs.link;
    const int peer = bbs.peer;
    ASSERT_GE(peer, 0);
    EXPECT_FALSE(link->serialCarrierLost());
    EXPECT_EQ(bbs.opened.device.path, "");  // a connection is no device

    link->serialSendString(bytes({'h', 'i', 0xFF}));
    link->serialFlush();
    char buf[16];
    ASSERT_EQ(recv(peer, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, 4), bytes({'h', 'i', 0xFF, 0xFF})) << "telnet filtering on";
    ASSERT_EQ(send(peer,
                   "\xff\xfb\x01"
                   "x",
                   4, MSG_NOSIGNAL),
              4);
    EXPECT_EQ(readKeys(*link, 1), "x");

    // The close and reopen of a long idle pause: the same connection, no new one.
    link->serialClose();
    link->serialOpen({.port = 1});
    EXPECT_FALSE(bbs.waiting(100));
    ASSERT_EQ(send(peer, "y", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(readKeys(*link, 1), "y");
    EXPECT_FALSE(link->serialCarrierLost());

    // The BBS hangs up.
    close(peer);
    pollfd p{link->pollDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(link->serialCarrierLost());
    EXPECT_TRUE(link->carrierLostEvent());

    // The end of the link closes the connection it made.
    link.reset();
}

TEST(TcpLink, NobodyListeningIsAPortThatCannotBeOpened) {
    int port = 0;
    {
        Listener gone;
        port = gone.port;
    }
    for (const std::string& spec :
         {"tcp:127.0.0.1:" + std::to_string(port), std::string("tcp:x:y")}) {
        SCOPED_TRACE(spec);
        LinkRig rig;
        rig.env.set("WISHBOARD_COM1", spec);
        Link& link = rig.make();
        link.serialOpen({.port = 1});
        EXPECT_TRUE(link.serialCarrierLost());
        EXPECT_TRUE(link.carrierLostEvent());
    }
}

TEST(TcpLink, TheLinkClosesTheConnectionAtItsEnd) {
    BbsCall bbs;
    std::unique_ptr<Link>& link = bbs.link;
    const int peer = bbs.peer;
    ASSERT_GE(peer, 0);
    link->serialClose();
    link.reset();
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char c;
    EXPECT_EQ(recv(peer, &c, 1, 0), 0) << "the BBS sees the door's end closed";
    close(peer);
}

// The BBS's late bytes (a telnet answer, a key typed ahead) still unread
// when the call ends: the door's last screen reaches the BBS whole and the
// connection ends in order, not with a reset that may take the last screen
// with it.
TEST(TcpLink, TheLastScreenReachesTheBbsThoughItsBytesAreUnread) {
    BbsCall bbs;
    std::unique_ptr<Link>& link = bbs.link;
    const int peer = bbs.peer;
    ASSERT_GE(peer, 0);
    ASSERT_EQ(send(peer, "\xff\xfd\x01q", 4, MSG_NOSIGNAL), 4);
    const std::string last = "Returning To BBS...\r\n";
    link->serialSendString(last);
    std::thread end([&link] { link.reset(); });
    std::string received;
    ssize_t n = 0;
    int error = 0;
    for (;;) {
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        char buf[256];
        n = recv(peer, buf, sizeof buf, 0);
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        received.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(received, last);
    EXPECT_EQ(n, 0) << "the connection was reset: " << std::strerror(error);
    close(peer);
    end.join();
}

}  // namespace
}  // namespace wb

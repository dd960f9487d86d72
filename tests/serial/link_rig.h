// What the tests of the real link share: the link made as the program makes
// it (the hang-up watch first, then the link on an environment the test
// fills), the lines it is tried on (a pty, a socket pair, pipes) and reading
// both ends, where bytes reach the other side in pieces of the kernel's
// choosing.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "serial/serial.h"
#include "support/fake_platform.h"

namespace wb::test {

// The link as the program makes it. `hangups` outlives `link`, which reads it.
struct LinkRig {
    Link& make(CallerCharset charset = CallerCharset::Cp437) {
        link = makeSerialLink(env, hangups, charset);
        return *link;
    }
    // True when a poll on the link wakes within timeoutMs.
    bool linkReadable(int timeoutMs) const {
        pollfd p{link->pollDescriptor(), POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 1;
    }

    FakeEnvironment env;
    HangupSignals hangups;
    std::unique_ptr<Link> link;
};

// Every key the link holds or can take without waiting.
inline std::string keysWaiting(Link& link) {
    std::string keys;
    while (const std::optional<unsigned char> c = link.serialReadChar()) {
        keys += static_cast<char>(*c);
    }
    return keys;
}

// Keys from the link until count have come, or until two seconds pass
// without the link waking for more.
inline std::string readKeys(Link& link, size_t count) {
    std::string keys;
    for (;;) {
        while (keys.size() < count) {
            const std::optional<unsigned char> c = link.serialReadChar();
            if (!c) break;
            keys += static_cast<char>(*c);
        }
        if (keys.size() >= count) return keys;
        pollfd p{link.pollDescriptor(), POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return keys;
    }
}

// What arrives at fd: the first piece within firstWaitMs, then whatever
// follows with no pause longer than 50 ms.
inline std::string readArriving(int fd, int firstWaitMs = 1000) {
    std::string out;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? firstWaitMs : 50) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// A pty: the slave plays the caller's line (a BBS's pty, a serial device),
// the master the caller.
struct Pty {
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
    }
    ~Pty() {
        closeMaster();
        if (slave >= 0) close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    void closeMaster() {
        if (master >= 0) close(master);
        master = -1;
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

// A socket pair: the door's end handed to the link, the caller's end kept.
struct SocketPair {
    SocketPair() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        door = sv[0];
        peer = sv[1];
    }
    ~SocketPair() {
        close(door);
        hangUpPeer();
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    void peerSend(std::string_view bytes) const {
        ASSERT_EQ(send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // What has reached the caller's end by now.
    std::string peerReceived() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void hangUpPeer() {
        if (peer >= 0) close(peer);
        peer = -1;
    }

    int door = -1;
    int peer = -1;
};

}  // namespace wb::test

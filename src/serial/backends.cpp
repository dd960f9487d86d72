/*
 * Opens, sets up and gives back the byte channels to the caller: standard input and output, an
 * inherited descriptor, a TCP connection or a serial device. Openers that change a terminal's
 * settings or a descriptor's flags first record the old ones in the Channel, and releaseChannel
 * walks those records backwards before closing a descriptor the channel owns. portSettingFor turns
 * a port number and the environment into a choice of connection, descriptor or device, while
 * callerCharsetFor picks the character set from the environment or the command line.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>

#include "serial/serial_internal.h"

namespace wb {

namespace {

bool readable(int fd) {
    int flags = fcntl(fd, F_GETFL);
    // The access mode is a value to compare after masking, not a bit to test, since O_RDONLY is 0.
    // A descriptor that is not open makes fcntl fail and counts as unreadable.
    return flags >= 0 && ((flags & O_ACCMODE) == O_RDONLY || (flags & O_ACCMODE) == O_RDWR);
}

bool writable(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

bool isSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Keys one by one as sent: no echo, no line editing, no signals from keys,
// no translation either way. The line itself (speed, size, parity) is kept.
void makeRaw(termios& t) {
    // With IXON and IXOFF off, Ctrl-S and Ctrl-Q arrive as ordinary bytes. openDevice turns both
    // back on afterwards when software flow control is asked for.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// Puts a terminal in raw mode and records its settings for release.
void rawTerminal(Channel& ch, int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return;  // not a terminal: nothing to change
    // Descriptors 0 and 1 are often the same terminal. Equal device numbers skip the second one,
    // whose settings are already raw and must not be recorded as the ones to give back.
    for (const auto& saved : ch.savedTerminals) {
        struct stat a, b;
        if (fstat(saved.first, &a) == 0 && fstat(fd, &b) == 0 && a.st_rdev == b.st_rdev) return;
    }
    ch.savedTerminals.emplace_back(fd, t);
    makeRaw(t);
    tcsetattr(fd, TCSANOW, &t);
}

// Non-blocking for the call, so a send can wait for room without hanging;
// the flags are given back at release since the description is shared.
void nonBlocking(Channel& ch, int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    // The flags are recorded before O_NONBLOCK is added, so the release can put back exactly what
    // was found.
    ch.savedStatusFlags.emplace_back(fd, flags);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

speed_t speedConstant(int32_t speed) {
    struct Rate {
        int32_t bps;
        speed_t constant;
    };
    static constexpr Rate rates[] = {{300, B300},       {600, B600},       {1200, B1200},
                                     {2400, B2400},     {4800, B4800},     {9600, B9600},
                                     {19200, B19200},   {38400, B38400},   {57600, B57600},
                                     {115200, B115200}, {230400, B230400}, {460800, B460800}};
    for (const Rate& r : rates) {
        if (r.bps == speed) return r.constant;
    }
    // B0 stands for a speed outside the table. openDevice must test for it, because setting B0 on
    // a line asks for a hang-up.
    return B0;
}

// Waits (bounded) for the device to send what it holds, then drops the rest
// so that close() cannot block on a stalled line.
void drainBounded(int fd) {
    constexpr int kStepMs = 20;
    constexpr int kLimitMs = 2000;
    // At most 100 steps of 20 ms are slept. The wait ends early when the queue is empty or its
    // size cannot be read.
    for (int waited = 0; waited < kLimitMs; waited += kStepMs) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        timespec step{0, kStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    tcflush(fd, TCOFLUSH);
}

}  // namespace

// Each descriptor needs just its own direction: 0 must be readable and 1 writable.
bool standardIoUsable() { return readable(0) && writable(1); }

namespace {

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool namesUtf8(std::string_view setting) {
    const std::string upper = upperAscii(setting);
    return upper == "UTF8" || upper == "UTF-8";
}

}  // namespace

std::optional<std::string> unknownCharsetSetting(const Environment& env) {
    auto charset = env.get("WISHBOARD_CHARSET");
    // An unset or empty variable is not reported. A value that is returned is one callerCharsetFor
    // passes over, going on to the command line.
    if (!charset || charset->empty() || namesUtf8(*charset)) return std::nullopt;
    return charset;
}

CallerCharset callerCharsetFor(const Environment& env, std::string_view commandLine) {
    auto upper = upperAscii;
    // The environment is asked first, and nothing on the command line can undo a UTF-8 setting
    // found there.
    if (auto charset = env.get("WISHBOARD_CHARSET"); charset && namesUtf8(*charset)) {
        return CallerCharset::Utf8;
    }
    const std::string words = upper(commandLine);
    size_t start = 0;
    while (start <= words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        // The whole word must match, in either letter case: "/utf8" counts, "/UTF8X" does not.
        // Repeated blanks give empty words, which match nothing.
        if (std::string_view(words).substr(start, end - start) == "/UTF8") return CallerCharset::Utf8;
        start = end + 1;
    }
    return CallerCharset::Cp437;
}

std::optional<int> parseDescriptorSpec(std::string_view spec) {
    constexpr std::string_view prefix = "fd:";
    if (spec.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = spec.substr(prefix.size());
    // from_chars would accept a minus sign, so signs are refused before it runs and a parsed
    // descriptor is never negative.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    int fd = -1;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // Both tests are needed: "fd:5x" parses as 5 without an error, but end stops at the x.
    if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return fd;
}

std::optional<Channel> openStandardIo() {
    if (!standardIoUsable()) return std::nullopt;
    Channel ch;
    ch.kind = BackendKind::Stdio;
    ch.inFd = 0;
    ch.outFd = 1;
    ch.inIsSocket = isSocket(0);
    ch.outIsSocket = isSocket(1);
    rawTerminal(ch, 0);
    rawTerminal(ch, 1);
    // Sockets keep their status flags as they are, so nothing is recorded for them here.
    if (!ch.inIsSocket) nonBlocking(ch, 0);
    if (!ch.outIsSocket) nonBlocking(ch, 1);
    return ch;
}

std::optional<Channel> openInheritedDescriptor(int fd, int* error) {
    // One descriptor serves both directions, so one open only for reading or only for writing is
    // refused with EBADF too. ownsFd is not set below, which leaves the descriptor open at
    // release.
    if (fd < 0 || !readable(fd) || !writable(fd)) {
        if (error != nullptr) *error = EBADF;
        return std::nullopt;
    }
    Channel ch;
    ch.kind = BackendKind::Fd;
    ch.inFd = fd;
    ch.outFd = fd;
    ch.inIsSocket = ch.outIsSocket = isSocket(fd);
    rawTerminal(ch, fd);
    if (!ch.inIsSocket) nonBlocking(ch, fd);
    return ch;
}

std::optional<TcpAddress> parseTcpSpec(std::string_view spec) {
    constexpr std::string_view prefix = "tcp:";
    if (spec.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = spec.substr(prefix.size());
    // The split is at the last colon, so the colons inside an IPv6 address stay with the host.
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, colon);
    std::string_view port = rest.substr(colon + 1);
    // An IPv6 address in brackets: tcp:[::1]:5000.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Five characters are enough for 65535, the highest port accepted below.
    if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
    int number = 0;
    auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (err != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535)
        return std::nullopt;
    return TcpAddress{std::string(host), std::string(port)};
}

PortSetting portSettingFor(const Environment& env, int port) {
    PortSetting setting;
    // A port below 1 has no variable or device, and the setting goes back with its defaults.
    if (port < 1) return setting;
    setting.variable = "WISHBOARD_COM" + std::to_string(port);
    setting.text = env.get(setting.variable).value_or("");
    if (setting.text.starts_with("tcp:")) {
        const auto address = parseTcpSpec(setting.text);
        // Once the prefix matches, a malformed value is Unusable; it never falls through to be
        // tried as a device path.
        setting.kind = address ? PortSetting::Kind::Tcp : PortSetting::Kind::Unusable;
        if (address) {
            setting.host = address->host;
            setting.tcpPort = address->port;
        }
    } else if (setting.text.starts_with("fd:")) {
        const auto fd = parseDescriptorSpec(setting.text);
        setting.kind = fd ? PortSetting::Kind::Descriptor : PortSetting::Kind::Unusable;
        setting.descriptor = fd.value_or(-1);
    } else {
        setting.kind = PortSetting::Kind::Device;
        // Device numbers start at 0: port 1 with WISHBOARD_COM1 unset or empty becomes /dev/ttyS0.
        setting.device = setting.text.empty() ? "/dev/ttyS" + std::to_string(port - 1) : setting.text;
    }
    return setting;
}

Channel tcpChannel(int fd) {
    Channel ch;
    ch.kind = BackendKind::Tcp;
    ch.inFd = ch.outFd = fd;
    // The channel takes over fd, so releaseChannel will close it.
    ch.ownsFd = true;
    ch.inIsSocket = ch.outIsSocket = true;
    return ch;
}

std::optional<Channel> connectTcp(const TcpAddress& address, int& error, std::string& reason) {
    // A BBS that took the connection up answers at once; a host that never
    // answers must not keep the caller at a blank screen for long.
    constexpr int kConnectLimitMs = 5000;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int looked = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
        looked != 0) {
        // A failed lookup has its own error codes, reported as words in reason. Only EAI_SYSTEM
        // means that errno holds the cause.
        if (looked == EAI_SYSTEM) {
            error = errno;
        } else {
            reason = gai_strerror(looked);
        }
        return std::nullopt;
    }
    int connected = -1;
    error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
        // A non-blocking socket makes connect return at once with EINPROGRESS, which lets the poll
        // below bound the wait. Each address found is tried in turn until one connects.
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0) error = errno;
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&p, 1, kConnectLimitMs);
            } while (ready < 0 && errno == EINTR);
            int pending = 0;
            socklen_t length = sizeof pending;
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0) {
                error = pending;
                if (pending == 0) r = 0;
            }
        }
        if (r == 0) {
            connected = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (connected < 0) return std::nullopt;
    error = 0;
    return tcpChannel(connected);
}

std::optional<Channel> openDevice(const std::string& path, int32_t speed, FlowControl flow,
                                  const termios* original) {
    // O_NONBLOCK keeps open from waiting for carrier, and O_NOCTTY keeps the line from becoming
    // the door's controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    termios t;
    if (tcgetattr(fd, &t) != 0) {  // not a serial line
        close(fd);
        return std::nullopt;
    }
    Channel ch;
    ch.kind = BackendKind::Tty;
    ch.inFd = ch.outFd = fd;
    ch.ownsFd = true;
    ch.devicePath = path;
    // This must come before makeRaw changes t. When the caller passes original, those settings are
    // given back at release instead of the ones found now.
    ch.savedTerminals.emplace_back(fd, original != nullptr ? *original : t);
    makeRaw(t);
    t.c_cflag |= CREAD;
    // Our close must never hang up the caller, even if the door dies.
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
    if (flow == FlowControl::XonXoff || flow == FlowControl::Both) t.c_iflag |= IXON | IXOFF;
    if (flow == FlowControl::RtsCts || flow == FlowControl::Both) t.c_cflag |= CRTSCTS;
    if (speed != 0) {
        // A speed of 0 or one missing from the table leaves the line at the speed it already has.
        if (speed_t constant = speedConstant(speed); constant != B0) cfsetspeed(&t, constant);
    }
    tcsetattr(fd, TCSANOW, &t);
    int bits = 0;
    // A terminal that cannot report modem lines is still usable; carrierDetected then treats the
    // carrier as present.
    ch.hasModemLines = ioctl(fd, TIOCMGET, &bits) == 0;
    return ch;
}

void restoreDevice(const std::string& path, const termios& settings) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    termios t = settings;
    // HUPCL is cleared even if the saved settings had it, since the close below could otherwise
    // drop the line.
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(fd, TCSANOW, &t);
    close(fd);
}

bool carrierDetected(const Channel& channel) {
    if (!channel.hasModemLines) return true;
    int bits = 0;
    // A line that could report its modem lines at opening and now fails to is taken as carrier
    // lost.
    if (ioctl(channel.inFd, TIOCMGET, &bits) != 0) return false;
    return (bits & TIOCM_CAR) != 0;
}

void closeConnection(int fd) {
    // The BBS closes its end on ours; one that does not holds the door's
    // exit no longer than this.
    constexpr int kLingerMs = 500;
    // Only the sending side is closed first, so the other end still gets what is queued and then
    // sees the end. The loop then reads away incoming data, because closing with unread bytes can
    // make TCP reset the connection and lose the last output.
    shutdown(fd, SHUT_WR);
    timespec start{};
    // The monotonic clock keeps the limit right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &start);
    char sink[4096];
    for (;;) {
        ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) break;  // the BBS's end is closed too
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long waited =
            (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (waited >= kLingerMs) break;
        pollfd p{fd, POLLIN, 0};
        // Only the rest of the limit is waited for: after 200 ms, at most 300 more.
        poll(&p, 1, static_cast<int>(kLingerMs - waited));
    }
    close(fd);
}

void releaseChannel(Channel& ch) {
    // Draining comes first, while the line still has the speed and flow control its queued output
    // was meant for.
    if (ch.kind == BackendKind::Tty && ch.inFd >= 0) drainBounded(ch.inFd);
    // Descriptors 0 and 1 may share one description. The second record then already contains
    // O_NONBLOCK, and going backwards applies the first, with the original flags, last.
    for (auto it = ch.savedStatusFlags.rbegin(); it != ch.savedStatusFlags.rend(); ++it) {
        fcntl(it->first, F_SETFL, it->second);
    }
    for (auto it = ch.savedTerminals.rbegin(); it != ch.savedTerminals.rend(); ++it) {
        termios t = it->second;
        // A device the door opened is closed below, so its restored settings must not hang up. A
        // borrowed terminal gets its settings back unchanged.
        if (ch.ownsFd) t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        tcsetattr(it->first, TCSANOW, &t);
    }
    if (ch.ownsFd && ch.inFd >= 0) {
        if (ch.kind == BackendKind::Tcp) {
            closeConnection(ch.inFd);
        } else {
            close(ch.inFd);
        }
    }
    // Emptying the records keeps a second release from applying old settings to descriptors that
    // may since have been reused.
    ch = Channel{};
}

}  // namespace wb

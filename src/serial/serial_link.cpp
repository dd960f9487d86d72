#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "serial/serial_internal.h"

namespace wb {

namespace {

constexpr size_t kReadChunk = 4096;
// Most unread bytes the link holds; the rest stays with the kernel, so a
// caller who floods the line can neither keep one look going for ever nor
// make the door's memory grow while it reads a key at a time.
constexpr size_t kReadLimit = 16 * kReadChunk;
// Output gathered beyond this much leaves at once.
constexpr size_t kGatherLimit = 4096;
// The door's question for the cursor position (its terminal probe).
constexpr std::string_view kPositionQuery = "\x1b[6n";

// SIGPIPE ignored while it lives: a caller gone is EPIPE, not the end of
// the process.
class IgnoredSigpipe {
public:
    IgnoredSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &old_);
    }
    ~IgnoredSigpipe() { sigaction(SIGPIPE, &old_, nullptr); }
    IgnoredSigpipe(const IgnoredSigpipe&) = delete;
    IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

private:
    struct sigaction old_ {};
};

class SerialLink : public Link {
public:
    SerialLink(const Environment& env, HangupSignals& hangups, CallerCharset charset)
        : env_(env), hangups_(hangups) {
        if (charset == CallerCharset::Utf8) utf8_.emplace();
    }

    ~SerialLink() override {
        closeLine();
        giveBackTerminals();
        giveBackDevice();
        dropHeldTcp();
        if (timerFd_ >= 0) close(timerFd_);
        if (epollFd_ >= 0) close(epollFd_);
    }

    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    OpenResult serialOpen(const LineDescription& line) override {
        closeLine();
        // Terminals held raw since the last close stay raw while this open
        // takes them up again: giving their settings back first would leave
        // a moment in which a key the caller types is cooked.
        OpenResult result;
        std::optional<Channel> channel;
        if (line.standardIo) {
            // The driver is there exactly when standard input and output are.
            if (!standardIoUsable()) {
                giveBackTerminals();
                giveBackDevice();
                result.driverPresent = false;
                return result;
            }
            startWatching();
            channel = openStandardIo();
        } else {
            startWatching();
            channel = line.descriptor ? openDescriptorLine(line.descriptor->fd, result.device)
                                      : openPort(line, result.device);
        }
        // A device left raw (or a connection left up) by the last open that
        // this open did not take up.
        giveBackDevice();
        dropHeldTcp();
        open_ = true;
        carrierGone_ = hangupSignalled_;
        if (!channel) {
            // A port that cannot be opened has no caller on it: the door sees
            // the carrier gone and ends the call the ordinary way.
            giveBackTerminals();
            loseCarrier();
            return result;
        }
        takeUp(std::move(*channel), line);
        return result;
    }

    void serialClose() override {
        beforeFlush();
        closeLine();
    }

    void serialPurgeInput() override {
        beforeFlush();
        if (!open_) return;
        if (channel_.inFd >= 0) tcflush(channel_.inFd, TCIFLUSH);
        // The backlog goes first, so the look below has room to take (and
        // drop) what is still waiting in the kernel.
        buffer_.clear();
        readPos_ = 0;
        pump();
        buffer_.clear();
        readPos_ = 0;
        keys_.reset();
        disarmEscapeMoment();
        // What was gathered leaves after the purge: a key the caller types
        // on seeing it is never among the discarded ones.
        flushOutput();
    }

    std::optional<unsigned char> serialReadChar() override {
        beforeFlush();
        if (!open_) return std::nullopt;
        flushOutput();
        if (!buffered()) pump();
        if (!buffered()) return std::nullopt;
        auto c = static_cast<unsigned char>(buffer_[readPos_++]);
        if (readPos_ == buffer_.size()) {
            buffer_.clear();
            readPos_ = 0;
        } else if (readPos_ >= kReadChunk) {
            buffer_.erase(0, readPos_);
            readPos_ = 0;
        }
        return c;
    }

    void serialSendString(std::string_view text) override {
        if (!open_) return;
        if (carrierGone_) {
            carrierLostEvent_ = true;
            return;
        }
        if (text.find(kPositionQuery) != std::string_view::npos) keys_.expectPositionReport();
        if (utf8_ && telnet_) {
            // UTF-8 never holds byte 255, but the order is the line's: the
            // characters first, then the telnet escaping of the result.
            std::string encoded;
            utf8_->appendEncoded(encoded, text);
            TelnetFilter::appendEscaped(output_, encoded);
        } else if (utf8_) {
            utf8_->appendEncoded(output_, text);
        } else if (telnet_) {
            TelnetFilter::appendEscaped(output_, text);
        } else {
            output_.append(text);
        }
        if (output_.size() > kGatherLimit) flushOutput();
    }

    void serialFlush() override {
        beforeFlush();
        if (!open_) return;
        if (!output_.empty()) {
            flushOutput();
            return;
        }
        if (!carrierGone_ && hangups_.take()) loseCarrier(true);
        if (!carrierGone_ && !carrierDetected(channel_)) loseCarrier();
        if (carrierGone_) carrierLostEvent_ = true;
    }

    bool serialCarrierLost() override {
        beforeFlush();
        if (!open_) return false;
        flushOutput();
        pump();
        return carrierGone_;
    }

    // While no line is open, a request to end the program waits pending
    // (the door takes it as the end of the call); an open line takes it as
    // a lost carrier.
    bool carrierLostEvent() const override {
        return carrierLostEvent_ || (!open_ && hangups_.pending());
    }

    bool hasBufferedInput() override {
        beforeFlush();
        flushOutput();
        pump();
        return (open_ && buffered()) || carrierLostEvent_;
    }

    int pollDescriptor() const override { return epollFd_ >= 0 ? epollFd_ : hangups_.fd(); }

private:
    void closeLine() {
        if (!open_) return;
        flushOutput();
        // Nothing looks at the line while it is closed: an Esc waiting for
        // its moment is decided now.
        if (keys_.holding()) keys_.expire(buffer_);
        disarmEscapeMoment();
        unwatchInput();
        // The connection to the BBS stays up for the reopen.
        if (channel_.kind == BackendKind::Tcp) {
            heldTcp_ = HeldTcp{channel_.devicePath, channel_.inFd};
            channel_.ownsFd = false;
        }
        // The caller's line stays raw until the link ends or opens again:
        // across the close and reopen of a long idle pause a key the caller
        // types is neither echoed by the line discipline, nor turned from CR
        // into LF, nor made a signal. A device keeps its settings closed.
        if (channel_.ownsFd && !channel_.savedTerminals.empty()) {
            heldDevice_ = HeldDevice{channel_.devicePath, channel_.savedTerminals.front().second};
        } else {
            heldTerminals_ = std::move(channel_.savedTerminals);
        }
        channel_.savedTerminals.clear();
        releaseChannel(channel_);
        // Keys already taken from the line stay for the reopen (the watch
        // that closes the link runs before the key that woke the wait is
        // read); nothing reads them while the link is closed.
        open_ = false;
    }


    // Takes up the channel an open gave.
    void takeUp(Channel channel, const LineDescription& line) {
        channel_ = std::move(channel);
        adoptHeldTerminals();
        giveBackTerminals();
        telnet_ = line.descriptor && channel_.kind == BackendKind::Fd
                      ? line.descriptor->telnet
                      : (channel_.kind == BackendKind::Fd || channel_.kind == BackendKind::Tcp) &&
                            env_.get("WISHBOARD_TELNET") == "1";
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = channel_.inFd;
        // A descriptor epoll cannot watch (a file, /dev/null) is read at each look.
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, channel_.inFd, &ev) == 0) watchingInput_ = true;
        if (!carrierGone_ && !carrierDetected(channel_)) loseCarrier();
    }

    // The descriptor DOOR32.SYS named; a failure is told as that line.
    static std::optional<Channel> openDescriptorLine(int fd, DeviceAttempt& attempt) {
        int error = 0;
        auto channel = openInheritedDescriptor(fd, &error);
        if (!channel) attempt = {"DOOR32.SYS descriptor " + std::to_string(fd), error, {}, false};
        return channel;
    }

    // The descriptor or the connection WISHBOARD_COM<n> names; a failure is
    // told as the setting that named the line.
    std::optional<Channel> openNamedLine(const PortSetting& setting, DeviceAttempt& attempt) {
        using Kind = PortSetting::Kind;
        attempt = {setting.variable + "=" + setting.text, 0, {}, false};
        std::optional<Channel> channel;
        if (setting.kind == Kind::Tcp && heldTcp_ && heldTcp_->spec == setting.text) {
            channel = tcpChannel(heldTcp_->fd);
            heldTcp_.reset();
        } else if (setting.kind == Kind::Tcp) {
            channel = connectTcp({setting.host, setting.tcpPort}, attempt.error, attempt.reason);
        } else if (setting.kind == Kind::Descriptor) {
            channel = openInheritedDescriptor(setting.descriptor, &attempt.error);
        } else {
            attempt.reason = setting.text.starts_with("tcp:") ? "not in the form tcp:HOST:PORT"
                                                              : "no descriptor number after fd:";
        }
        if (channel) {
            if (setting.kind == Kind::Tcp) channel->devicePath = setting.text;
            attempt = {};
        }
        return channel;
    }

    std::optional<Channel> openPort(const LineDescription& line, DeviceAttempt& attempt) {
        const PortSetting setting = portSettingFor(env_, line.port);
        if (setting.kind == PortSetting::Kind::None) return std::nullopt;
        if (setting.kind != PortSetting::Kind::Device) return openNamedLine(setting, attempt);
        const std::string& device = setting.device;
        attempt.path = device;
        errno = 0;
        std::optional<Channel> channel;
        if (heldDevice_ && heldDevice_->path == device) {
            // Still raw from the last open: what to give back at the end is
            // what the line had before that.
            HeldDevice held = std::move(*heldDevice_);
            heldDevice_.reset();
            channel = openDevice(device, line.speed, line.flow, &held.settings);
            // The errno of the device's failed open is still the last one set.
            if (!channel) attempt.error = errno ? errno : ENODEV;
            if (!channel) restoreDevice(held.path, held.settings);
        } else {
            channel = openDevice(device, line.speed, line.flow);
            if (!channel) attempt.error = errno ? errno : ENODEV;
        }
        return channel;
    }

    // The epoll set lives from the first open to the end of the link, so
    // the close and reopen of a long pause loses no signal.
    void startWatching() {
        if (epollFd_ >= 0) return;
        if (hangups_.fd() < 0) throw RunTimeError(errorNumberForErrno(hangups_.error()));
        epollFd_ = epoll_create1(EPOLL_CLOEXEC);
        if (epollFd_ < 0) throw RunTimeError(errorNumberForErrno(errno));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = hangups_.fd();
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, hangups_.fd(), &ev) != 0) {
            throw RunTimeError(errorNumberForErrno(errno));
        }
        timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerFd_ < 0) throw RunTimeError(errorNumberForErrno(errno));
        ev.data.fd = timerFd_;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &ev) != 0) {
            throw RunTimeError(errorNumberForErrno(errno));
        }
    }

    // The moment after an Esc: the timer wakes a wait on the link when it
    // has passed without the rest of a sequence.
    void armEscapeMoment() {
        itimerspec moment{};
        moment.it_value.tv_nsec = kEscapeTimeoutMs * 1000000L;
        timerfd_settime(timerFd_, 0, &moment, nullptr);
        escapeMomentArmed_ = true;
    }

    void disarmEscapeMoment() {
        if (!escapeMomentArmed_) return;
        const itimerspec off{};
        timerfd_settime(timerFd_, 0, &off, nullptr);  // also clears an expiry not yet read
        escapeMomentArmed_ = false;
    }

    // A held Esc whose moment has passed becomes a key (a held unfinished
    // sequence is dropped).
    void takeEscapeMoment() {
        if (!escapeMomentArmed_) return;
        pollfd p{timerFd_, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return;
        uint64_t expiries = 0;
        ssize_t n = read(timerFd_, &expiries, sizeof expiries);
        (void)n;
        escapeMomentArmed_ = false;
        keys_.expire(buffer_);
    }

    void dropHeldTcp() {
        if (heldTcp_) closeConnection(heldTcp_->fd);
        heldTcp_.reset();
    }

    void unwatchInput() {
        if (watchingInput_) epoll_ctl(epollFd_, EPOLL_CTL_DEL, channel_.inFd, nullptr);
        watchingInput_ = false;
    }

    // Records the loss. The descriptor leaves the epoll set so that a
    // hung-up line does not keep waking the door.
    void loseCarrier(bool bySignal = false) {
        carrierGone_ = true;
        carrierLostEvent_ = true;
        if (bySignal) hangupSignalled_ = true;
        unwatchInput();
    }

    bool buffered() const { return readPos_ < buffer_.size(); }

    // A terminal this open took up again was found raw; what it must get
    // back when the link ends are the settings held from before the call.
    void adoptHeldTerminals() {
        for (auto& saved : channel_.savedTerminals) {
            struct stat now{};
            if (fstat(saved.first, &now) != 0) continue;
            for (auto it = heldTerminals_.begin(); it != heldTerminals_.end(); ++it) {
                struct stat held{};
                if (fstat(it->first, &held) == 0 && held.st_rdev == now.st_rdev) {
                    saved.second = it->second;
                    heldTerminals_.erase(it);
                    break;
                }
            }
        }
    }

    // The settings held back at the last close, in reverse order of saving.
    void giveBackTerminals() {
        for (auto it = heldTerminals_.rbegin(); it != heldTerminals_.rend(); ++it) {
            tcsetattr(it->first, TCSANOW, &it->second);
        }
        heldTerminals_.clear();
    }

    void giveBackDevice() {
        if (heldDevice_) restoreDevice(heldDevice_->path, heldDevice_->settings);
        heldDevice_.reset();
    }

    // Sends what was gathered. The carrier test of a send runs here: with
    // the carrier gone nothing leaves and the event is raised.
    void flushOutput() {
        if (output_.empty()) return;
        if (!carrierGone_ && hangups_.take()) loseCarrier(true);
        if (!carrierGone_) writeAll(output_);
        if (carrierGone_) carrierLostEvent_ = true;
        output_.clear();
    }

    // Writes in order until all is sent or the caller is gone.
    void writeAll(std::string_view text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = channel_.outIsSocket
                            ? send(channel_.outFd, text.data() + done, text.size() - done,
                                   MSG_DONTWAIT | MSG_NOSIGNAL)
                            : write(channel_.outFd, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (waitForRoom()) continue;
                return;
            }
            // EPIPE, ECONNRESET, EIO and the like: the caller is gone.
            loseCarrier();
            return;
        }
    }

    // Takes what has arrived without waiting, and notices the end of the
    // call. A read happens only when poll says there is something to take.
    void pump() {
        if (!open_) return;
        readArrived();
        takeEscapeMoment();
    }

    void readArrived() {
        if (hangups_.take()) loseCarrier(true);
        if (carrierGone_ || channel_.inFd < 0) return;
        if (!carrierDetected(channel_)) {
            loseCarrier();
            return;
        }
        char chunk[kReadChunk];
        while (buffer_.size() - readPos_ < kReadLimit) {
            pollfd p{channel_.inFd, POLLIN, 0};
            int ready = poll(&p, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            if (!(p.revents & POLLIN)) {
                if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) loseCarrier();
                return;
            }
            ssize_t n = channel_.inIsSocket ? recv(channel_.inFd, chunk, sizeof chunk, MSG_DONTWAIT)
                                            : read(channel_.inFd, chunk, sizeof chunk);
            if (n > 0) {
                take(std::string_view(chunk, static_cast<size_t>(n)));
                // A short read took all there was; the next look takes more.
                if (static_cast<size_t>(n) < sizeof chunk) return;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            loseCarrier();  // end of file, or a read error on a hung-up line
            return;
        }
    }

    // Appends received data; CR LF and CR NUL are one Enter, so the LF or
    // NUL right after a CR is dropped, even when it comes in a later read.
    void take(std::string_view raw) {
        std::string filtered;
        if (telnet_) {
            filtered = filter_.filterInput(raw);
            raw = filtered;
        }
        std::string plain;
        plain.reserve(raw.size());
        for (char c : raw) {
            if (!enter_.drops(static_cast<unsigned char>(c))) plain += c;
        }
        if (utf8_) {
            std::string cp437;
            utf8_->decode(plain, cp437);
            plain = std::move(cp437);
        }
        if (plain.empty()) return;
        keys_.feed(plain, buffer_);
        if (keys_.holding()) {
            armEscapeMoment();  // counted again from the latest byte
        } else {
            disarmEscapeMoment();
        }
    }

    // Blocks until the line takes more output; false when the call ended
    // meanwhile. A hang-up signal ends the wait too.
    bool waitForRoom() {
        for (;;) {
            pollfd p[2] = {{channel_.outFd, POLLOUT, 0}, {hangups_.fd(), POLLIN, 0}};
            // DCD is not a poll event: with modem lines look again each second.
            int timeout = channel_.hasModemLines ? 1000 : -1;
            int r = poll(p, 2, timeout);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                loseCarrier();
                return false;
            }
            if ((p[1].revents & POLLIN) && hangups_.take()) {
                loseCarrier(true);
                return false;
            }
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                loseCarrier();
                return false;
            }
            if (!carrierDetected(channel_)) {
                loseCarrier();
                return false;
            }
            if (p[0].revents & POLLOUT) return true;
        }
    }

    IgnoredSigpipe ignoredSigpipe_;
    const Environment& env_;
    HangupSignals& hangups_;
    int epollFd_ = -1;
    bool open_ = false;
    Channel channel_;
    std::vector<std::pair<int, termios>> heldTerminals_;
    struct HeldDevice {
        std::string path;
        termios settings;
    };
    std::optional<HeldDevice> heldDevice_;
    bool watchingInput_ = false;
    bool telnet_ = false;
    // Kept across a close and reopen: the caller's stream goes on.
    TelnetFilter filter_;
    std::optional<Utf8Charset> utf8_;
    CallerKeys keys_;
    int timerFd_ = -1;
    bool escapeMomentArmed_ = false;
    struct HeldTcp {
        std::string spec;
        int fd;
    };
    std::optional<HeldTcp> heldTcp_;
    // Output not yet sent, as it goes on the line.
    std::string output_;
    std::string buffer_;
    size_t readPos_ = 0;
    CrLfFold enter_;
    bool carrierGone_ = false;
    bool hangupSignalled_ = false;
    bool carrierLostEvent_ = false;
};

// Nothing to open, send or read.
class LinkWithoutLine final : public Link {
public:
    OpenResult serialOpen(const LineDescription&) override { return {}; }
    void serialClose() override { beforeFlush(); }
    void serialPurgeInput() override { beforeFlush(); }
    std::optional<unsigned char> serialReadChar() override {
        beforeFlush();
        return std::nullopt;
    }
    void serialSendString(std::string_view) override {}
    void serialFlush() override { beforeFlush(); }
    bool serialCarrierLost() override {
        beforeFlush();
        return false;
    }
    bool carrierLostEvent() const override { return false; }
    bool hasBufferedInput() override {
        beforeFlush();
        return false;
    }
    int pollDescriptor() const override { return -1; }

private:
    IgnoredSigpipe ignoredSigpipe_;
};

}  // namespace

std::unique_ptr<Link> makeSerialLink(const Environment& env, HangupSignals& hangups,
                                     CallerCharset charset) {
    return std::make_unique<SerialLink>(env, hangups, charset);
}

std::unique_ptr<Link> makeLinkWithoutLine() { return std::make_unique<LinkWithoutLine>(); }

}  // namespace wb

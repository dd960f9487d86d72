// Builds the real platform and the link, runs one visit of the request book
// and turns the program's end into the exit code.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "app/app.h"

namespace {

sigset_t terminationRequests() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    return set;
}

// The door's link with a watch for requests to end the program (SIGHUP and
// SIGTERM: a BBS taking its node back, a shutdown). They stay blocked for the
// whole run, so neither can end the program behind the door's back. Once a
// line has been opened the line takes them itself, as a lost carrier; until
// then, and for the whole of a local call, they wait pending and read as this
// link's carrier-loss event, which the door takes as the end of the call. A
// request nothing acted on is dropped when the process ends. Until then a
// wait on this link wakes for a request too: a signalfd is readable while
// one is pending, and polling it takes nothing.
class WatchedLink final : public wb::Link {
public:
    explicit WatchedLink(std::unique_ptr<wb::Link> line) : line_(std::move(line)) {
        const sigset_t set = terminationRequests();
        requests_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    ~WatchedLink() override {
        if (requests_ >= 0) close(requests_);
    }
    WatchedLink(const WatchedLink&) = delete;
    WatchedLink& operator=(const WatchedLink&) = delete;

    void serialOpen(int port, int& status, int dataBits, int parity, int32_t speed,
                    wb::FlowControl flow, int fossil) override {
        opened_ = true;
        line_->serialOpen(port, status, dataBits, parity, speed, flow, fossil);
    }
    void serialClose() override { line_->serialClose(); }
    void serialPurgeInput() override { line_->serialPurgeInput(); }
    int serialCharWaiting() override { return line_->serialCharWaiting(); }
    int serialReadChar() override { return line_->serialReadChar(); }
    void serialSendString(std::string_view text) override { line_->serialSendString(text); }
    void serialFlush() override { line_->serialFlush(); }
    int serialCarrierLost() override { return line_->serialCarrierLost(); }

    bool carrierLostEvent() const override {
        return line_->carrierLostEvent() || (!opened_ && requestPending());
    }
    void clearCarrierLostEvent() override {
        line_->clearCarrierLostEvent();
        if (opened_) return;
        const sigset_t set = terminationRequests();
        const timespec now{};
        while (sigtimedwait(&set, nullptr, &now) > 0) {
        }
    }
    bool onStandardIo() const override { return line_->onStandardIo(); }
    DeviceAttempt lastDeviceAttempt() const override { return line_->lastDeviceAttempt(); }
    void useDescriptor(int fd, bool telnet) override { line_->useDescriptor(fd, telnet); }

    bool hasBufferedInput() override { return line_->hasBufferedInput(); }
    int pollDescriptor() const override { return opened_ ? line_->pollDescriptor() : requests_; }

private:
    static bool requestPending() {
        sigset_t pending;
        if (sigpending(&pending) != 0) return false;
        return sigismember(&pending, SIGHUP) == 1 || sigismember(&pending, SIGTERM) == 1;
    }

    std::unique_ptr<wb::Link> line_;
    bool opened_ = false;
    int requests_ = -1;
};

constexpr const char* kUsage =
    "Usage: wishboard CONFIG [LOCAL] [/FD] [/UTF8] [/IRQ]\n"
    "       wishboard --help | --version\n"
    "\n"
    "A BBS door with a shared list of file requests. The BBS runs it in the\n"
    "door's directory, once for each caller, with the door's configuration\n"
    "file as the first word.\n"
    "\n"
    "  CONFIG   the configuration file: line 1 the drop file, then the BBS's\n"
    "           name, the sysop's first and last names and the request book's\n"
    "           19 lines\n"
    "  LOCAL    a local test call for the sysop, in the terminal it runs in\n"
    "  /FD      the caller is on standard input and output (a BBS's pty)\n"
    "  /UTF8    the caller's terminal speaks UTF-8 (as WISHBOARD_CHARSET=utf8)\n"
    "  /IRQ     a UART's interrupt line, as /5 or /%IRQ%; no effect on Linux\n"
    "  --help   this text;  --version  the version\n"
    "\n"
    "Failures are logged in PORVAN.ERR in the door's directory.\n"
    "The manual: man wishboard; the set-up guides for each BBS are in\n"
    "/usr/share/doc/wishboard/docs (docs/ in the source).\n";

// --help or --version as the only argument: the text on standard output
// and no file touched. Anything else is a call.
bool answeredByItself(int argc, char** argv) {
    if (argc != 2) return false;
    const std::string_view word = argv[1];
    if (word == "--help") {
        std::fputs(kUsage, stdout);
    } else if (word == "--version") {
        std::fputs("wishboard " WISHBOARD_VERSION "\n", stdout);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (answeredByItself(argc, argv)) return 0;
    // A write past a file-size limit the BBS set fails with EFBIG, which the
    // file steps report, instead of killing the door halfway through a
    // rewrite.
    signal(SIGXFSZ, SIG_IGN);
    // Before anything else, so that no handler of the terminal library ever
    // takes them and a request during start-up waits for the door.
    const sigset_t requests = terminationRequests();
    sigprocmask(SIG_BLOCK, &requests, nullptr);
    try {
        wb::RealPlatform real(argc, argv);
        const wb::Platform& platform = real.platform();
        WatchedLink link(wb::makeSerialLink(
            platform.env, wb::callerCharsetFor(platform.env, platform.commandLine)));
        return wb::runRequestBook(real.platform(), link).exitCode;
    } catch (const wb::ProgramEnded& ended) {
        return ended.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wishboard: %s\n", e.what());
        return 0;
    }
    return 0;
}

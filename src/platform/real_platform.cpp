#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal_internal.h"

namespace wb {
namespace {

std::string joinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// Both descriptors are the same terminal device.
bool sameTerminal(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return isatty(a) != 0 && isatty(b) != 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct RealPlatform::Impl {
    Impl(RealPlatform& owner, int argc, char** argv, std::unique_ptr<ConfinementCalls> kernel)
        : env(makeRealEnvironment()),
          clock(makeRealClock(*env)),
          files(makeRealFileSystem(*env)),
          keyboard(steadyMs),
          speaker(console),
          shell(*env),
          calls(std::move(kernel)),
          platform{.clock = *clock,
                   .files = *files,
                   .env = *env,
                   .console = console,
                   .keyboard = keyboard,
                   .speaker = speaker,
                   .shell = shell,
                   .dosMajorVersion = 7,
                   .commandLine = joinArguments(argc, argv),
                   .chooseConsoleTerminal = [&owner](bool localCall, bool linkOnStdio) {
                       owner.attachConsoleTerminal(localCall, linkOnStdio);
                   },
                   .confine = [&owner](const ConfinementRequest& request) {
                       return owner.confine(request);
                   }} {
        // Without a terminal nobody sees the caller's output on the page,
        // and the sysop keys that save it come only from that terminal.
        console.keepDeviceWritesUnattached(false);
    }
    ~Impl() { detach(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Gives the terminal back (ncurses ends, modes restored) and keeps the
    // model in memory only.
    void detach() {
        console.setRenderer(nullptr);
        keyboard.attach(-1);
        shell.attach(SysopTerminal{});
        renderer.reset();
        if (ownedFd >= 0) close(ownedFd);
        ownedFd = -1;
    }

    std::unique_ptr<Environment> env;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<FileSystem> files;
    LocalConsole console;
    TerminalKeyboard keyboard;
    TerminalSpeaker speaker;
    TerminalShell shell;
    std::unique_ptr<ConfinementCalls> calls;
    std::unique_ptr<CursesRenderer> renderer;
    int ownedFd = -1;  // a terminal the door opened itself
    Platform platform;
};

RealPlatform::RealPlatform(int argc, char** argv, std::unique_ptr<ConfinementCalls> calls)
    : impl_(std::make_unique<Impl>(*this, argc, argv, std::move(calls))) {}

RealPlatform::~RealPlatform() = default;

Platform& RealPlatform::platform() { return impl_->platform; }

std::vector<std::string> RealPlatform::confine(const ConfinementRequest& request) {
    Impl& p = *impl_;
    if (request.keepShell) p.shell.keepOutsideConfinement();
    // The sysop's terminal stays writable for a renderer that opens it again.
    ConfinementRequest withTerminal = request;
    const std::string named = p.env->get("WISHBOARD_CONSOLE").value_or("");
    if (!named.empty() && named != "none") {
        withTerminal.writableFiles.push_back(named);
    } else if (isatty(0) != 0) {
        if (const char* path = ttyname(0)) withTerminal.writableFiles.emplace_back(path);
    }
    return confineProcess(*p.calls, withTerminal);
}

void RealPlatform::attachConsoleTerminal(bool localCall, bool linkOnStdio) {
    Impl& p = *impl_;
    p.detach();
    int inFd = -1;
    int outFd = -1;
    const std::string named = p.env->get("WISHBOARD_CONSOLE").value_or("");
    if (named == "none") return;
    if (!named.empty()) {
        const int fd = ::open(named.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        if (isatty(fd) == 0) {
            // Never draw escape sequences into a file or a pipe.
            close(fd);
            return;
        }
        p.ownedFd = fd;
        inFd = outFd = fd;
    } else if (isatty(0) != 0 && (localCall || !linkOnStdio)) {
        inFd = 0;
        outFd = 1;
        if (!sameTerminal(0, 1)) {
            // Standard output goes elsewhere (a log, a pipe): draw on the
            // terminal the keys come from.
            const char* path = ttyname(0);
            const int fd = path == nullptr ? -1 : ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return;
            p.ownedFd = fd;
            outFd = fd;
        }
    } else {
        return;
    }
    // A terminal of its own may be of another type than the one the door
    // was started in (which, in a remote call, may be the caller's).
    std::string type = p.env->get("TERM").value_or("");
    if (!named.empty()) {
        if (auto own = p.env->get("WISHBOARD_CONSOLE_TERM"); own && !own->empty()) type = *own;
    }
    p.renderer = CursesRenderer::open(inFd, outFd, type);
    if (p.renderer == nullptr) {
        p.detach();
        return;
    }
    p.keyboard.attach(inFd);
    p.shell.attach(SysopTerminal{inFd, outFd, p.renderer.get()});
    p.console.setRenderer(p.renderer.get());
}

}  // namespace wb

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/terminal_internal.h"

namespace wb {
namespace {

// Dispositions the door changes for itself (the link takes hang-up and
// termination, a broken pipe and a file-size limit are ignored) that a shell
// must not inherit.
constexpr std::array<int, 8> kChildDefaultSignals = {SIGHUP,  SIGTERM, SIGPIPE, SIGINT,
                                                     SIGQUIT, SIGCHLD, SIGTSTP, SIGXFSZ};

// The sysop's terminal may still have the shell's process group in the
// foreground; the door takes it back so its own output is not stopped.
void reclaimForeground(int fd) {
    const pid_t group = getpgrp();
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground < 0 || foreground == group) return;
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &old);
    tcsetpgrp(fd, group);
    sigaction(SIGTTOU, &old, nullptr);
}

// Forks the shell on the sysop's terminal and waits for it to end; the
// terminal's foreground is taken back afterwards.
void runShellProcess(const SysopTerminal& terminal, const std::string& shell) {
    const std::string::size_type slash = shell.rfind('/');
    const std::string name = slash == std::string::npos ? shell : shell.substr(slash + 1);
    char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
    char* const fallbackArgv[] = {const_cast<char*>("sh"), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig : kChildDefaultSignals) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(terminal.inFd, 0) < 0 || dup2(terminal.outFd, 1) < 0 ||
            dup2(terminal.outFd, 2) < 0) {
            _exit(127);
        }
        // The caller's link and the door's files are none of the shell's business.
        close_range(3, ~0U, 0);
        execv(shell.c_str(), argv);
        execv("/bin/sh", fallbackArgv);
        _exit(127);
    }
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reclaimForeground(terminal.inFd);
    }
}

// Closes every descriptor from 3 up but those kept.
void closeAllBut(std::vector<int> kept) {
    std::sort(kept.begin(), kept.end());
    unsigned from = 3;
    for (int fd : kept) {
        if (fd < static_cast<int>(from)) continue;
        if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0U, 0);
}

// The helper's whole life: one shell for each byte from the door, one byte
// back when it has ended, until the door's end of the socket closes.
[[noreturn]] void helperLoop(const SysopTerminal& terminal, const std::string& shell, int fd) {
    closeAllBut({terminal.inFd, terminal.outFd, fd});
    // A Ctrl-C or Ctrl-\ on the sysop's terminal is the shell's, never the end of the helper.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGQUIT, &ignore, nullptr);
    for (;;) {
        char request = 0;
        const ssize_t n = read(fd, &request, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);
        runShellProcess(terminal, shell);
        if (send(fd, &request, 1, MSG_NOSIGNAL) != 1) _exit(0);
    }
}


}  // namespace

void TerminalSpeaker::beep() {
    if (console_.hasTerminal()) console_.bell();
}

std::string TerminalShell::shellPath() const {
    std::string shell = env_.get("SHELL").value_or("");
    return shell.empty() ? "/bin/sh" : shell;
}

void TerminalShell::runShell() {
    if (terminal_.inFd < 0 || terminal_.outFd < 0) return;
    // As system(3) does: a Ctrl-C or Ctrl-\ typed in the shell is the
    // shell's, not the door's.
    struct sigaction ignore {};
    struct sigaction oldInt {};
    struct sigaction oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    if (terminal_.renderer != nullptr) terminal_.renderer->suspend();
    // Once the door is confined it runs no program itself: a helper that is
    // gone leaves the sysop without a shell.
    if (helper_ != nullptr) {
        helper_->run();
    } else {
        runShellProcess(terminal_, shellPath());
    }
    if (terminal_.renderer != nullptr) terminal_.renderer->resume();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
}

void TerminalShell::keepOutsideConfinement() {
    if (terminal_.inFd < 0 || terminal_.outFd < 0 || helper_ != nullptr) return;
    helper_ = ShellHelper::start(terminal_, shellPath());
}

std::unique_ptr<ShellHelper> ShellHelper::start(const SysopTerminal& terminal, std::string shell) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        helperLoop(terminal, shell, ends[1]);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<ShellHelper>(new ShellHelper(pid, ends[0]));
}

ShellHelper::~ShellHelper() {
    close(fd_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool ShellHelper::run() {
    const char request = 'S';
    if (send(fd_, &request, 1, MSG_NOSIGNAL) != 1) return false;
    for (;;) {
        char answer = 0;
        const ssize_t n = read(fd_, &answer, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

}  // namespace wb

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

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

}  // namespace

void TerminalSpeaker::beep() {
    if (console_.hasTerminal()) console_.bell();
}

void TerminalShell::runShell() {
    if (terminal_.inFd < 0 || terminal_.outFd < 0) return;
    std::string shell = env_.get("SHELL").value_or("");
    if (shell.empty()) shell = "/bin/sh";
    const std::string::size_type slash = shell.rfind('/');
    const std::string name = slash == std::string::npos ? shell : shell.substr(slash + 1);
    char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
    char* const fallbackArgv[] = {const_cast<char*>("sh"), nullptr};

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
        if (dup2(terminal_.inFd, 0) < 0 || dup2(terminal_.outFd, 1) < 0 ||
            dup2(terminal_.outFd, 2) < 0) {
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
        reclaimForeground(terminal_.inFd);
    }
    if (terminal_.renderer != nullptr) terminal_.renderer->resume();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
}

}  // namespace wb

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "serial/serial.h"

namespace wb {

namespace {

sigset_t hangupSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

HangupSignals::HangupSignals(AtEnd atEnd) : atEnd_(atEnd) {
    const sigset_t set = hangupSet();
    if (sigprocmask(SIG_BLOCK, &set, &oldMask_) != 0) {
        error_ = errno;
        return;
    }
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) error_ = errno;
}

HangupSignals::~HangupSignals() {
    // Signals still pending would end the process the moment they are
    // unblocked; the door has already dealt with the call by now.
    if (fd_ >= 0) {
        take();
        close(fd_);
    }
    if (atEnd_ == AtEnd::Unblock) sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

bool HangupSignals::pending() const {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGHUP) == 1 || sigismember(&pending, SIGTERM) == 1;
}

bool HangupSignals::take() {
    // Read only what is there: the signals stay blocked until the signalfd
    // takes them, so a request not yet read shows as pending.
    if (fd_ < 0 || !pending()) return false;
    bool any = false;
    signalfd_siginfo info;
    for (;;) {
        ssize_t n = read(fd_, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return any;
    }
}

}  // namespace wb

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "serial/serial_internal.h"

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

HangupSignals::HangupSignals() {
    sigset_t set = hangupSet();
    if (sigprocmask(SIG_BLOCK, &set, &oldMask_) != 0)
        throw RunTimeError(errorNumberForErrno(errno));
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        int err = errno;
        sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
        throw RunTimeError(errorNumberForErrno(err));
    }
}

HangupSignals::~HangupSignals() {
    // Signals still pending would end the process the moment they are
    // unblocked; the door has already dealt with the call by now.
    take();
    close(fd_);
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

bool HangupSignals::take() {
    // Read only what is there: the signals stay blocked until the signalfd
    // takes them, so a request not yet read shows as pending.
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    if (sigismember(&pending, SIGHUP) != 1 && sigismember(&pending, SIGTERM) != 1) return false;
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

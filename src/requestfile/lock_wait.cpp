// The one wait for the request file's lock, for the door's nodes and the
// sysop's program alike.
#include <algorithm>
#include <cerrno>

#include "requestfile/requestfile.h"

namespace wb {

namespace {

// How long a step waits for another holder before it gives up, and the
// pauses between two tries: short at first, as a rewrite takes
// milliseconds, then a few tries a second.
constexpr int64_t kLockWaitMs = 30'000;
constexpr int64_t kFirstLockRetryMs = 10;
constexpr int64_t kLockRetryMs = 200;

std::unique_ptr<FileLock> tryLock(FileSystem& files, const std::string& lockPath) {
    try {
        return files.tryLockExclusive(lockPath);
    } catch (const RunTimeError& e) {
        throw RequestFileError(RequestFileError::Step::Lock, "locking " + lockPath, e.number,
                               e.systemError);
    }
}

}  // namespace

std::unique_ptr<FileLock> waitForLock(FileSystem& files, const std::string& lockPath,
                                      const LockWait& wait) {
    if (auto lock = tryLock(files, lockPath)) return lock;
    const int64_t deadline = wait.clock.monotonicMs() + kLockWaitMs;
    int64_t pause = kFirstLockRetryMs;
    for (;;) {
        if (!wait.pause(0)) return nullptr;
        const int64_t now = wait.clock.monotonicMs();
        if (now >= deadline) {
            throw RequestFileError(RequestFileError::Step::Lock, wait.heldTooLong,
                                   errorNumberForErrno(EWOULDBLOCK));
        }
        const int64_t waitMs = std::min(pause, deadline - now);
        pause = std::min(pause * 2, kLockRetryMs);
        if (!wait.pause(waitMs)) return nullptr;
        if (auto lock = tryLock(files, lockPath)) return lock;
    }
}

}  // namespace wb

// Walks a fault through every file operation of a flow: a first run records
// the operations the flow makes, then each run fails one of them (once, or
// from then on) with a chosen errno. Also the checks every such run shares:
// which files a directory holds and whether a lock file is free.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace wb::test {

inline const char* fileOpName(FileOp op) {
    switch (op) {
        case FileOp::Open: return "open";
        case FileOp::Read: return "read";
        case FileOp::Write: return "write";
        case FileOp::Sync: return "sync";
        case FileOp::Rename: return "rename";
        case FileOp::Remove: return "remove";
        case FileOp::Lock: return "lock";
        case FileOp::Stat: return "stat";
        case FileOp::ReadDir: return "readdir";
    }
    return "?";
}

inline const char* errnoName(int err) {
    switch (err) {
        case ENOSPC: return "ENOSPC";
        case EIO: return "EIO";
        case EFBIG: return "EFBIG";
        case EACCES: return "EACCES";
        default: return "errno";
    }
}

// The errnos a full or failing disk gives, and a refused access.
inline constexpr int kDiskFaults[] = {ENOSPC, EIO, EFBIG, EACCES};

struct FileCall {
    FileOp op;
    std::string path;
};

// Records every operation and fails the chosen one: failAt < 0 fails none.
class FaultPlan {
public:
    FaultPlan() = default;
    FaultPlan(int failAt, int err, bool fromThenOn)
        : failAt_(failAt), err_(err), fromThenOn_(fromThenOn) {}

    FaultHook hook() {
        return [this](FileOp op, const std::string& path) {
            const int index = static_cast<int>(calls_.size());
            calls_.push_back({op, path});
            const bool fail =
                failAt_ >= 0 && (index == failAt_ || (fromThenOn_ && index > failAt_));
            if (fail) ++failures_;
            return fail ? err_ : 0;
        };
    }
    const std::vector<FileCall>& calls() const { return calls_; }
    int failures() const { return failures_; }

    // "3 write WishBrd.New (ENOSPC, from then on)"
    static std::string describe(const std::vector<FileCall>& calls, int index, int err,
                                bool fromThenOn) {
        std::string text = std::to_string(index) + " ";
        if (index >= 0 && static_cast<size_t>(index) < calls.size()) {
            text += fileOpName(calls[static_cast<size_t>(index)].op);
            text += " " + calls[static_cast<size_t>(index)].path;
        }
        text += std::string(" (") + errnoName(err) + (fromThenOn ? ", from then on)" : ", once)");
        return text;
    }

private:
    int failAt_ = -1;
    int err_ = 0;
    bool fromThenOn_ = false;
    int failures_ = 0;
    std::vector<FileCall> calls_;
};

// Walks of hundreds of faulted runs flush a file to disk in each: on a
// memory file system (when the machine has one) that costs nothing, and
// the walk tests what the program does, not what the disk keeps.
inline void useMemoryDiskForTemporaryFiles() {
    if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

// The names of the files in a directory, sorted.
inline std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// True when nobody holds the lock file (or there is none): an exclusive
// lock on a fresh descriptor is granted at once.
inline bool lockIsFree(const std::string& lockPath) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace wb::test

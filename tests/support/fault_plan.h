// Walks a fault through every file operation of a flow: a first run records
// the operations the flow makes, then each run fails one of them (once, or
// from then on) with a chosen errno. Also the checks every such run shares:
// which files a directory holds and whether a lock file is free; and real
// full disks: a child process with a small tmpfs of its own.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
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
        case FileOp::CopyRange: return "copy range";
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

// Builds with AddressSanitizer walk the longest proofs thinned out: there
// they look for memory errors, and every process they fork costs many
// times more; the normal build walks every point.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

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

// Runs body in a child process; what it returns is its list of problems
// (empty when all went well). Exit 77 means "not possible here".
struct ChildResult {
    bool skipped = false;
    std::string problems;
};

inline ChildResult inChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {false, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string problems;
        int code = 0;
        try {
            problems = body();
        } catch (const std::exception& e) {
            problems = std::string("exception: ") + e.what();
        } catch (int skip) {
            code = skip;
        }
        if (!problems.empty()) code = 1;
        ssize_t ignored = ::write(pipeFds[1], problems.data(), problems.size());
        (void)ignored;
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    std::string problems;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        problems.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return {true, problems};
    if (!WIFEXITED(status)) problems += " (child ended by signal " +
                                        std::to_string(WTERMSIG(status)) + ")";
    else if (WEXITSTATUS(status) != 0 && problems.empty())
        problems = "child failed";
    return {false, problems};
}


// Runs body in a child (as inChild) with a tmpfs of the given size mounted
// in a mount namespace of the child's own and TMPDIR pointing at it; body
// gets the mount point. Skipped (77) where a test may not mount one.
inline ChildResult onASmallTmpfs(const char* size,
                                 const std::function<std::string(const std::string&)>& body) {
    return inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) throw 77;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) throw 77;
        char pattern[] = "/tmp/wb-tmpfs-XXXXXX";
        if (!::mkdtemp(pattern)) return std::string("mkdtemp failed");
        const std::string mountPoint = pattern;
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            ::rmdir(mountPoint.c_str());
            throw 77;
        }
        ::setenv("TMPDIR", mountPoint.c_str(), 1);
        std::string problems = body(mountPoint);
        ::umount2(mountPoint.c_str(), MNT_DETACH);
        ::rmdir(mountPoint.c_str());
        return problems;
    });
}

// Fills a file system: a file grown until the disk refuses more.
inline void fillUp(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
}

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

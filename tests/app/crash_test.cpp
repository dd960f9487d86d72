// A run of the program killed (SIGKILL) in the middle of a rewrite of the
// request file: before and after each step of every rewrite, for files of
// 0, 1 and 10,000 entries, and at random moments of rewrites that follow
// one another without end. Whatever the moment, WishBrd.Lst is there,
// reads as a request file and is the old or the new version; every rewrite
// that had finished is in it; the next writer gets the lock at once, and a
// WishBrd.New left behind is never taken for data.
//
// The steps are taken twice: as the file layer's own steps (its fault
// seam), and as the system calls the rewrite makes, each killed at its
// entry and at its return through ptrace: flock, the reads, the open of
// WishBrd.New, each write, fsync, close, rename, the directory's fsync.
//
// WB_CRASH_KILLS sets the number of random kills (default 200; 1000 for the
// figure in tests/README.md), WB_CRASH_SEED the seed (default 1).
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "book_rig.h"
#include "node_book.h"
#include "support/fault_plan.h"

namespace wb::book::test {
namespace {

using Lines = std::vector<std::string>;
using wb::test::FaultPlan;
using wb::test::FileCall;

const char* kOwner = "KILLTEST";

enum class Rewrite { Append, RemoveAll, RemoveOne, RemoveNotices, Fill };
constexpr Rewrite kRewrites[] = {Rewrite::Append, Rewrite::RemoveAll, Rewrite::RemoveOne,
                                 Rewrite::RemoveNotices, Rewrite::Fill};

const char* nameOf(Rewrite r) {
    switch (r) {
        case Rewrite::Append: return "adding";
        case Rewrite::RemoveAll: return "removing all";
        case Rewrite::RemoveOne: return "removing one";
        case Rewrite::RemoveNotices: return "removing the notices shown";
        case Rewrite::Fill: return "filling the first entry";
    }
    return "?";
}

// A file with a sysop section and n entries, every third the caller's.
Lines bookOf(int n) {
    Lines lines = {"[SYSOP]", "Double credit"};
    for (int i = 0; i < n; ++i) {
        lines.push_back(i % 3 == 0 ? std::string("[") + kOwner + "]" : "[OTHER]");
        lines.push_back("request " + std::to_string(i));
    }
    lines.push_back(kEndMarker);
    return lines;
}

// The file a rewrite starts from: for the rewrites of notices, with the
// caller's notices and another's after the end marker, among notes.
Lines bookFor(Rewrite r, int n) {
    Lines lines = bookOf(n);
    if (r != Rewrite::RemoveNotices && r != Rewrite::Fill) return lines;
    const std::string owner = std::string("[") + kOwner + "]";
    lines.insert(lines.end(), {"a note",                                  //
                               "[FILLED 01-01-2027]", owner, "earlier", "n",  //
                               "[FILLED 01-02-2027]", "[OTHER]", "other's", "",  //
                               "[FILLED 01-02-2027]", owner, "later", ""});
    return lines;
}

void runRewrite(RequestBook& book, Rewrite r) {
    switch (r) {
        case Rewrite::Append:
            appendEntry(book, lockRequestFile(book).lock, "the new one");
            break;
        case Rewrite::RemoveAll:
            removeAllEntries(book, lockRequestFile(book).lock, std::string("[") + kOwner + "]");
            break;
        case Rewrite::RemoveOne:
            removeOneEntry(book, lockRequestFile(book).lock, std::string("[") + kOwner + "]",
                           ChosenRequest{"request 0", 0});
            break;
        case Rewrite::RemoveNotices:
            removeCallerNotices(book, lockRequestFile(book).lock, findCallerNotices(book));
            break;
        case Rewrite::Fill: {
            ListVersion seen;  // the first entry, as the sysop's list showed it
            seen.add(kOwner, "request 0");
            fillNumberedEntries(RequestFilePlace{book.door.platform.files, "", {}}, {1},
                                seen.text(), 1, "01-03-2027", "done");
            break;
        }
    }
}

// Entries and notices together: the first entry is on the list or its
// notice after the end marker, never both and never neither.
bool filledTogether(const std::string& bytes) {
    const ParsedBook book = parseBook(bytes);
    const bool entry = !book.entries.empty() && book.entries.front().second == "request 0";
    const std::vector<std::string> notice = {"[FILLED 01-03-2027]", std::string("[") + kOwner + "]",
                                             "request 0", "done"};
    const bool filed = std::search(book.afterEnd.begin(), book.afterEnd.end(), notice.begin(),
                                   notice.end()) != book.afterEnd.end();
    return entry != filed;
}

void layOut(const TempDir& dir, const std::string& bytes) {
    std::filesystem::remove(dir.pathOf(kRequestTempName));
    FILE* f = std::fopen(dir.pathOf(kRequestFileName).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// The steps to kill before: each in a short rewrite; in a long one the
// first and last of each run of the same operation, and every 2000th.
std::vector<int> killPoints(const std::vector<FileCall>& calls) {
    std::vector<int> points;
    const int n = static_cast<int>(calls.size());
    for (int i = 0; i < n; ++i) {
        auto same = [&](int j) {
            return j >= 0 && j < n && calls[size_t(j)].op == calls[size_t(i)].op &&
                   calls[size_t(j)].path == calls[size_t(i)].path;
        };
        if (n <= 300 || !same(i - 1) || !same(i + 1) || i % 2000 == 0) points.push_back(i);
    }
    points.push_back(n);  // after the rewrite has returned
    return points;
}

// After a kill: the next run takes the lock at once and its rewrite works,
// leaving no WishBrd.New.
void nextRunWorks(const TempDir& dir, const std::string& bytes) {
    EXPECT_TRUE(wb::test::lockIsFree(dir.pathOf(kRequestLockName)));
    Child next(dir.path(), [](int fd) {
        NodeBook node("NEXT");
        try {
            appendEntry(node.book, lockRequestFile(node.book).lock, "after");
        } catch (const std::exception& e) {
            report(fd, e.what());
            return 1;
        }
        return 0;
    });
    EXPECT_TRUE(next.exitedWith(0)) << next.reported();
    std::string expected = bytes;
    const size_t marker =
        expected.starts_with("[END]\r\n") ? 0 : expected.find("\r\n[END]\r\n") + 2;
    expected.insert(marker, dosLines({"[NEXT]", "after"}));
    EXPECT_EQ(readBytes(dir.pathOf(kRequestFileName)), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.pathOf(kRequestTempName)));
}

TEST(Crash, AKillBeforeAndAfterEachStepOfEveryRewrite) {
    wb::test::useMemoryDiskForTemporaryFiles();
    int kills = 0;
    for (int size : {0, 1, 10'000}) {
        for (Rewrite r : kRewrites) {
            const std::string oldBytes = dosLines(bookFor(r, size));
            SCOPED_TRACE(std::string(nameOf(r)) + ", " + std::to_string(size) + " entries");
            TempDir dir;
            // The steps of the rewrite, and the version it writes.
            layOut(dir, oldBytes);
            std::vector<FileCall> calls;
            {
                Child record(dir.path(), [r](int fd) {
                    NodeBook node(kOwner);
                    FaultPlan plan;
                    node.files->setFaultHook(plan.hook());
                    runRewrite(node.book, r);
                    std::string text;
                    for (const FileCall& c : plan.calls())
                        text += std::to_string(int(c.op)) + " " + c.path + "\n";
                    report(fd, text);
                    return 0;
                });
                ASSERT_TRUE(record.exitedWith(0));
                const std::string& text = record.reported();
                for (size_t at = 0; at < text.size();) {
                    size_t end = text.find('\n', at);
                    const std::string line = text.substr(at, end - at);
                    const size_t blank = line.find(' ');
                    calls.push_back({FileOp(std::stoi(line.substr(0, blank))), line.substr(blank + 1)});
                    at = end + 1;
                }
            }
            // (Removing from a file without entries writes the same bytes anew.)
            const std::string newBytes = readBytes(dir.pathOf(kRequestFileName));
            ASSERT_TRUE(parseBook(newBytes).ok) << newBytes;
            int renamedAt = -1;
            for (size_t i = 0; i < calls.size(); ++i) {
                if (calls[i].op == FileOp::Rename && calls[i].path.ends_with(kRequestFileName))
                    renamedAt = int(i);
            }
            // A removal that finds nothing to remove writes nothing.
            if (renamedAt < 0) {
                ASSERT_EQ(newBytes, oldBytes);
                renamedAt = int(calls.size());
            }

            const auto t0 = std::chrono::steady_clock::now();
            const auto points = killPoints(calls);
            for (int point : points) {
                SCOPED_TRACE("killed before step " + std::to_string(point) +
                             (point < int(calls.size())
                                  ? std::string(" ") + wb::test::fileOpName(calls[size_t(point)].op) +
                                        " " + calls[size_t(point)].path
                                  : std::string(" (after the rewrite)")));
                layOut(dir, oldBytes);
                Child run(dir.path(), [r, point](int) {
                    NodeBook node(kOwner);
                    int seen = 0;
                    node.files->setFaultHook([&](FileOp, const std::string&) {
                        if (seen++ == point) ::raise(SIGKILL);
                        return 0;
                    });
                    runRewrite(node.book, r);
                    ::raise(SIGKILL);
                    return 0;
                });
                ASSERT_TRUE(run.killedBy(SIGKILL));
                ++kills;
                const std::string bytes = readBytes(dir.pathOf(kRequestFileName));
                // Killed before the rename: the old version; after it: the new.
                EXPECT_EQ(bytes, point <= renamedAt ? oldBytes : newBytes);
                EXPECT_TRUE(parseBook(bytes).ok);
                EXPECT_TRUE(r != Rewrite::Fill || size == 0 || filledTogether(bytes));
                nextRunWorks(dir, bytes);
                if (::testing::Test::HasFailure()) return;
            }
            std::printf("[ figures  ] %s, %d entries: %zu steps, %zu kills, %lld ms\n", nameOf(r),
                        size, calls.size(), points.size(),
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - t0)
                                                   .count()));
        }
    }
    std::printf("[ figures  ] %d kills at chosen steps\n", kills);
}

std::string syscallName(uint64_t nr) {
    switch (long(nr)) {
        case SYS_openat: return "openat";
        case SYS_read: return "read";
        case SYS_pread64: return "pread64";
        case SYS_write: return "write";
        case SYS_fsync: return "fsync";
        case SYS_fdatasync: return "fdatasync";
        case SYS_close: return "close";
        case SYS_flock: return "flock";
        case SYS_fcntl: return "fcntl";
        case SYS_lseek: return "lseek";
        case SYS_newfstatat: return "newfstatat";
        case SYS_renameat: return "renameat";
        case SYS_renameat2: return "renameat2";
        case SYS_unlinkat: return "unlinkat";
        case SYS_getdents64: return "getdents64";
        case SYS_fchmod: return "fchmod";
        case SYS_fchown: return "fchown";
#ifdef SYS_rename
        case SYS_rename: return "rename";
#endif
#ifdef SYS_fstat
        case SYS_fstat: return "fstat";
#endif
#ifdef SYS_open
        case SYS_open: return "open";
#endif
#ifdef SYS_unlink
        case SYS_unlink: return "unlink";
#endif
    }
    return "syscall " + std::to_string(nr);
}

// The heap's calls come and go with what the parent had allocated before
// the fork; they touch no file and are not counted.
bool isMemoryCall(uint64_t nr) {
    switch (long(nr)) {
        case SYS_brk:
        case SYS_mmap:
        case SYS_munmap:
        case SYS_mremap:
        case SYS_madvise:
        case SYS_mprotect: return true;
    }
    return false;
}

bool isRename(uint64_t nr) {
#ifdef SYS_rename
    if (long(nr) == SYS_rename) return true;
#endif
    return long(nr) == SYS_renameat || long(nr) == SYS_renameat2;
}

// The rewrite in a child traced with ptrace. Its system calls between two
// getppid() marks (the start and the end of the rewrite) are counted; the
// child is killed at the entry of call killAt/2 (even killAt: before it
// runs) or at its return (odd: after it). killAt < 0 records the calls.
struct TracedRun {
    bool traced = false;  // false: ptrace is not allowed here
    bool killed = false;
    std::vector<uint64_t> calls;
};

TracedRun traceRewrite(const TempDir& dir, Rewrite r, long killAt) {
    TracedRun run;
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(99);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(77);
        ::raise(SIGSTOP);
        int code = 0;
        {
            NodeBook node(kOwner);
            ::syscall(SYS_getppid);
            try {
                runRewrite(node.book, r);
            } catch (...) {
                code = 3;
            }
            ::syscall(SYS_getppid);
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return run;  // PTRACE_TRACEME refused: exit 77
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
    run.traced = true;
    int marks = 0;
    uint64_t lastNr = 0;
    int deliver = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long(deliver)));
        deliver = 0;
        if (::waitpid(pid, &status, 0) < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
        const bool entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
        if (entry) lastNr = info.entry.nr;
        if (long(lastNr) == SYS_getppid) {
            if (entry) ++marks;
            continue;
        }
        if (marks != 1 || isMemoryCall(lastNr)) continue;
        if (entry) run.calls.push_back(lastNr);
        const long point = 2 * long(run.calls.size() - 1) + (entry ? 0 : 1);
        if (point == killAt) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            return run;
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return run;
}

TEST(Crash, AKillBeforeAndAfterEachSystemCallOfEveryRewrite) {
    wb::test::useMemoryDiskForTemporaryFiles();
    int kills = 0;
    for (int size : {0, 1, 10'000}) {
        for (Rewrite r : kRewrites) {
            const std::string oldBytes = dosLines(bookFor(r, size));
            SCOPED_TRACE(std::string(nameOf(r)) + ", " + std::to_string(size) + " entries");
            TempDir dir;
            // Recorded on the second run, as every killed run finds the
            // directory: with the lock file the first run made.
            layOut(dir, oldBytes);
            if (!traceRewrite(dir, r, -1).traced) GTEST_SKIP() << "ptrace is not allowed here";
            layOut(dir, oldBytes);
            const TracedRun record = traceRewrite(dir, r, -1);
            const std::string newBytes = readBytes(dir.pathOf(kRequestFileName));
            ASSERT_TRUE(parseBook(newBytes).ok) << newBytes;
            // Points up to this one (the rename's entry) leave the old file.
            long renamedAt = -1;
            std::string steps;
            for (size_t i = 0; i < record.calls.size(); ++i) {
                if (isRename(record.calls[i])) renamedAt = 2 * long(i);
                steps += (i ? " " : "") + syscallName(record.calls[i]);
            }
            if (renamedAt < 0) {
                ASSERT_EQ(newBytes, oldBytes);  // a removal with nothing to remove
                renamedAt = 2 * long(record.calls.size());
            } else {
                // The new version is on the disk before it takes the name,
                // and the directory holding the name after.
                const auto isSync = [](uint64_t nr) {
                    return long(nr) == SYS_fsync || long(nr) == SYS_fdatasync;
                };
                const auto renameCall = record.calls.begin() + renamedAt / 2;
                EXPECT_TRUE(std::any_of(record.calls.begin(), renameCall, isSync)) << steps;
                EXPECT_TRUE(std::any_of(renameCall + 1, record.calls.end(), isSync)) << steps;
            }
            ASSERT_FALSE(record.calls.empty());
            const auto t0 = std::chrono::steady_clock::now();
            long tried = 0;
            for (long point = 0; point < 2 * long(record.calls.size()); ++point) {
                const uint64_t nr = record.calls[size_t(point / 2)];
                // Thinned in a sanitizer build: every fourth, and both
                // sides of the rename.
                if (wb::test::kSanitizerBuild && point % 4 != 0 && point / 2 != renamedAt / 2)
                    continue;
                ++tried;
                SCOPED_TRACE(std::string("killed ") + (point % 2 ? "after " : "before ") +
                             "system call " + std::to_string(point / 2) + " (" + syscallName(nr) +
                             ") of: " + steps);
                layOut(dir, oldBytes);
                const TracedRun run = traceRewrite(dir, r, point);
                ASSERT_TRUE(run.killed);
                // The same calls up to the kill: the point is the one recorded.
                ASSERT_EQ(run.calls.back(), nr);
                ++kills;
                const std::string bytes = readBytes(dir.pathOf(kRequestFileName));
                EXPECT_EQ(bytes, point <= renamedAt ? oldBytes : newBytes);
                EXPECT_TRUE(r != Rewrite::Fill || size == 0 || filledTogether(bytes));
                nextRunWorks(dir, bytes);
                if (::testing::Test::HasFailure()) return;
            }
            std::printf("[ figures  ] %s, %d entries: %zu system calls (%s), %ld kills, %lld ms\n",
                        nameOf(r), size, record.calls.size(), steps.c_str(), tried,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - t0)
                                                   .count()));
        }
    }
    std::printf("[ figures  ] %d kills at system calls\n", kills);
}

// The caller's entries after the first n operations of the endless run:
// operation i (from 1) adds "r<i>", except every third, which removes the
// entry added two operations before.
std::vector<std::string> ownEntriesAfter(int n) {
    std::vector<std::string> own;
    for (int i = 1; i <= n; ++i) {
        if (i % 3 == 0) {
            std::erase(own, "r" + std::to_string(i - 2));
        } else {
            own.push_back("r" + std::to_string(i));
        }
    }
    return own;
}

int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

TEST(Crash, KillsAtRandomMomentsOfEndlessRewrites) {
    wb::test::useMemoryDiskForTemporaryFiles();
    const int killsWanted = envNumber("WB_CRASH_KILLS", 200);
    const unsigned seed = static_cast<unsigned>(envNumber("WB_CRASH_SEED", 1));
    std::mt19937 random(seed);
    // Up to 3 ms: a rewrite of this file takes a fraction of that, so the
    // kills land all over the rewrite and between rewrites.
    std::uniform_int_distribution<int> delayUs(0, 3000);
    TempDir dir;
    const Lines base = bookOf(30);  // other callers' entries and the caller's old ones
    Lines baseWithoutOwn;
    for (size_t i = 0; i < base.size(); ++i) {
        if (base[i] == std::string("[") + kOwner + "]") {
            ++i;
            continue;
        }
        baseWithoutOwn.push_back(base[i]);
    }
    const auto expectedAfter = [&](int n) {
        Lines lines(baseWithoutOwn.begin(), baseWithoutOwn.end() - 1);
        for (const auto& text : ownEntriesAfter(n)) {
            lines.push_back(std::string("[") + kOwner + "]");
            lines.push_back(text);
        }
        lines.push_back(kEndMarker);
        return dosLines(lines);
    };
    int finishedTotal = 0, midRewrite = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int kill = 0; kill < killsWanted; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " of seed " + std::to_string(seed));
        layOut(dir, dosLines(baseWithoutOwn));
        Child run(dir.path(), [](int fd) -> int {
            NodeBook node(kOwner);
            for (int i = 1;; ++i) {
                if (i % 3 == 0) {
                    removeOneEntry(node.book, lockRequestFile(node.book).lock,
                                   std::string("[") + kOwner + "]",
                                   ChosenRequest{"r" + std::to_string(i - 2), 0});
                } else {
                    appendEntry(node.book, lockRequestFile(node.book).lock,
                                "r" + std::to_string(i));
                }
                report(fd, std::to_string(i) + "\n");  // finished
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        run.kill(SIGKILL);
        ASSERT_TRUE(run.killedBy(SIGKILL));
        int finished = 0;
        for (char c : run.reported()) finished += c == '\n';
        finishedTotal += finished;
        const std::string bytes = readBytes(dir.pathOf(kRequestFileName));
        ASSERT_TRUE(parseBook(bytes).ok) << bytes;
        // Every finished rewrite is in it; the one in progress is whole or absent.
        const bool before = bytes == expectedAfter(finished);
        const bool after = bytes == expectedAfter(finished + 1);
        ASSERT_TRUE(before || after) << "finished " << finished << ":\n" << bytes;
        if (after) ++midRewrite;
        ASSERT_TRUE(wb::test::lockIsFree(dir.pathOf(kRequestLockName)));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::printf(
        "[ figures  ] seed %u: %d kills, %d rewrites finished before them, %d kills after the "
        "rename of an unreported rewrite, %lld ms\n",
        seed, killsWanted, finishedTotal, midRewrite, static_cast<long long>(ms));
    nextRunWorks(dir, readBytes(dir.pathOf(kRequestFileName)));
}

}  // namespace
}  // namespace wb::book::test

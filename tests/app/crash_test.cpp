// A run of the program killed (SIGKILL) in the middle of a rewrite of the
// request file: before and after each step of every rewrite, for files of
// 0, 1 and 10,000 entries, and at random moments of rewrites that follow
// one another without end. Whatever the moment, WishBrd.Lst is there,
// reads as a request file and is the old or the new version; every rewrite
// that had finished is in it; the next writer gets the lock at once, and a
// WishBrd.New left behind is never taken for data.
//
// WB_CRASH_KILLS sets the number of random kills (default 200; 1000 for the
// figure in tests/README.md), WB_CRASH_SEED the seed (default 1).
#include <gtest/gtest.h>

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

enum class Rewrite { Append, RemoveAll, RemoveOne };

const char* nameOf(Rewrite r) {
    switch (r) {
        case Rewrite::Append: return "adding";
        case Rewrite::RemoveAll: return "removing all";
        case Rewrite::RemoveOne: return "removing one";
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

void runRewrite(RequestBook& book, Rewrite r) {
    switch (r) {
        case Rewrite::Append: appendEntry(book, "the new one"); break;
        case Rewrite::RemoveAll: removeAllEntries(book, std::string("[") + kOwner + "]"); break;
        case Rewrite::RemoveOne:
            book.list.sysopSectionFound = true;
            removeOneEntry(book, std::string("[") + kOwner + "]", ChosenRequest{"request 0", 0});
            break;
    }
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
            appendEntry(node.book, "after");
        } catch (const std::exception& e) {
            report(fd, e.what());
            return 1;
        }
        return 0;
    });
    EXPECT_TRUE(next.exitedWith(0)) << next.reported();
    EXPECT_EQ(readBytes(dir.pathOf(kRequestFileName)),
              bytes.substr(0, bytes.size() - 7) + dosLines({"[NEXT]", "after", "[END]"}));
    EXPECT_FALSE(std::filesystem::exists(dir.pathOf(kRequestTempName)));
}

TEST(Crash, AKillBeforeAndAfterEachStepOfEveryRewrite) {
    wb::test::useMemoryDiskForTemporaryFiles();
    int kills = 0;
    for (int size : {0, 1, 10'000}) {
        const std::string oldBytes = dosLines(bookOf(size));
        for (Rewrite r : {Rewrite::Append, Rewrite::RemoveAll, Rewrite::RemoveOne}) {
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
            node.book.list.sysopSectionFound = true;
            for (int i = 1;; ++i) {
                if (i % 3 == 0) {
                    removeOneEntry(node.book, std::string("[") + kOwner + "]",
                                   ChosenRequest{"r" + std::to_string(i - 2), 0});
                } else {
                    appendEntry(node.book, "r" + std::to_string(i));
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

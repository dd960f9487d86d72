// A refused file operation at every step of every visit that changes the
// request file: creating a missing file, adding, removing all and removing
// one. Each file operation of the visit fails in turn (ENOSPC, EIO, EFBIG,
// EACCES; once, and from then on). After each the request file holds its
// old bytes, the caller saw the request book's error screen, the lock is
// free, nothing is left beside the file that a later run could take for
// data, and the next rewrite works. Then the same on a real full disk (a
// small tmpfs) and under a file-size limit, where the machine allows them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "book_rig.h"
#include "support/fault_plan.h"

namespace wb::book::test {
namespace {

using Lines = std::vector<std::string>;
using wb::test::FaultPlan;
using wb::test::FileCall;
using wb::test::inChild;
using wb::test::ChildResult;

const Lines kBook = {"top note",     "[SYSOP]", "Double credit", "[JOHN SMITH]", "a",
                     "[MARY]",       "m",       "[JOHN SMITH]",  "b",            "[END]"};

// A visit that changes the request file, from the first key to the end.
struct Visit {
    const char* name;
    std::optional<Lines> before;  // nothing: no request file yet
    std::string keys;
    Lines after;
    // Keys that come a second later, after a page pause has thrown away
    // what was typed before it.
    std::string laterKeys = {};
};

const Lines kNotice = {"[FILLED 01-02-2027]", "[JOHN SMITH]", "c", "filled"};

const Visit kVisits[] = {
    {"creating the missing file", std::nullopt, "n", {"[END]"}},
    {"adding",
     kBook,
     "yay req\ry",
     {"top note", "[SYSOP]", "Double credit", "[JOHN SMITH]", "a", "[MARY]", "m", "[JOHN SMITH]",
      "b", "[JOHN SMITH]", " req", "[END]"}},
    {"removing all", kBook, "yra", {"top note", "[SYSOP]", "Double credit", "[MARY]", "m", "[END]"}},
    {"removing one",
     kBook,
     "yr2",
     {"top note", "[SYSOP]", "Double credit", "[JOHN SMITH]", "a", "[MARY]", "m", "[END]"}},
    {"being shown a filled request",
     [] {
         Lines file = kBook;
         file.push_back("a note after the end");
         file.insert(file.end(), kNotice.begin(), kNotice.end());
         return file;
     }(),
     "",
     [] {
         Lines file = kBook;
         file.push_back("a note after the end");
         return file;
     }(),
     " n"},
};

// The application error screen leaves the sysop a line in the error log.
const std::set<std::string> kNodeFiles = {"door.cfg", kRequestFileName, kRequestLockName,
                                          "PORVAN.ERR"};

struct Outcome {
    std::optional<std::string> ending;
    std::vector<FileCall> calls;
    int failures = 0;
};

// The caller's call began at the virtual clock's noon, an hour left; the
// line drops after an hour, so a visit that waits for a key that never comes
// ends instead of waiting for ever.
void startCall(BookRig& rig) {
    rig.book.door.screenState.doorStartMinute = 12 * 60;
    rig.link.dropCarrierAt(3'600'000);
}

Outcome runVisit(BookRig& rig, const Visit& visit, FaultPlan plan) {
    startCall(rig);
    rig.openConfig();
    if (visit.before) rig.writeList(*visit.before);
    rig.keysAfter(0, visit.keys);
    if (!visit.laterKeys.empty()) rig.keysAfter(1000, visit.laterKeys);
    rig.fp.files->setFaultHook(plan.hook());
    Outcome out;
    if (visit.keys.empty() && visit.laterKeys.empty()) {
        // The rewrite on its own, as the menu's choice runs it (a big file
        // would page the list view); the caller has many entries already.
        rig.book.settings.maxRequestsPerCaller = 1e9f;
        out.ending = rig.runToEnding([&] {
            try {
                if (visit.after.size() > visit.before->size()) {
                    appendEntry(rig.book, lockRequestFile(rig.book).lock, " req");
                } else {
                    removeAllEntries(rig.book, lockRequestFile(rig.book).lock, "[JOHN SMITH]");
                }
            } catch (const RunTimeError&) {
                return showApplicationError(rig.book);
            }
            return returnToBbs(rig.book);
        });
    } else {
        out.ending = rig.runWholeBook();
    }
    rig.fp.files->setFaultHook({});
    out.calls = plan.calls();
    out.failures = plan.failures();
    return out;
}

std::optional<std::string> fileBytes(const BookRig& rig) {
    if (!rig.fp.fileExists(kRequestFileName)) return std::nullopt;
    return rig.listBytes();
}

// The steps worth failing: every one in a short visit; in a long one (a
// big file read and written in many pieces) the first and the last of each
// run of the same operation on the same file.
std::vector<int> stepsToFail(const std::vector<FileCall>& calls) {
    std::vector<int> steps;
    const int n = static_cast<int>(calls.size());
    for (int i = 0; i < n; ++i) {
        auto same = [&](int j) {
            return j >= 0 && j < n && calls[size_t(j)].op == calls[size_t(i)].op &&
                   calls[size_t(j)].path == calls[size_t(i)].path;
        };
        if (n <= 200 || !same(i - 1) || !same(i + 1)) steps.push_back(i);
    }
    return steps;
}

// The next run after a failure: the file is made when missing and takes a
// new entry after whatever it holds, before its end marker.
void nextRewriteWorks(BookRig& rig, const std::optional<std::string>& bytes) {
    rig.book.settings.ownerTag = "NEXT";
    ASSERT_NO_THROW({
        ensureRequestFile(rig.book);
        appendEntry(rig.book, lockRequestFile(rig.book).lock, "after");
    });
    std::string base = bytes ? *bytes : dosLines({"[END]"});
    const size_t marker = base.find("[END]\r\n");
    ASSERT_NE(marker, std::string::npos);
    base.insert(marker, dosLines({"[NEXT]", "after"}));
    EXPECT_EQ(rig.listBytes(), base);
}

void walkFaults(const Visit& visit, const Lines& before, const Lines& after) {
    Visit v = visit;
    if (v.before) v.before = before;
    v.after = after;
    const std::optional<std::string> oldBytes =
        v.before ? std::optional<std::string>(dosLines(*v.before)) : std::nullopt;
    const std::string newBytes = dosLines(v.after);

    std::vector<FileCall> clean;
    {
        BookRig rig;
        Outcome out = runVisit(rig, v, FaultPlan());
        ASSERT_EQ(out.ending, ending::ReturnToBbs) << rig.screen() << rig.link.sent();
        ASSERT_EQ(rig.listBytes(), newBytes);
        clean = out.calls;
    }
    // Once the new version has its name, a later failure cannot take it back.
    int renamedAt = static_cast<int>(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        if (clean[i].op == FileOp::Rename && clean[i].path.ends_with(kRequestFileName))
            renamedAt = static_cast<int>(i);
    }

    int runs = 0;
    for (int step : stepsToFail(clean)) {
        for (int err : wb::test::kDiskFaults) {
            for (bool fromThenOn : {false, true}) {
                SCOPED_TRACE(std::string(v.name) + ": step " +
                             FaultPlan::describe(clean, step, err, fromThenOn));
                BookRig rig;
                Outcome out = runVisit(rig, v, FaultPlan(step, err, fromThenOn));
                ++runs;
                ASSERT_GT(out.failures, 0);
                const auto bytes = fileBytes(rig);
                if (step <= renamedAt) {
                    EXPECT_EQ(bytes, oldBytes);
                } else {
                    EXPECT_TRUE(bytes == oldBytes || bytes == newBytes);
                }
                EXPECT_EQ(out.ending, ending::ApplicationError);
                EXPECT_NE(rig.row(3).find("AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!"),
                          std::string::npos)
                    << rig.screen();
                EXPECT_TRUE(wb::test::lockIsFree(rig.fp.path(kRequestLockName)));
                for (const std::string& name : wb::test::filesIn(rig.fp.dir()))
                    EXPECT_TRUE(kNodeFiles.count(name)) << "left behind: " << name;
                nextRewriteWorks(rig, bytes);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GT(runs, 0);
    std::printf("[ figures  ] %s: %d faulted visits\n", v.name, runs);
}

TEST(RewriteFaults, EveryStepOfEveryRewriteLeavesTheOldFile) {
    wb::test::useMemoryDiskForTemporaryFiles();
    for (const Visit& v : kVisits) walkFaults(v, v.before.value_or(Lines{}), v.after);
}

// A file big enough that it is read and written in many pieces.
TEST(RewriteFaults, EveryStepOfARewriteOfABigFile) {
    wb::test::useMemoryDiskForTemporaryFiles();
    Lines before = {"[SYSOP]", "s"};
    for (int i = 0; i < 4000; ++i) {
        before.push_back(i % 2 ? "[JOHN SMITH]" : "[MARY]");
        before.push_back("request number " + std::to_string(i));
    }
    before.push_back("[END]");
    Lines added = before;
    added.pop_back();
    for (const char* line : {"[JOHN SMITH]", " req", "[END]"}) added.emplace_back(line);
    walkFaults({"adding to a big file", before, "", added}, before, added);

    // The caller's request lines go with their owner lines.
    Lines removed;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == "[JOHN SMITH]") {
            ++i;
            continue;
        }
        removed.push_back(before[i]);
    }
    walkFaults({"removing all from a big file", before, "", removed}, before, removed);
}

// An add visit on a file that the disk cannot take a second copy of: the
// error screen, the old bytes, nothing left behind; once room is made, the
// next add works. Runs in the child; returns the problems found.
std::string addOnAFullDisk(const std::function<void()>& squeeze,
                           const std::function<void()>& makeRoom) {
    std::string problems;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) problems += what + "\n";
    };
    Lines before = {"[SYSOP]", "s"};
    for (int i = 0; i < 2000; ++i) {
        before.push_back("[MARY]");
        before.push_back("a request of some length, number " + std::to_string(i));
    }
    before.push_back("[END]");
    const std::string oldBytes = dosLines(before);
    BookRig rig;
    startCall(rig);
    rig.openConfig();
    rig.writeList(before);
    squeeze();
    auto ending = rig.runToEnding([&] {
        try {
            appendEntry(rig.book, lockRequestFile(rig.book).lock, " req");
        } catch (const RunTimeError&) {
            return showApplicationError(rig.book);
        }
        return Ending{"returned"};
    });
    expect(ending == std::optional<std::string>(ending::ApplicationError),
           "ending: " + ending.value_or("none"));
    expect(rig.row(3).find("AN ERROR HAS OCCURRED") != std::string::npos, "no error screen");
    expect(rig.listBytes() == oldBytes, "request file changed");
    expect(wb::test::lockIsFree(rig.fp.path(kRequestLockName)), "lock held");
    for (const std::string& name : wb::test::filesIn(rig.fp.dir()))
        expect(kNodeFiles.count(name) > 0, "left behind: " + name);
    makeRoom();
    rig.book.settings.ownerTag = "NEXT";
    try {
        appendEntry(rig.book, lockRequestFile(rig.book).lock, "after");
        std::string expected = oldBytes.substr(0, oldBytes.size() - 7) +
                               dosLines({"[NEXT]", "after", "[END]"});
        expect(rig.listBytes() == expected, "next add did not keep the old file and add one");
    } catch (const std::exception& e) {
        expect(false, std::string("next add failed: ") + e.what());
    }
    return problems;
}

TEST(RewriteFaults, AFullTmpfsLeavesTheOldFile) {
    // 2,000 entries take about 100 KiB: room for one copy, not for two.
    ChildResult result = wb::test::onASmallTmpfs("192k", [](const std::string& mountPoint) {
        const std::string filler = mountPoint + "/filler";
        auto fill = [&] {
            FILE* f = std::fopen(filler.c_str(), "w");
            std::string block(40 * 1024, 'x');
            if (f) std::fwrite(block.data(), 1, block.size(), f);
            if (f) std::fclose(f);
        };
        return addOnAFullDisk(fill, [&] { ::unlink(filler.c_str()); });
    });
    if (result.skipped) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result.problems, "");
}

TEST(RewriteFaults, AFileSizeLimitLeavesTheOldFile) {
    ChildResult result = inChild([] {
        // As the program itself does: a write past the limit fails with
        // EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        rlimit small = limit;
        small.rlim_cur = 64 * 1024;
        bool limited = true;
        std::string problems = addOnAFullDisk(
            [&] { limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0; },
            [&] { ::setrlimit(RLIMIT_FSIZE, &limit); });
        if (!limited) throw 77;
        return problems;
    });
    if (result.skipped) GTEST_SKIP() << "no file-size limit can be set here";
    EXPECT_EQ(result.problems, "");
}

}  // namespace
}  // namespace wb::book::test

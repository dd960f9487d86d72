// A refused file operation at every step of writing the drop file back at
// the end of a call, for each line family, and at every step of adding a
// line to the error log. After each: the drop file holds what the BBS wrote,
// the fatal report is on the sysop's screen, the error log holds only whole
// lines, nothing is left beside the files, and the next end of a call
// writes the drop file back. Then the same on a real full disk (a small
// tmpfs) and under a file-size limit, where the machine allows them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "door/door.h"
#include "support/door_rig.h"
#include "support/fault_plan.h"

namespace wb {
namespace {

using test::FaultPlan;
using test::FileCall;

struct Family {
    DropFileKind kind;
    const char* name;
};

const Family kFamilies[] = {
    {DropFileKind::DoorSys, "DOOR.SYS"},         {DropFileKind::CallInfo, "CALLINFO.BBS"},
    {DropFileKind::DorInfo, "DORINFO1.DEF"},     {DropFileKind::SfDoors, "SFDOORS.DAT"},
    {DropFileKind::UserInfo, "USERINFO.DAT"},    {DropFileKind::TriBbs, "TRIBBS.SYS"},
};

const char* kAsWritten = "as the BBS wrote it\r\n";
const char* kOlderLog = "Porvane: ERROR #  53  in Line 30  ON 12-22-2026 AT 10:00:00\r\n";

// A remote caller at the end of the call, with the family's drop file.
struct Rig : test::DoorRig {
    explicit Rig(const Family& family) {
        link.serialOpen({.port = 1});
        CallerRecord& c = door.caller;
        test::remoteCallerOnCom1(c, "2400");
        c.ansiEnabled = false;
        c.minutesLeft = 37;
        c.dropFileKind = family.kind;
        c.dropFilePath = family.name;
        door.state.bbsProgramName = "MyBBS";
        door.screenState.programTitle = "Wishboard";
        door.screenState.doorStartMinute = 12 * 60;
        fp.writeFile(family.name, kAsWritten);
        fp.writeFile("PORVAN.ERR", kOlderLog);
    }
};

std::string endTheCall(Rig& rig, FaultHook hook) {
    rig.fp.files->setFaultHook(std::move(hook));
    auto ended = test::endOf([&] { return endCall(rig.door, Goodbye::Skipped); });
    rig.fp.files->setFaultHook({});
    return ended ? ended->reason : "returned";
}

// The error log holds only whole lines of the report's form.
void expectWholeLogLines(const std::string& log) {
    static const std::regex line(
        "Porvane: ERROR # [ -]\\d+  in Line[ -]\\d+  ON \\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n");
    std::string rest = log;
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        ASSERT_NE(end, std::string::npos) << "a line without its end: " << rest;
        std::string one = rest.substr(0, end + 2);
        EXPECT_TRUE(std::regex_match(one, line)) << one;
        rest.erase(0, end + 2);
    }
}

std::string errorTextOf(int err) {
    switch (err) {
        case ENOSPC:
        case EFBIG: return "Disk Full";
        case EIO: return "Device I/O Error";
        case EACCES: return "Permission denied";
    }
    return "?";
}

TEST(DropFileFaults, EveryStepOfWritingTheDropFileBack) {
    test::useMemoryDiskForTemporaryFiles();
    int runs = 0;
    for (const Family& family : kFamilies) {
        std::vector<FileCall> clean;
        std::string written;
        {
            Rig rig(family);
            FaultPlan record;
            ASSERT_EQ(endTheCall(rig, record.hook()), "endCall");
            clean = record.calls();
            written = rig.fp.readFile(family.name);
            ASSERT_NE(written, kAsWritten);
        }
        // Only the steps of the writer: the log is walked below.
        for (int step = 0; step < static_cast<int>(clean.size()); ++step) {
            for (int err : test::kDiskFaults) {
                for (bool fromThenOn : {false, true}) {
                    SCOPED_TRACE(std::string(family.name) + ": step " +
                                 FaultPlan::describe(clean, step, err, fromThenOn));
                    Rig rig(family);
                    FaultPlan plan(step, err, fromThenOn);
                    const std::string reason = endTheCall(rig, plan.hook());
                    ++runs;
                    EXPECT_EQ(reason, "reportFatalError");
                    EXPECT_EQ(rig.fp.readFile(family.name), kAsWritten);
                    const std::string row20 = test::consoleRow(rig.fp.console, 20);
                    EXPECT_EQ(row20.substr(19, errorTextOf(err).size()), errorTextOf(err));
                    EXPECT_NE(row20.find("  Aborting......."), std::string::npos);
                    const std::string log = rig.fp.readFile("PORVAN.ERR");
                    expectWholeLogLines(log);
                    if (!fromThenOn) {
                        // One new line, with the error's number.
                        ASSERT_TRUE(log.starts_with(kOlderLog));
                        const std::string added = log.substr(std::string(kOlderLog).size());
                        EXPECT_EQ(added.find("Porvane: ERROR # " +
                                             std::string(err == EIO      ? " 57 "
                                                         : err == EACCES ? " 70 "
                                                                         : " 61 ")),
                                  0u)
                            << added;
                    }
                    EXPECT_EQ(test::filesIn(rig.fp.dir()),
                              (std::set<std::string>{family.name, "PORVAN.ERR"}));
                    // The next call's end writes it back.
                    Door next{rig.fp.platform(), rig.link};
                    next.caller = rig.door.caller;
                    next.kept = rig.door.kept;
                    next.screenState.doorStartMinute = 12 * 60;
                    EXPECT_EQ(test::endOf([&] { return endCall(next, Goodbye::Skipped); })->reason,
                              "endCall");
                    EXPECT_EQ(rig.fp.readFile(family.name), written);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
    std::printf("[ figures  ] %d faulted ends of a call\n", runs);
}

// Real disks

// Every family's drop file written back at the end of a call on a disk
// that takes nothing more: the fatal report, the BBS's bytes, nothing left
// behind; once room is made the next end writes it back. Runs in a child;
// returns the problems found.
std::string endOnAFullDisk(const std::function<void(const std::string& dir)>& squeeze,
                           const std::function<void()>& makeRoom) {
    std::string problems;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) problems += what + "\n";
    };
    for (const Family& family : kFamilies) {
        Rig rig(family);
        squeeze(rig.fp.dir());
        const std::string reason = endTheCall(rig, {});
        expect(reason == "reportFatalError", std::string(family.name) + ": ended by " + reason);
        expect(test::consoleRow(rig.fp.console, 20).substr(19, 9) == "Disk Full",
               std::string(family.name) + ": " + test::consoleRow(rig.fp.console, 20));
        expect(rig.fp.readFile(family.name) == kAsWritten,
               std::string(family.name) + ": drop file changed");
        const std::string log = rig.fp.readFile("PORVAN.ERR");
        expect(log.starts_with(kOlderLog) && log.ends_with("\r\n"),
               std::string(family.name) + ": error log damaged: " + log);
        makeRoom();
        for (const std::string& name : test::filesIn(rig.fp.dir()))
            expect(name == family.name || name == "PORVAN.ERR",
                   std::string(family.name) + ": left behind: " + name);
        Door next{rig.fp.platform(), rig.link};
        next.caller = rig.door.caller;
        next.screenState.doorStartMinute = 12 * 60;
        auto ended = test::endOf([&] { return endCall(next, Goodbye::Skipped); });
        expect(ended && ended->reason == "endCall", std::string(family.name) + ": next end failed");
        expect(rig.fp.readFile(family.name) != kAsWritten,
               std::string(family.name) + ": next end did not write it back");
    }
    return problems;
}

TEST(DropFileFaults, AFullTmpfsLeavesTheDropFile) {
    test::ChildResult result = test::onASmallTmpfs("64k", [](const std::string& mountPoint) {
        const std::string filler = mountPoint + "/filler";
        return endOnAFullDisk([&](const std::string&) { test::fillUp(filler); },
                              [&] { ::unlink(filler.c_str()); });
    });
    if (result.skipped) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result.problems, "");
}

TEST(DropFileFaults, AFileSizeLimitLeavesTheDropFile) {
    test::ChildResult result = test::inChild([] {
        // As the program itself does: a write past the limit fails with
        // EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        rlimit small = limit;
        // Room for what the BBS wrote, not for a whole drop file (and none
        // for another line in the log).
        small.rlim_cur = std::string(kAsWritten).size() + 1;
        bool limited = true;
        std::string problems = endOnAFullDisk(
            [&](const std::string&) { limited = limited && ::setrlimit(RLIMIT_FSIZE, &small) == 0; },
            [&] { ::setrlimit(RLIMIT_FSIZE, &limit); });
        if (!limited) throw 77;
        return problems;
    });
    if (result.skipped) GTEST_SKIP() << "no file-size limit can be set here";
    EXPECT_EQ(result.problems, "");
}

// A line and its CR LF go down in one write, so a refused step leaves the
// log as it was or with the whole line; the next report adds its own line.
TEST(ErrorLogFaults, EveryStepOfAddingALogLine) {
    test::useMemoryDiskForTemporaryFiles();
    Rig recordRig(kFamilies[0]);
    FaultPlan record;
    recordRig.fp.files->setFaultHook(record.hook());
    ASSERT_EQ(test::endOf([&] { reportFatalError(recordRig.door.screen, 53, 30); })->reason,
              "reportFatalError");
    recordRig.fp.files->setFaultHook({});
    const std::vector<FileCall> clean = record.calls();
    ASSERT_FALSE(clean.empty());
    const std::string full = recordRig.fp.readFile("PORVAN.ERR");
    int runs = 0;
    for (int step = 0; step < static_cast<int>(clean.size()); ++step) {
        for (int err : test::kDiskFaults) {
            for (bool fromThenOn : {false, true}) {
                SCOPED_TRACE("step " + FaultPlan::describe(clean, step, err, fromThenOn));
                Rig rig(kFamilies[0]);
                FaultPlan plan(step, err, fromThenOn);
                rig.fp.files->setFaultHook(plan.hook());
                auto ended = test::endOf([&] { reportFatalError(rig.door.screen, 53, 30); });
                rig.fp.files->setFaultHook({});
                ASSERT_TRUE(ended);
                EXPECT_EQ(ended->reason, "reportFatalError");
                EXPECT_EQ(ended->exitCode, 0);
                const std::string log = rig.fp.readFile("PORVAN.ERR");
                // The older lines stay; the new one is there whole or not at all.
                EXPECT_TRUE(log == kOlderLog || log.size() == full.size()) << log;
                expectWholeLogLines(log);
                EXPECT_EQ(rig.fp.readFile("DOOR.SYS"), kAsWritten);
                EXPECT_EQ(test::consoleRow(rig.fp.console, 20).substr(19, 14), "File not found");
                ++runs;
                // The next report's line follows whatever is there.
                ASSERT_TRUE(test::endOf([&] { reportFatalError(rig.door.screen, 53, 30); }));
                const std::string next = rig.fp.readFile("PORVAN.ERR");
                EXPECT_TRUE(next.starts_with(log));
                EXPECT_EQ(next.size() - log.size(), full.size() - std::string(kOlderLog).size());
                expectWholeLogLines(next);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    std::printf("[ figures  ] %zu steps of adding a log line, %d faulted reports\n", clean.size(),
                runs);
}

}  // namespace
}  // namespace wb

namespace wb {
namespace {

// A disk that takes only part of a log line (here a file-size limit a few
// bytes past the log's end): the part is taken back, so the log never ends
// in half a line that the next report's line would be glued onto.
TEST(ErrorLogFaults, ALineTheDiskTakesOnlyPartOfIsTakenBack) {
    test::ChildResult result = test::inChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        std::string problems;
        Rig rig(kFamilies[0]);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        rlimit small = limit;
        small.rlim_cur = std::string(kOlderLog).size() + 10;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) throw 77;
        auto ended = test::endOf([&] { reportFatalError(rig.door.screen, 53, 30); });
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (!ended || ended->reason != "reportFatalError") problems += "did not end in the report\n";
        const std::string log = rig.fp.readFile("PORVAN.ERR");
        if (log != kOlderLog) problems += "log after the refused line: " + log + "\n";
        ended = test::endOf([&] { reportFatalError(rig.door.screen, 53, 30); });
        const std::string next = rig.fp.readFile("PORVAN.ERR");
        if (!next.starts_with(kOlderLog) || next.size() != 2 * std::string(kOlderLog).size() ||
            !next.ends_with("\r\n"))
            problems += "log after the next report: " + next + "\n";
        return problems;
    });
    if (result.skipped) GTEST_SKIP() << "no file-size limit can be set here";
    EXPECT_EQ(result.problems, "");
}

}  // namespace
}  // namespace wb

// The rewrites the sysop's program makes (removing chosen or numbered
// entries or an owner's, setting the sysop section, replacing the whole
// file after an edit),
// each with every file step failed in turn: the old file stays whole until
// the new one has its name, the lock is given back, nothing is left
// behind, and the next rewrite works.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"
#include "support/fault_plan.h"
#include "support/fixtures.h"

namespace wb::test {
namespace {

using e2e::dosLines;
using e2e::Lines;

// The list holds one of each part a rewrite must keep apart: a note before the section, the sysop
// section, two entries and a line after the end marker. MARY's entry is number 1 and JOHN's number
// 2, as the section isn't counted. The first line also tells withNotes whether a result kept the
// list's own notes, so a result that drops them must not start with it.
const Lines kBefore = {"note", "[SYSOP]", "Double credit", "[MARY]", "one",
                       "[JOHN]", "two", "[END]", "after"};

// The expected lines are those for the short list; withNotes adds the longer notes to them where
// they belong, so one table serves both tests.
struct SysopRewrite {
    const char* name;
    // Given the list's old bytes.
    std::function<RewriteOutcome(const RequestFilePlace&, const std::string&)> run;
    Lines after;
};

const std::vector<SysopRewrite>& rewrites() {
    static const std::vector<SysopRewrite> all = {
        {"removing chosen entries",
         [](const RequestFilePlace& place, const std::string&) {
             // The entry is named by number, tag line and request together, with the brackets in
             // the tag; the owner seen by the predicates below has none.
             return removeEntries(place, {ChosenEntry{2, "[JOHN]", "two"}});
         },
         {"note", "[SYSOP]", "Double credit", "[MARY]", "one", "[END]", "after"}},
        {"replacing the sysop section",
         [](const RequestFilePlace& place, const std::string&) {
             return replaceSysopSection(place, {"New notice", "second line"});
         },
         {"note", "[SYSOP]", "New notice", "second line", "[MARY]", "one", "[JOHN]", "two", "[END]",
          "after"}},
        {"replacing the file after an edit",
         [](const RequestFilePlace& place, const std::string& old) {
             return replaceRequestFile(place, old, dosLines({"[BOB]", "edited", "[END]"}));
         },
         {"[BOB]", "edited", "[END]"}},
        {"replacing the file from the sysop's copy",
         [](const RequestFilePlace& place, const std::string& old) {
             // Here the old file is known by its fingerprint instead of its bytes, and the new one
             // is written piece by piece. writeLine supplies the line end, while write passes
             // bytes as they are, so the CR LF pairs are spelled out.
             return replaceRequestFile(place, fingerprintOf(old), [](TextWriter& out) {
                 out.writeLine("[BOB]");
                 out.write("copied\r\n[END]\r\n");
             });
         },
         {"[BOB]", "copied", "[END]"}},
        {"removing numbered entries of the version seen",
         [](const RequestFilePlace& place, const std::string&) {
             // The version covers both entries in file order, and the 2 passed with it is their
             // count; number 1 then picks MARY's.
             ListVersion seen;
             seen.add("MARY", "one");
             seen.add("JOHN", "two");
             return removeNumberedEntries(place, {1}, seen.text(), 2).outcome;
         },
         {"note", "[SYSOP]", "Double credit", "[JOHN]", "two", "[END]", "after"}},
        {"removing an owner's entries",
         [](const RequestFilePlace& place, const std::string&) {
             return removeChosenEntries(place, [](const RequestRecord& e) { return e.owner == "JOHN"; })
                 .outcome;
         },
         {"note", "[SYSOP]", "Double credit", "[MARY]", "one", "[END]", "after"}},
        {"setting the notice",
         [](const RequestFilePlace& place, const std::string&) { return setSysopSection(place, {"Set notice"}); },
         {"note", "[SYSOP]", "Set notice", "[MARY]", "one", "[JOHN]", "two", "[END]", "after"}},
        {"renaming an owner's entries in the version seen",
         [](const RequestFilePlace& place, const std::string&) {
             // This version covers only the first of the two entries, hence the count of 1, and
             // the entry renamed stands after it. The rewrite still has to go through.
             ListVersion seen;
             seen.add("MARY", "one");
             return renameEntries(place, [](const RequestRecord& e) { return e.owner == "JOHN"; },
                                  "[JOHNNY]", seen.text(), 1)
                 .outcome;
         },
         {"note", "[SYSOP]", "Double credit", "[MARY]", "one", "[JOHNNY]", "two", "[END]", "after"}},
    };
    return all;
}

struct RewriteRun {
    std::optional<RewriteOutcome> outcome;  // empty: it failed
    std::vector<FileCall> calls;
    int failures = 0;
};

// The list is written before the hook is set, so the steps recorded and failed are the rewrite's
// own and step 0 is its first. Only a RequestFileError counts as a reported failure and leaves the
// outcome empty; another exception passes through and fails the test.
RewriteRun runRewrite(FakePlatform& fp, const SysopRewrite& rewrite, const std::string& old,
                      FaultPlan plan) {
    fp.writeFile(requestfile::kFileName, old);
    const RequestFilePlace place{*fp.files, fp.dir(), {}};
    fp.files->setFaultHook(plan.hook());
    RewriteRun run;
    try {
        run.outcome = rewrite.run(place, old);
    } catch (const RequestFileError&) {
    }
    // From here on file steps work again, so the caller can read the result and make a further
    // rewrite on the same platform.
    fp.files->setFaultHook({});
    run.calls = plan.calls();
    run.failures = plan.failures();
    return run;
}

// The lines with the notes put before them where they start with the
// list's own notes.
Lines withNotes(const Lines& notes, Lines lines) {
    // A whole-file replacement starts with "[BOB]" and so gets no notes: what it writes doesn't
    // depend on the old ones. The lines must not be empty, as front() is read unchecked.
    if (lines.front() == kBefore.front()) lines.insert(lines.begin(), notes.begin(), notes.end());
    return lines;
}

// Every step of every rewrite failed in turn, on the list with the notes
// put before its own; copiedFromFile says whether a clean run copied a span
// of it file to file.
void walkEveryStep(const Lines& notes, bool& copiedFromFile) {
    const std::string oldBytes = dosLines(withNotes(notes, kBefore));
    for (const SysopRewrite& rewrite : rewrites()) {
        const std::string newBytes = dosLines(withNotes(notes, rewrite.after));
        std::vector<FileCall> clean;
        {
            // A run without faults first proves the expected result and records the calls; their
            // indexes are the steps failed below.
            FakePlatform fp;
            RewriteRun run = runRewrite(fp, rewrite, oldBytes, FaultPlan());
            ASSERT_EQ(run.outcome, RewriteOutcome::Written) << rewrite.name;
            ASSERT_EQ(fp.readFile(requestfile::kFileName), newBytes) << rewrite.name;
            clean = run.calls;
        }
        // Gathered over all the rewrites, so a single one that copies a span is enough to set it.
        for (const FileCall& call : clean) copiedFromFile |= call.op == FileOp::CopyRange;
        // If no rename to the list's name is found, this stays past the last step, and every fault
        // must then leave the old file. If there are several, the last one counts.
        int renamedAt = static_cast<int>(clean.size());
        for (size_t i = 0; i < clean.size(); ++i) {
            if (clean[i].op == FileOp::Rename && clean[i].path.ends_with(requestfile::kFileName)) {
                renamedAt = static_cast<int>(i);
            }
        }
        int runs = 0;
        for (int step = 0; step < static_cast<int>(clean.size()); ++step) {
            for (int err : kDiskFaults) {
                // Each error is tried both as a single failed step and as one that lasts from that
                // step on.
                for (bool fromThenOn : {false, true}) {
                    SCOPED_TRACE(std::string(rewrite.name) + ": step " +
                                 FaultPlan::describe(clean, step, err, fromThenOn));
                    FakePlatform fp;
                    const RewriteRun run =
                        runRewrite(fp, rewrite, oldBytes, FaultPlan(step, err, fromThenOn));
                    ++runs;
                    // Shows that the faulted run really reached the step; otherwise the checks
                    // below would pass on a run that met no fault.
                    ASSERT_GT(run.failures, 0);
                    const std::string bytes = fp.readFile(requestfile::kFileName);
                    // The rename itself belongs to this side: with it at index 9, failing steps 0
                    // to 9 must leave the old bytes and report an error, while from 10 on the new
                    // file may already stand.
                    if (step <= renamedAt) {
                        EXPECT_EQ(bytes, oldBytes);
                        EXPECT_FALSE(run.outcome.has_value()) << "a failed step is reported";
                    } else {
                        // Whether the rewrite reports a fault this late is left open; what counts
                        // is that the file is one whole version and no mixture.
                        EXPECT_TRUE(bytes == oldBytes || bytes == newBytes);
                    }
                    // The lock file may stay in the directory, as the loop below allows, but
                    // nobody may still hold it.
                    EXPECT_TRUE(lockIsFree(fp.path(requestfile::kLockName)));
                    for (const std::string& name : filesIn(fp.dir())) {
                        EXPECT_TRUE(name == requestfile::kFileName || name == requestfile::kLockName)
                            << "left behind: " << name;
                    }
                    // The next rewrite on whatever stands works.
                    const RequestFilePlace place{*fp.files, fp.dir(), {}};
                    // The hook is cleared by now, so this fails only if the faulted run left
                    // something in the way. It must also work where the list has no sysop section,
                    // as after a replacement with BOB's entry.
                    EXPECT_EQ(replaceSysopSection(place, {"next"}), RewriteOutcome::Written);
                    // The checks above don't stop at a failure, so all of one step's show
                    // together; then the walk ends instead of repeating them for every later step.
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
        // A clean run that recorded no calls would leave the loops empty and pass without testing
        // anything.
        EXPECT_GT(runs, 0);
        std::printf("[ figures  ] %s: %d faulted rewrites\n", rewrite.name, runs);
    }
}

TEST(SysopRewriteFaults, EveryStepOfEachRewriteLeavesTheOldFileOrTheNew) {
    useMemoryDiskForTemporaryFiles();
    bool copiedFromFile = false;
    // The flag is not checked for the short list; only the long one has to be copied file to file.
    walkEveryStep({}, copiedFromFile);
}

// Notes long enough that the rewrites copy them from the old file.
TEST(SysopRewriteFaults, EveryStepOfEachRewriteOfALongListLeavesTheOldFileOrTheNew) {
    useMemoryDiskForTemporaryFiles();
    Lines notes;
    // Each line is 30 characters, the number and CR LF, which makes 88,890 bytes of notes in all.
    // None starts with a bracket, so they can't be taken for a tag line.
    for (int i = 0; i < 2500; ++i) notes.push_back("a note of the sysop's, number " + std::to_string(i));
    bool copiedFromFile = false;
    walkEveryStep(notes, copiedFromFile);
    // Without this the test could pass with the notes never copied that way, and the faults in
    // that step would go untried.
    EXPECT_TRUE(copiedFromFile);
}

}  // namespace
}  // namespace wb::test

// A trial of each rewrite: the decision the rewrite makes, on the file as it
// stands, and not a byte written, not even the lock file or WishBrd.New.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace wb::test {
namespace {

using e2e::dosLines;

// The loop runs each rewrite twice through the same place, first with dryRun set and then for
// real, and expects the table's outcome both times. The list has two entries, MARY's "one" and
// JOHN's "two".
TEST(DryRun, EachRewriteDecidesAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<RewriteOutcome(const RequestFilePlace&)> run;
        RewriteOutcome outcome;
    };
    // Only the first entry goes into this version, so the calls that use it pass a count of 1;
    // JOHN's entry takes no part in the comparison.
    ListVersion seen;
    seen.add("MARY", "one");
    const std::string stale = ListVersion().text();  // of no entries: differs at count 1
    const auto john = [](const RequestRecord& e) { return e.owner == "JOHN"; };
    const std::vector<Case> cases = {
        {"append", [](const RequestFilePlace& p) { return appendRequest(p, "BOB", "Doom", 3).outcome; },
         RewriteOutcome::Written},
        {"append at the limit",
         [](const RequestFilePlace& p) { return appendRequest(p, "JOHN", "Doom", 1).outcome; },
         RewriteOutcome::Unchanged},
        {"numbered removal",
         [&](const RequestFilePlace& p) { return removeNumberedEntries(p, {1}, seen.text(), 1).outcome; },
         RewriteOutcome::Written},
        {"numbered removal of a stale version",
         [&](const RequestFilePlace& p) { return removeNumberedEntries(p, {1}, stale, 1).outcome; },
         RewriteOutcome::Changed},
        {"chosen removal", [&](const RequestFilePlace& p) { return removeChosenEntries(p, john).outcome; },
         RewriteOutcome::Written},
        {"rename",
         [&](const RequestFilePlace& p) { return renameEntries(p, john, "[JO]", seen.text(), 1).outcome; },
         RewriteOutcome::Written},
        {"notice", [](const RequestFilePlace& p) { return setSysopSection(p, {"New"}); }, RewriteOutcome::Written},
        {"replacement",
         [](const RequestFilePlace& p) {
             // These lines must stay equal to the list the loop writes, or the fingerprint is of
             // another file and the outcome is not Written.
             return replaceRequestFile(p, fingerprintOf(dosLines({"[MARY]", "one", "[JOHN]", "two", "[END]"})),
                                       [](TextWriter& out) { out.writeLine("[END]"); });
         },
         RewriteOutcome::Written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh platform for each case, because the real run at the end may change the list.
        FakePlatform fp;
        const std::string list = dosLines({"[MARY]", "one", "[JOHN]", "two", "[END]"});
        fp.writeFile("WishBrd.Lst", list);
        RequestFilePlace place{*fp.files, fp.dir(), {}};
        place.dryRun = true;
        EXPECT_EQ(c.run(place), c.outcome);
        EXPECT_EQ(fp.readFile("WishBrd.Lst"), list);
        EXPECT_FALSE(fp.fileExists("WishBrd.New"));
        // Checked before the real run, since a real rewrite leaves its lock file beside the list.
        EXPECT_FALSE(fp.fileExists("WishBrd.Lck"));
        // The same rewrite for real decides the same.
        place.dryRun = false;
        EXPECT_EQ(c.run(place), c.outcome);
        // Compares two truth values: the list differs exactly when the outcome is Written. JOHN
        // has one entry already, so at a limit of 1 the append is Unchanged and the bytes must be
        // equal.
        EXPECT_EQ(fp.readFile("WishBrd.Lst") != list, c.outcome == RewriteOutcome::Written);
    }
}

}  // namespace
}  // namespace wb::test

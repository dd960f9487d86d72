// The new version's file made by another writer in the moment between the
// removal of a stale WishBrd.New and the rewrite's own exclusive creation:
// the rewrite is refused and that writer's file is left as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace wb::test {
namespace {

using e2e::dosLines;

TEST(NewVersionRace, AFileMadeBetweenTheRemovalAndTheCreationIsNotTouched) {
    FakePlatform fp;
    const std::string list = dosLines({"[MARY]", "one", "[END]"});
    fp.writeFile("WishBrd.Lst", list);
    fp.writeFile("WishBrd.New", "stale, from a crash");
    bool made = false;
    fp.files->setFaultHook([&](FileOp op, const std::string& path) {
        if (op == FileOp::Open && path.ends_with("WishBrd.New") && !made) {
            made = true;
            std::ofstream(path, std::ios::binary) << "another writer's";
        }
        return 0;
    });
    const RequestFilePlace place{*fp.files, fp.dir(), {}};
    try {
        appendRequest(place, "BOB", "Doom", 3);
        ADD_FAILURE() << "the rewrite went on";
    } catch (const RequestFileError& e) {
        EXPECT_EQ(e.errorNumber(), 75) << e.what();
        EXPECT_EQ(e.step(), RequestFileError::Step::Create) << e.what();
    }
    EXPECT_TRUE(made) << "the hook never saw the creation";
    EXPECT_EQ(fp.readFile("WishBrd.New"), "another writer's");
    EXPECT_EQ(fp.readFile("WishBrd.Lst"), list);

    // Left behind, it is a stale file like any other to the next rewrite.
    fp.files->setFaultHook({});
    EXPECT_EQ(appendRequest(place, "BOB", "Doom", 3).outcome, RewriteOutcome::Written);
    EXPECT_EQ(fp.readFile("WishBrd.Lst"), dosLines({"[MARY]", "one", "[BOB]", "Doom", "[END]"}));
}

TEST(ActivityLine, AChangeWithoutTextEndsWithTheChange) {
    struct Case {
        ActivityChange change;
        std::string tail;
    };
    VirtualClock clock;
    const std::string when = clock.dateText() + " " + clock.timeText() + " ";
    for (const Case& c : std::vector<Case>{
             {{"node 3", "BOB", "removed", ""}, "node 3 BOB removed"},
             {{"node 3", "BOB", "removed", "Doom"}, "node 3 BOB removed: Doom"},
             {{"admin", "sam", "removed", "[BOB]"}, "admin sam removed: [BOB]"}}) {
        EXPECT_EQ(activityLine(clock, c.change), when + c.tail);
    }
}

}  // namespace
}  // namespace wb::test

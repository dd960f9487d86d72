// The single-key questions of a visit (the first question, the menu, the
// credit warning, "Add This?" and the removal choice) on the built program:
// a caller who stops there is timed out and a caller whose time runs out
// there is sent back, exactly as at the line input, so no silent caller
// holds the node. The door's clock runs fast, so four minutes of the
// door's time take a few seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visit_rig.h"

namespace wb::e2e {
namespace {

const Lines kList = {"[SYSOP]", "Double credit", "[JOHN SMITH]", "a", "[END]"};

struct Question {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;  // text to wait for, keys
    std::string prompt;
};

std::vector<Question> questions() {
    return {
        {"first question", {}, "[N/y]"},
        {"menu", {{"[N/y]", "y"}}, "[A/r/q]"},
        {"credit warning", {{"[N/y]", "y"}, {"[A/r/q]", "a"}}, "[Yes/no]"},
        {"Add This?",
         {{"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "y"}, {"AutoMatically", "req\r"}},
         "[Y/n]"},
        {"removal choice", {{"[N/y]", "y"}, {"[A/r/q]", "r"}}, "Which Request"},
    };
}

// Plays the visit to the question and leaves the caller silent there; the
// program must end by itself with `ending` and the goodbye lines, the drop
// file written back and the request file untouched.
void silentAt(const Question& q, rig::Node& node, const std::string& ending) {
    DoorRun& run = *node.run;
    for (const auto& [text, keys] : q.before) {
        ASSERT_TRUE(run.waitFor(text)) << run.diagnostics();
        run.send(keys);
    }
    ASSERT_TRUE(run.waitFor(q.prompt)) << run.diagnostics();
    ASSERT_TRUE(run.waitFor(ending, 30000)) << run.diagnostics();
    EXPECT_TRUE(run.waitFor("Thank you for using")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    // Written back (the writer puts the last call date as MM-DD-YY), as at
    // any end of a call the door makes itself.
    EXPECT_NE(node.dir.read("DOOR.SYS").find("\r\n12-20-26\r\n"), std::string::npos);
    EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(kList));
}

TEST(KeyWaitWatch, SilentCallerAtEachQuestionIsTimedOut) {
    for (const Question& q : questions()) {
        SCOPED_TRACE(q.name);
        rig::Node node(kList);
        DoorOptions options;
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "100";
        DoorRun& run = node.start(std::move(options));
        silentAt(q, node, "Keyboard timeout after 4.0 minutes . . .");
        EXPECT_FALSE(run.caller().contains("Sorry, but your time has expired!"));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(KeyWaitWatch, TimeRunningOutAtEachQuestionEndsTheCall) {
    for (const Question& q : questions()) {
        SCOPED_TRACE(q.name);
        rig::Node node(kList);
        // Three minutes left: under two after the second minute, long before
        // the inactivity limit.
        Lines door = remoteDoorSysLines();
        door[17] = "180";
        door[18] = "3";
        node.dir.write("DOOR.SYS", dosLines(door));
        DoorOptions options;
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "60";
        DoorRun& run = node.start(std::move(options));
        silentAt(q, node, "Sorry, but your time has expired!");
        EXPECT_FALSE(run.caller().contains("Keyboard timeout"));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace wb::e2e

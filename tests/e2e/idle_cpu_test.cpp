// A caller who sits at a question costs no measurable CPU: the program
// blocks until a key or a hang-up instead of looking again and again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

void writeNode(const NodeDir& node) {
    node.write("door.cfg", bookConfig(bookLines("0", 3, {"one", "two", "three"})));
    std::vector<std::string> drop(52);
    drop[0] = "COM1:";
    drop[1] = "38400";
    drop[9] = "JOHN SMITH";
    drop[18] = "60";
    drop[19] = "GR";
    node.write("DOOR.SYS", dosLines(drop));
    node.write("WishBrd.Lst", dosLines({"[MARY]", "Nodelist", "[END]"}));
}

TEST(BookIdleCpu, WaitingAtAQuestionOrInTheInputBox) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> steps;  // wait for, then type
    } cases[] = {
        {"first question", {{"[N/y]", ""}}},
        {"typing a request", {{"[N/y]", "ya"}, {"AutoMatically", "half"}, {"half", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        writeNode(node);
        DoorOptions options;
        options.args = {"door.cfg"};
        DoorRun run(node, options);
        for (const auto& [text, keys] : c.steps) {
            ASSERT_TRUE(run.waitFor(text)) << run.diagnostics();
            if (!keys.empty()) run.send(keys);
        }
        int64_t before = run.cpuTimeMs();
        run.pumpFor(2500);
        int64_t used = run.cpuTimeMs() - before;
        // Under 5% of one CPU over 2.5 seconds.
        EXPECT_LT(used, 125) << "CPU ms while idle: " << used;
        EXPECT_FALSE(run.exited());
        run.hangUp();
        EXPECT_EQ(run.waitExit(5000), 0);
    }
}

}  // namespace
}  // namespace wb::e2e

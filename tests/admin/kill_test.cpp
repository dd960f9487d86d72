// The sysop's program killed (SIGKILL) at random moments of its rewrites:
// the list is always the old version or the new one, whole, and the next
// run gets the lock and rewrites it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fault_plan.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

pid_t spawnAdmin(const std::vector<std::string>& args) {
    AdminArgv argv(args);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv.pointers[0], argv.pointers.data());
        _exit(127);
    }
    return pid;
}

TEST(AdminKill, AKillAtAnyMomentLeavesTheOldListOrTheNew) {
    NodeDir node;
    // Entries enough that a rewrite takes a while to copy them.
    Lines entries;
    for (int i = 0; i < 3000; ++i) entries.insert(entries.end(), {"[OWNER " + std::to_string(i % 7) + "]", "request " + std::to_string(i)});
    auto listWith = [&](const std::string& notice) {
        Lines lines = {"[SYSOP]", notice};
        lines.insert(lines.end(), entries.begin(), entries.end());
        lines.push_back("[END]");
        return dosLines(lines);
    };
    const std::string a = listWith("notice A");
    const std::string b = listWith("notice B");
    node.write("a.txt", "notice A\n");
    node.write("b.txt", "notice B\n");
    node.write("WishBrd.Lst", a);

    const int kills = test::kSanitizerBuild ? 40 : 150;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int old = 0, replaced = 0;
    for (int i = 0; i < kills; ++i) {
        const std::string before = node.read("WishBrd.Lst");
        const bool toB = before == a;
        const pid_t pid = spawnAdmin({"-d", node.path(), "notice", "set", node.pathOf(toB ? "b.txt" : "a.txt")});
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string after = node.read("WishBrd.Lst");
        ASSERT_TRUE(after == a || after == b) << "kill " << i << ": the list is neither version";
        (after == before ? old : replaced) += 1;
        ASSERT_TRUE(test::lockIsFree(node.pathOf("WishBrd.Lck"))) << "kill " << i;
    }
    std::printf("[ figures  ] %d kills: %d left the old list, %d the new\n", kills, old, replaced);
    // Whatever was left behind, the next run works and reads the list whole.
    const ToolRun run = runAdmin({"-d", node.path(), "notice", "set", node.pathOf("a.txt")});
    EXPECT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(node.read("WishBrd.Lst"), a);
    const ToolRun check = runAdmin({"-d", node.path(), "check"});
    EXPECT_EQ(check.status, 0) << check.both();
}

}  // namespace
}  // namespace wb::e2e

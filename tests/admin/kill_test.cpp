// The sysop's program killed (SIGKILL) at random moments of its rewrites:
// the list is always the old version or the new one, whole, and the next
// run gets the lock and rewrites it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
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

pid_t spawnAdmin(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) {
    AdminArgv argv(args);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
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

// A fill killed at any moment: the list is the old one, every entry there
// and no notice, or the new one, the entries gone and each with its
// notice; never one without the other.
TEST(AdminKill, AKillAtAnyMomentOfAFillLeavesEntriesAndNoticesTogether) {
    NodeDir node;
    Lines lines = {"[SYSOP]", "notice"};
    for (int i = 0; i < 3000; ++i) {
        lines.insert(lines.end(),
                     {"[OWNER " + std::to_string(i % 7) + "]", "request " + std::to_string(i)});
    }
    lines.insert(lines.end(), {"[END]", "a note"});
    const std::string old = dosLines(lines);
    node.write("WishBrd.Lst", old);
    const std::map<std::string, std::string> clock = {
        {"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"}};
    const ToolRun list = runAdmin({"-d", node.path(), "list", "--json"});
    ASSERT_EQ(list.status, 0) << list.both();
    const std::string version = nlohmann::json::parse(list.out)["version"];
    const std::vector<std::string> fill = {"-d",  node.path(), "fill",   "--expect", version,
                                           "2",   "2999",      "--note", "done"};
    const ToolRun clean = runAdmin(fill, {.cwd = {}, .env = clock, .input = {}});
    ASSERT_EQ(clean.status, 0) << clean.both();
    const std::string filled = node.read("WishBrd.Lst");
    ASSERT_NE(filled.find("[FILLED 12-23-2026]\r\n[OWNER 1]\r\nrequest 1\r\ndone\r\n"),
              std::string::npos);

    const int kills = test::kSanitizerBuild ? 40 : 150;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int before = 0, after = 0;
    for (int i = 0; i < kills; ++i) {
        node.write("WishBrd.Lst", old);
        const pid_t pid = spawnAdmin(fill, clock);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string now = node.read("WishBrd.Lst");
        ASSERT_TRUE(now == old || now == filled) << "kill " << i << ": the list is neither version";
        (now == old ? before : after) += 1;
        ASSERT_TRUE(test::lockIsFree(node.pathOf("WishBrd.Lck"))) << "kill " << i;
    }
    std::printf("[ figures  ] %d kills of fill: %d left the old list, %d the filled one\n", kills,
                before, after);
}

}  // namespace
}  // namespace wb::e2e

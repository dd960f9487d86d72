// The sysop's program killed (SIGKILL) at random moments of its rewrites:
// the list is always the old version or the new one, whole, and the next
// run gets the lock and rewrites it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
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

// editor: VISUAL for the run, when given. The day is a fixed one, as a
// fill writes it into the list.
pid_t spawnAdmin(const std::vector<std::string>& args, const std::string& editor = {}) {
    AdminArgv argv(args);
    std::string visual = "VISUAL=" + editor;
    std::string clock = "WISHBOARD_TEST_CLOCK=2026-12-23T12:00:00";
    char* envp[] = {visual.data(), clock.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(argv.pointers[0], argv.pointers.data(), envp);
        _exit(127);
    }
    return pid;
}

// A kill at a random moment of each run of a command that flips the list
// between two versions.
struct KillRun {
    int old = 0;
    int replaced = 0;
};

template <typename Spawn>
KillRun killAtRandom(const NodeDir& node, const std::string& a, const std::string& b, int kills,
                     Spawn&& spawn) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    KillRun done;
    for (int i = 0; i < kills; ++i) {
        const std::string before = node.read("WishBrd.Lst");
        const pid_t pid = spawn(before == a);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string after = node.read("WishBrd.Lst");
        EXPECT_TRUE(after == a || after == b) << "kill " << i << ": the list is neither version";
        (after == before ? done.old : done.replaced) += 1;
        EXPECT_TRUE(test::lockIsFree(node.pathOf("WishBrd.Lck"))) << "kill " << i;
        if (::testing::Test::HasFailure()) break;
    }
    return done;
}

TEST(AdminKill, AKillAtAnyMomentLeavesTheOldListOrTheNew) {
    // Entries enough that a rewrite takes a while to copy them.
    Lines entries;
    for (int i = 0; i < 3000; ++i) entries.insert(entries.end(), {"[OWNER " + std::to_string(i % 7) + "]", "request " + std::to_string(i)});
    auto listWith = [&](const std::string& notice, bool extra) {
        Lines lines = {"[SYSOP]", notice};
        if (extra) lines.insert(lines.end(), {"[EXTRA]", "one more"});
        lines.insert(lines.end(), entries.begin(), entries.end());
        lines.push_back("[END]");
        return dosLines(lines);
    };
    const int kills = test::kSanitizerBuild ? 40 : 150;
    const std::string withExtra = listWith("notice A", true);
    const std::string versionWithExtra = [&] {
        NodeDir node;
        node.write("WishBrd.Lst", withExtra);
        const ToolRun list = runAdmin({"-d", node.path(), "list", "--json"});
        EXPECT_EQ(list.status, 0) << list.both();
        return nlohmann::json::parse(list.out)["version"].get<std::string>();
    }();
    struct Command {
        const char* name;
        std::string a, b;  // the two versions the runs flip between
        // The run that makes the other version of the list.
        std::function<pid_t(const NodeDir& node, bool toB)> spawn;
    } commands[] = {
        {"notice set", listWith("notice A", false), listWith("notice B", false),
         [](const NodeDir& node, bool toB) {
             return spawnAdmin({"-d", node.path(), "notice", "set", node.pathOf(toB ? "b.txt" : "a.txt")});
         }},
        // remove takes the entry out; an edit puts it back.
        {"remove, then edit", listWith("notice A", true), listWith("notice A", false),
         [](const NodeDir& node, bool toB) {
             if (toB) return spawnAdmin({"-d", node.path(), "remove", "--owner", "extra"});
             return spawnAdmin({"-d", node.path(), "--activity-log", node.pathOf("log"), "edit"},
                               node.pathOf("put-back.sh"));
         }},
        // fill takes the entry out and files its notice in the same step:
        // a kill leaves both or neither. An edit puts the old list back.
        {"fill, then edit", withExtra,
         listWith("notice A", false) +
             dosLines({"[FILLED 12-23-2026]", "[EXTRA]", "one more", "done"}),
         [&](const NodeDir& node, bool toB) {
             if (toB) {
                 return spawnAdmin({"-d", node.path(), "fill", "--expect", versionWithExtra, "1",
                                    "--note", "done"});
             }
             return spawnAdmin({"-d", node.path(), "edit"}, node.pathOf("put-old.sh"));
         }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        node.write("a.txt", "notice A\n");
        node.write("b.txt", "notice B\n");
        node.write("put-back.sh", "#!/bin/sh\nsed -i 's/^\\[OWNER 0\\]\\r$/[EXTRA]\\r\\none more\\r\\n[OWNER 0]\\r/;T;:a;n;ba' \"$1\"\n");
        chmod(node.pathOf("put-back.sh").c_str(), 0755);
        node.write("old.lst", c.a);
        node.write("put-old.sh", "#!/bin/sh\ncat '" + node.pathOf("old.lst") + "' > \"$1\"\n");
        chmod(node.pathOf("put-old.sh").c_str(), 0755);
        node.write("WishBrd.Lst", c.a);
        const KillRun run = killAtRandom(node, c.a, c.b, kills, [&](bool toB) { return c.spawn(node, toB); });
        std::printf("[ figures  ] %s: %d kills: %d left the old list, %d the new\n", c.name, kills,
                    run.old, run.replaced);
        // Whatever was left behind, the next run works and reads the list whole.
        node.write("WishBrd.Lst", c.a);
        waitpid(c.spawn(node, true), nullptr, 0);
        EXPECT_EQ(node.read("WishBrd.Lst"), c.b);
        const ToolRun check = runAdmin({"-d", node.path(), "check"});
        EXPECT_EQ(check.status, 0) << check.both();
    }
}

}  // namespace
}  // namespace wb::e2e

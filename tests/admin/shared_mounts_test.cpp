// One door directory seen through two mounts of a network file system, as
// by two machines: nodes on both add at once while the sysop's tool removes
// from the other, and the tool killed on one mount while it holds the lock
// never stops the other. WB_TEST_MOUNTS names the two mounts of one volume
// ("/mnt/a:/mnt/b", as scripts/test-cluster sets it); without it the tests
// are skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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

// The test's own directory on the first mount, and the same directory
// through the second.
struct TwoViews {
    std::unique_ptr<NodeDir> first;
    std::unique_ptr<NodeDir> second;
};

std::optional<TwoViews> twoViews() {
    const char* mounts = std::getenv("WB_TEST_MOUNTS");
    if (!mounts || !*mounts) return std::nullopt;
    const std::string text = mounts;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        ADD_FAILURE() << "WB_TEST_MOUNTS is not FIRST:SECOND: " << text;
        return std::nullopt;
    }
    TwoViews views;
    views.first = std::make_unique<NodeDir>(text.substr(0, colon));
    const std::string name = std::filesystem::path(views.first->path()).filename();
    views.second = std::make_unique<NodeDir>(NodeDir::Existing{text.substr(colon + 1) + "/" + name});
    return views;
}

std::string versionSeenThrough(const NodeDir& view) {
    const ToolRun run = runAdmin({"-d", view.path(), "list", "--json"});
    EXPECT_EQ(run.status, 0) << run.both();
    return nlohmann::json::parse(run.out)["version"];
}

constexpr int kNodes = 8;
constexpr int kRounds = 6;

// One round: every node's caller on its way to the last key of an
// addition, half of the nodes on each mount, then all of them adding at
// once while the sysop's tool on the second mount removes three entries.
void addOnBothMountsWhileTheSysopRemoves(const TwoViews& views, int round) {
    Lines file = {"[SYSOP]", "Double credit"};
    for (int i = 0; i < 6; ++i) file.insert(file.end(), {"[MARY]", "old " + std::to_string(i)});
    file.push_back("[END]");
    views.first->write("WishBrd.Lst", dosLines(file));
    const std::string version = versionSeenThrough(*views.second);

    DoorOptions options;
    options.args = {"door.cfg"};
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "2";
    std::vector<std::unique_ptr<DoorRun>> runs;
    for (int i = 0; i < kNodes; ++i) {
        runs.push_back(std::make_unique<DoorRun>(i % 2 ? *views.second : *views.first, options));
        ASSERT_TRUE(runs[i]->waitFor("[N/y]")) << runs[i]->diagnostics();
        runs[i]->send("ya");
        ASSERT_TRUE(runs[i]->waitFor("AutoMatically")) << runs[i]->diagnostics();
        runs[i]->send("round " + std::to_string(round) + " node " + std::to_string(i + 1) + "\r");
        ASSERT_TRUE(runs[i]->waitFor("Add This?")) << runs[i]->diagnostics();
    }
    ToolRun removal;
    std::thread sysop([&] {
        removal = runAdmin({"-d", views.second->path(), "remove", "--expect", version, "2", "4", "6"});
    });
    for (auto& r : runs) r->send("y");
    for (auto& r : runs) EXPECT_EQ(r->waitExit(), 0) << r->diagnostics();
    sysop.join();
    ASSERT_EQ(removal.status, 0) << removal.both();

    // Read back through the mount that did not write last, then the other.
    for (const NodeDir* view : {views.first.get(), views.second.get()}) {
        SCOPED_TRACE(view->path());
        const std::string after = view->read("WishBrd.Lst");
        for (int i = 1; i <= kNodes; ++i) {
            EXPECT_NE(after.find("[JOHN SMITH]\r\nround " + std::to_string(round) + " node " +
                                 std::to_string(i) + "\r\n"),
                      std::string::npos)
                << "node " << i << " lost";
        }
        for (int i = 0; i < 6; ++i) {
            const bool gone = i == 1 || i == 3 || i == 5;
            EXPECT_EQ(after.find("[MARY]\r\nold " + std::to_string(i) + "\r\n") == std::string::npos, gone)
                << "old " << i;
        }
        EXPECT_EQ(after.size(), dosLines(file).size() - 3 * 15 + kNodes * (14 + 16))
            << "nothing else lost or added";
        EXPECT_FALSE(view->exists("WishBrd.New"));
    }
}

TEST(SharedMounts, NodesOnBothMountsAddWhileTheSysopRemoves) {
    auto views = twoViews();
    if (!views) GTEST_SKIP() << "WB_TEST_MOUNTS is not set (scripts/test-cluster sets it)";
    Lines app = bookLines();
    app[14] = "0";
    app[15] = "10";
    views->first->write("door.cfg", bookConfig(app));
    views->first->write("DOOR.SYS", remoteDoorSys());
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        addOnBothMountsWhileTheSysopRemoves(*views, round);
        if (HasFatalFailure() || HasFailure()) return;
    }
}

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

// The sysop's tool on the first mount killed at random moments of its
// rewrite, the lock perhaps held: the tool on the second mount gets the
// lock each time and finds the old list or the new, whole.
TEST(SharedMounts, AKillOnOneMountNeverStopsTheOther) {
    auto views = twoViews();
    if (!views) GTEST_SKIP() << "WB_TEST_MOUNTS is not set (scripts/test-cluster sets it)";
    Lines entries;
    for (int i = 0; i < 3000; ++i)
        entries.insert(entries.end(), {"[OWNER " + std::to_string(i % 7) + "]", "request " + std::to_string(i)});
    auto listWith = [&](const std::string& notice) {
        Lines lines = {"[SYSOP]", notice};
        lines.insert(lines.end(), entries.begin(), entries.end());
        lines.push_back("[END]");
        return dosLines(lines);
    };
    const std::string a = listWith("notice A");
    const std::string b = listWith("notice B");
    views->first->write("a.txt", "notice A\n");
    views->first->write("b.txt", "notice B\n");
    views->first->write("WishBrd.Lst", a);

    std::mt19937 random(1);
    std::uniform_int_distribution<int> delayUs(0, 50000);
    int old = 0, replaced = 0;
    for (int i = 0; i < 30; ++i) {
        const std::string before = views->second->read("WishBrd.Lst");
        const pid_t pid = spawnAdmin({"-d", views->first->path(), "notice", "set",
                                      views->first->pathOf(before == a ? "b.txt" : "a.txt")});
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string after = views->second->read("WishBrd.Lst");
        ASSERT_TRUE(after == a || after == b) << "kill " << i << ": the list is neither version";
        (after == before ? old : replaced) += 1;
        // The other machine goes on at once: its own rewrite gets the lock.
        const std::string next = after == a ? "b.txt" : "a.txt";
        const ToolRun run = runAdmin({"-d", views->second->path(), "notice", "set", views->second->pathOf(next)});
        ASSERT_EQ(run.status, 0) << "kill " << i << ": " << run.both();
        EXPECT_TRUE(views->first->read("WishBrd.Lst") == (next == "a.txt" ? a : b))
            << "kill " << i << ": the first mount does not read what the second wrote";
    }
    std::printf("[ figures  ] 30 kills on one mount: %d left the old list, %d the new\n", old, replaced);
    const ToolRun check = runAdmin({"-d", views->second->path(), "check"});
    EXPECT_EQ(check.status, 0) << check.both();
}

}  // namespace
}  // namespace wb::e2e

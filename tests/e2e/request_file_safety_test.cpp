// The request file under pressure, through the built program: one caller on
// several nodes at once against the per-caller limit, removals that take
// exactly the entry chosen, what the sysop finds in the error log when a
// file step is refused, and the wait for a lock another program holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

void writeNode(const NodeDir& node, const std::string& userName, int limit, const Lines& list) {
    // The standard colours, no credit warning and the given per-caller limit.
    node.write("door.cfg", bookConfig(bookLines("0", limit)));
    node.write("DOOR.SYS", remoteDoorSys(userName));
    if (!list.empty()) node.write("WishBrd.Lst", dosLines(list));
}

DoorOptions visitOptions() { return fastClockVisit(); }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RequestFileSafety, OneCallerOnSixNodesAddsNoMoreThanTheLimit) {
    constexpr int kNodes = 6;
    constexpr int kLimit = 3;
    NodeDir shared;
    writeNode(shared, "JOHN SMITH", kLimit, {"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"});

    // Every node has listed the file with none of John's entries in it and
    // waits at "Add This?" before any of them answers.
    // The door's clock at twice real speed, no faster: a node waits for
    // another's lock for half a minute of its own time, and the others'
    // rewrites take real time on a busy machine.
    DoorOptions options = visitOptions();
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "2";
    std::vector<std::unique_ptr<DoorRun>> runs;
    for (int i = 0; i < kNodes; ++i) {
        runs.push_back(std::make_unique<DoorRun>(shared, options));
        ASSERT_TRUE(runs[i]->waitFor("You Have 0 Requests")) << runs[i]->diagnostics();
        runs[i]->send("ya");
        ASSERT_TRUE(runs[i]->waitFor("AutoMatically"));
        runs[i]->send("from node " + std::to_string(i + 1) + "\r");
        ASSERT_TRUE(runs[i]->waitFor("Add This?"));
    }
    for (auto& r : runs) r->send("y");

    int added = 0, refused = 0;
    for (auto& r : runs) {
        EXPECT_TRUE(r->waitFor(
            [&] {
                const std::string& got = r->caller().received();
                return got.find("Request Added") != std::string::npos ||
                       got.find("Requests Per Person") != std::string::npos;
            },
            20000))
            << r->diagnostics();
        EXPECT_EQ(r->waitExit(), 0) << r->diagnostics();
        const std::string& got = r->caller().received();
        if (got.find("Request Added") != std::string::npos) ++added;
        if (got.find("Sorry") != std::string::npos && got.find("Requests Per Person") != got.npos)
            ++refused;
    }
    EXPECT_EQ(added, kLimit);
    EXPECT_EQ(refused, kNodes - kLimit);
    const std::string after = shared.read("WishBrd.Lst");
    EXPECT_EQ(occurrences(after, "[JOHN SMITH]\r\nfrom node "), size_t{kLimit}) << after;
    const std::string kept = dosLines({"[SYSOP]", "Double credit", "[MARY]", "m"});
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_TRUE(after.ends_with("\r\n[END]\r\n"));
    EXPECT_FALSE(shared.exists("WishBrd.New"));
}

TEST(RequestFileSafety, RemovalsTakeExactlyTheEntriesTheListCounted) {
    struct Case {
        const char* name;
        Lines file;
        std::string countLine;  // as the list view shows it
        std::string keys;       // after "yr"
        Lines expected;
    } cases[] = {
        {"one of two identical requests",
         {"[JOHN SMITH]", "Nodelist", "[MARY]", "m", "[JOHN SMITH]", "Nodelist", "[END]"},
         "You Have 2 Requests",
         "2",
         {"[JOHN SMITH]", "Nodelist", "[MARY]", "m", "[END]"}},
        {"an owner line with a trailing blank, removing one",
         {"[MARY]", "m", "[JOHN SMITH] ", "Nodelist", "[END]"},
         "You Have 1 Requests",
         "1",
         {"[MARY]", "m", "[END]"}},
        {"an owner line with blanks around it, removing all",
         {" [JOHN SMITH]  ", "Nodelist", "[MARY]", "m", "[JOHN SMITH] ", "Telix", "[END]"},
         "You Have 2 Requests",
         "a",
         {"[MARY]", "m", "[END]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        writeNode(node, "JOHN SMITH", 3, c.file);
        DoorRun run(node, visitOptions());
        ASSERT_TRUE(run.waitFor(c.countLine)) << run.diagnostics();
        ASSERT_TRUE(run.waitFor("[N/y]"));
        run.send("yr");
        ASSERT_TRUE(run.waitFor("Which Request Do You Want To Remove")) << run.diagnostics();
        run.send(c.keys);
        ASSERT_TRUE(run.waitFor("Returning To BBS..."));
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(c.expected));
        EXPECT_FALSE(node.exists("WishBrd.New"));
    }
}

TEST(RequestFileSafety, ADirectoryNamedLikeTheListIsLoggedForTheSysop) {
    NodeDir node;
    writeNode(node, "JOHN SMITH", 3, {});
    node.write("WishBrd.Lst/inside", "not a list");
    DoorRun run(node, visitOptions());
    ASSERT_TRUE(run.waitFor("AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!"))
        << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
    const std::string log = node.read("PORVAN.ERR");
    EXPECT_TRUE(log.starts_with("Porvane: ERROR # ")) << log;
    EXPECT_NE(log.find(" in Line 520  ON 12-23-2026 AT "), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(" - opening WishBrd.Lst\r\n")) << log;
    EXPECT_EQ(occurrences(log, "\n"), 1u) << log;
}


// An exclusive flock on the node's lock file, as another node's rewrite
// holds it, until release() or the end.
class HeldLock {
public:
    explicit HeldLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST(RequestFileSafety, AHangUpOrAnEndRequestWhileWaitingForTheLockEndsTheCallUnwritten) {
    struct Case {
        const char* name;
        void (DoorRun::*end)();
    } cases[] = {
        {"the caller hangs up", &DoorRun::hangUp},
        {"SIGTERM", &DoorRun::sigterm},
        {"SIGHUP", &DoorRun::sighup},
    };
    const Lines list = {"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        writeNode(node, "JOHN SMITH", 3, list);
        HeldLock other(node.pathOf("WishBrd.Lck"));
        // The real clock: the door's bound of half a minute stays far off.
        DoorOptions options;
        options.args = {"door.cfg"};
        DoorRun run(node, options);
        ASSERT_TRUE(run.waitFor("You Have 0 Requests")) << run.diagnostics();
        run.send("ya");
        ASSERT_TRUE(run.waitFor("AutoMatically")) << run.diagnostics();
        run.send("lost request\r");
        ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
        run.send("y");
        // Once the door has taken the "y" it goes straight for the lock.
        for (int i = 0; i < 2000 && !run.callerInputTaken(); ++i) run.pumpFor(10);
        ASSERT_TRUE(run.callerInputTaken()) << run.diagnostics();

        const auto asked = std::chrono::steady_clock::now();
        (run.*c.end)();
        const int promptly = run.waitExit(5000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - asked)
                              .count();
        other.release();
        EXPECT_EQ(promptly, 0) << "still waiting for the lock " << took << " ms later\n"
                               << run.diagnostics();
        if (promptly == -1) {
            run.waitExit();
        } else {
            std::printf("[ figures  ] %s while waiting for the lock: ended %lld ms later\n",
                        c.name, static_cast<long long>(took));
        }
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(list));
        EXPECT_FALSE(node.exists("WishBrd.New"));
        EXPECT_FALSE(node.exists("PORVAN.ERR"));
        EXPECT_EQ(run.caller().received().find("Request Added"), std::string::npos);
    }
}

TEST(RequestFileSafety, ALockHeldForHalfAMinuteEndsInTheErrorScreen) {
    const Lines list = {"[MARY]", "m", "[END]"};
    NodeDir node;
    writeNode(node, "JOHN SMITH", 3, list);
    HeldLock other(node.pathOf("WishBrd.Lck"));
    // 20 door seconds to the real one: the half minute passes in 1.5 s.
    DoorRun run(node, visitOptions());
    ASSERT_TRUE(run.waitFor("You Have 0 Requests")) << run.diagnostics();
    run.send("ya");
    ASSERT_TRUE(run.waitFor("AutoMatically")) << run.diagnostics();
    run.send("held out\r");
    ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
    run.send("y");
    ASSERT_TRUE(run.waitFor("AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!"))
        << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
    other.release();
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(list));
    EXPECT_FALSE(node.exists("WishBrd.New"));
    const std::string log = node.read("PORVAN.ERR");
    EXPECT_TRUE(log.starts_with("Porvane: ERROR #  75  in Line 510  ON 12-23-2026 AT ")) << log;
    EXPECT_TRUE(log.ends_with(" - locking WishBrd.Lck: held elsewhere for half a minute\r\n"))
        << log;
    EXPECT_EQ(occurrences(log, "\n"), 1u) << log;
}

}  // namespace
}  // namespace wb::e2e

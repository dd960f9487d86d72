// A hang-up or a termination request during one of the fixed pauses of a
// visit (the terminal probe, "Request Added", "Request Aborted", the limit
// screen, "No Requests Of Yours Found", the error screen) ends the built
// program at once, as a lost carrier does anywhere else: the drop file is
// written back and the BBS gets its node back without waiting out the pause.
// The door's clock runs at real speed here, so each pause lasts its full two
// seconds or more, and the bound is half of that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visit_rig.h"

namespace wb::e2e {
namespace {

constexpr long kPromptlyMs = 1000;

struct Pause {
    const char* name;
    Lines list;
    Lines app;
    std::vector<std::pair<std::string, std::string>> before;  // text to wait for, keys
    std::string shown;  // the pause has begun once this is on the caller's screen
    bool probe = false;  // the caller's terminal never answers the ANSI question
};

std::vector<Pause> pauses() {
    const Lines mine = {"[JOHN SMITH]", "a", "[END]"};
    const Lines full = {"[JOHN SMITH]", "a", "[JOHN SMITH]", "b", "[JOHN SMITH]", "c", "[END]"};
    const Lines others = {"[MARY]", "m", "[END]"};
    Lines eighteen = bookLines();
    eighteen.pop_back();
    return {
        {"terminal probe", mine, bookLines(), {}, "", true},
        {"Request Added",
         mine,
         bookLines(),
         {{"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "y"}, {"AutoMatically", "req\r"},
          {"[Y/n]", "y"}},
         "Request Added"},
        {"Request Aborted",
         mine,
         bookLines(),
         {{"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "n"}},
         "Request Aborted"},
        {"limit screen", full, bookLines(), {{"[N/y]", "y"}, {"[A/r/q]", "a"}},
         "Requests Per Person"},
        {"nothing to remove", others, bookLines(), {{"[N/y]", "y"}, {"[A/r/q]", "r"}},
         "No Requests Of Yours Found"},
        {"error screen", mine, eighteen, {}, "RE-RUN THE SETUP UTILITY"},
    };
}

// Plays the visit into the pause, ends the line there the given way and
// checks that the program ended promptly, as at a lost carrier.
void endInEachPause(const std::function<void(DoorRun&)>& end) {
    for (const Pause& p : pauses()) {
        SCOPED_TRACE(p.name);
        rig::Node node(p.list, p.app);
        DoorOptions options;
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "1";
        options.answerQueries = !p.probe;
        DoorRun& run = node.start(std::move(options));
        for (const auto& [text, keys] : p.before) {
            ASSERT_TRUE(run.waitFor(text)) << run.diagnostics();
            run.send(keys);
        }
        if (p.probe) {
            ASSERT_TRUE(run.waitFor([&] { return run.caller().received().find("\x1b[6n") !=
                                                 std::string::npos; }))
                << run.diagnostics();
        } else {
            ASSERT_TRUE(run.waitFor(p.shown)) << run.diagnostics();
        }
        end(run);
        int code = -2;
        const long ms = node.msToExit(10000, &code);
        ASSERT_NE(ms, -1) << run.diagnostics();
        EXPECT_LT(ms, kPromptlyMs) << run.diagnostics();
        EXPECT_EQ(code, 0);
        EXPECT_NE(node.dir.read("DOOR.SYS").find("\r\n12-20-26\r\n"), std::string::npos)
            << "the drop file was not written back";
        EXPECT_FALSE(run.caller().contains("Returning To BBS..."));
    }
}

TEST(PauseHangUp, HangUpInEachPauseEndsTheCallAtOnce) {
    endInEachPause([](DoorRun& run) { run.hangUp(); });
}

TEST(PauseHangUp, TerminationRequestInEachPauseEndsTheCallAtOnce) {
    endInEachPause([](DoorRun& run) { run.sigterm(); });
}

// The sysop's own local test call has no line to lose, but a termination
// request during a pause ends it at once all the same.
TEST(PauseHangUp, TerminationRequestInAPauseOfALocalCallEndsItAtOnce) {
    rig::Node node;
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.sysopPty = true;
    options.args = {"door.cfg", "LOCAL"};
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "1";
    DoorRun& run = node.start(std::move(options));
    for (const auto& [text, keys] : std::vector<std::pair<std::string, std::string>>{
             {"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "n"}}) {
        ASSERT_TRUE(run.waitForSysop(text)) << run.diagnostics();
        run.sendSysop(keys);
    }
    ASSERT_TRUE(run.waitForSysop("Request Aborted")) << run.diagnostics();
    run.sigterm();
    int code = -2;
    const long ms = node.msToExit(10000, &code);
    ASSERT_NE(ms, -1) << run.diagnostics();
    EXPECT_LT(ms, kPromptlyMs) << run.diagnostics();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(run.sysop().contains("Returning To BBS..."));
    EXPECT_EQ(node.dir.read("DOOR.SYS"), node.dropFile);
}

}  // namespace
}  // namespace wb::e2e

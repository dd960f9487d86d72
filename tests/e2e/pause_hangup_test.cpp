// A hang-up or a termination request during one of the fixed pauses of a
// visit (the terminal probe, "Request Added", "Request Aborted", the limit
// screen, "No Requests Of Yours Found", the error screen) ends the built
// program at once, as a lost carrier does anywhere else: the drop file is
// written back and the BBS gets its node back without waiting out the pause.
// The door's clock runs at real speed here, so each pause lasts its full two
// seconds or more, and the bound is half of that.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

// The message screens of start-up pause for seconds before the program
// ends; a termination request there ends it at once all the same.
TEST(PauseHangUp, TerminationRequestInAStartUpMessageEndsTheProgramAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* configLine1;  // null: door.cfg as the rig writes it
        bool noStandardInput;  // standard input open for writing only
        const char* shown;
    };
    const Case cases[] = {
        {"no configuration file named", {""}, nullptr, false, "No Configuration file"},
        {"no drop file family", {"door.cfg"}, "NODE.TXT", false, "Configuration error!"},
        {"no driver on standard input", {"door.cfg", "/FD"}, nullptr, true,
         "Fossil driver not initialized!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig::Node node;
        if (c.configLine1 != nullptr)
            node.dir.write("door.cfg", dosLines(coreLines(c.configLine1)) + dosLines(bookLines()));
        DoorOptions options;
        options.caller = DoorOptions::Caller::None;
        options.sysopPty = true;
        options.args = c.args;
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "1";
        if (c.noStandardInput) {
            options.command = {"sh", "-c", "exec \"$0\" \"$@\" 0>/dev/null", WISHBOARD_BIN};
            for (const std::string& arg : c.args) options.command.push_back(arg);
        }
        DoorRun& run = node.start(std::move(options));
        ASSERT_TRUE(run.waitForSysop(c.shown)) << run.diagnostics();
        run.sigterm();
        int code = -2;
        const long ms = node.msToExit(10000, &code);
        ASSERT_NE(ms, -1) << run.diagnostics();
        EXPECT_LT(ms, kPromptlyMs) << run.diagnostics();
        EXPECT_EQ(code, 0);
    }
}

// A caller idle for 50 seconds at a question has the line closed and
// opened again after a pause of two seconds. The door's clock runs at twice
// real speed, so the pause begins 25 s after the start and lasts one second;
// the line ends half a second into it, and the program must be gone within
// a fifth of a second, long before the pause would have run out.
void endInTheIdleReopenPause(const std::function<void(DoorRun&)>& end) {
    constexpr long kIntoThePauseMs = 25500;
    constexpr long kAtOnceMs = 200;
    rig::Node node({"[JOHN SMITH]", "a", "[END]"});
    DoorOptions options;
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "2";
    const auto started = std::chrono::steady_clock::now();
    DoorRun& run = node.start(std::move(options));
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    run.pumpFor(static_cast<int>(kIntoThePauseMs - waited));
    ASSERT_FALSE(run.exited()) << run.diagnostics();
    end(run);
    int code = -2;
    const long ms = node.msToExit(10000, &code);
    ASSERT_NE(ms, -1) << run.diagnostics();
    EXPECT_LT(ms, kAtOnceMs) << run.diagnostics();
    EXPECT_EQ(code, 0);
    EXPECT_NE(node.dir.read("DOOR.SYS").find("\r\n12-20-26\r\n"), std::string::npos)
        << "the drop file was not written back";
}

TEST(PauseHangUp, HangUpInTheIdleReopenPauseEndsTheCallAtOnce) {
    endInTheIdleReopenPause([](DoorRun& run) { run.hangUp(); });
}

TEST(PauseHangUp, TerminationRequestInTheIdleReopenPauseEndsTheCallAtOnce) {
    endInTheIdleReopenPause([](DoorRun& run) { run.sigterm(); });
}

}  // namespace
}  // namespace wb::e2e

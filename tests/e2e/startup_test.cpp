// Start-up and the end of a call of the built program, as a BBS runs it:
// the configuration and drop file in a node directory, the caller on a
// socket, the sysop on a pty.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace wb::e2e {
namespace {

std::string doorSys() {
    std::vector<std::string> lines(52);
    lines[0] = "COM1:";
    lines[1] = lines[4] = "2400";
    lines[3] = "1";
    lines[5] = "Y";
    lines[9] = "JOHN SMITH";
    lines[16] = "12/01/26";
    lines[18] = "60";
    lines[19] = "GR";
    lines[43] = "11:30";
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

size_t countOf(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The door's pauses run ten times faster on the program's test clock.
DoorOptions fastOptions() {
    DoorOptions options;
    options.env = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                   {"WISHBOARD_TEST_CLOCK_RATE", "10"}};
    return options;
}

void writeNode(const NodeDir& node, std::string_view dropFileLine) {
    node.write("DOOR.CFG", std::string(dropFileLine) + "\r\nTestBBS\r\nSam\r\nSysop\r\n");
    node.write("DOOR.SYS", doorSys());
}

// Start-up that cannot begin a call: the sysop sees why, the program ends
// as a door that ran, and the BBS's drop file is left as it was.
TEST(Startup, WithoutAUsableSetupTheCallNeverStarts) {
    struct Case {
        const char* name;
        const char* configuration;  // the door's argument
        const char* dropFileLine;   // line 1 of DOOR.CFG
        bool withCaller;
        const char* sysopSees;
        const char* errorLog;  // what PORVAN.ERR holds; nullptr: no such file
    } cases[] = {
        {"missing configuration file", "NOPE.CFG", "DOOR.SYS", false, "File not found",
         "Porvane: ERROR #  53  in Line 10  ON "},
        {"unknown drop-file family", "DOOR.CFG", "NODE1.TXT", true, "Configuration error!",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        writeNode(node, c.dropFileLine);
        DoorOptions options = fastOptions();
        if (!c.withCaller) options.caller = DoorOptions::Caller::None;
        options.sysopPty = true;
        options.args = {c.configuration};
        DoorRun run(node, options);
        EXPECT_TRUE(run.waitForSysop(c.sysopSees));
        EXPECT_EQ(run.waitExit(), 0);
        if (c.errorLog == nullptr) {
            EXPECT_FALSE(node.exists("PORVAN.ERR"));
        } else {
            ASSERT_TRUE(node.exists("PORVAN.ERR"));
            EXPECT_NE(node.read("PORVAN.ERR").find(c.errorLog), std::string::npos);
        }
        EXPECT_EQ(node.read("DOOR.SYS"), doorSys());
        if (c.withCaller) {
            EXPECT_EQ(run.caller().received(), "");
        }
    }
}

TEST(Startup, ProbeAsksTwiceOnlyWithoutAnswer) {
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answering terminal" : "silent terminal");
        NodeDir node;
        writeNode(node, "DOOR.SYS");
        DoorOptions options = fastOptions();
        options.answerQueries = answer;
        options.args = {"DOOR.CFG"};
        DoorRun run(node, options);
        // After the probe the door clears the caller's screen in ANSI.
        ASSERT_TRUE(run.waitFor(
            [&] { return run.caller().received().find("\x1b[2J") != std::string::npos; }));
        const std::string& received = run.caller().received();
        const std::string beforeClear = received.substr(0, received.find("\x1b[2J"));
        EXPECT_EQ(countOf(beforeClear, "\x1b[6n"), answer ? 1u : 2u);
        run.hangUp();
        EXPECT_EQ(run.waitExit(), 0);
    }
}

TEST(Startup, HangUpWritesTheDropFileBack) {
    NodeDir node;
    writeNode(node, "DOOR.SYS");
    DoorOptions options = fastOptions();
    options.args = {"DOOR.CFG"};
    DoorRun run(node, options);
    ASSERT_TRUE(
        run.waitFor([&] { return run.caller().received().find("\x1b[6n") != std::string::npos; }));
    run.hangUp();
    EXPECT_EQ(run.waitExit(), 0);
    const std::string written = node.read("DOOR.SYS");
    // Written back from the record: the date in MM-DD-YY, the caller kept.
    EXPECT_NE(written.find("\r\n12-01-26\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\nJOHN SMITH\r\n"), std::string::npos);
    EXPECT_FALSE(node.exists("PORVAN.ERR"));
}

// The request book's own lines after the door core's four: colours, the
// credit warning switch, the per-caller limit and the warning's texts.
std::string appLines() {
    std::string text;
    for (const char* line : {"7", "15", "8", "4", "8", "7", "15", "7", "15", "4", "7", "4", "8",
                             "15", "1", "3", "Credit line one", "Credit line two", "NOTE: a note"})
        text += std::string(line) + "\r\n";
    return text;
}

// A local call has no line that could hang up; a BBS taking its node back
// (SIGHUP, then SIGTERM) or a shutdown ends it the way the door ends a call,
// with exit code 0 and the sysop's terminal given back.
TEST(Startup, TerminationRequestEndsALocalCall) {
    struct Case {
        const char* name;
        int signal;
        bool commandLineLocal;  // else a drop file naming a local call
        bool sysopTerminal;
    };
    const Case cases[] = {
        {"command line, SIGTERM", SIGTERM, true, true},
        {"command line, SIGHUP", SIGHUP, true, true},
        {"drop file, SIGTERM", SIGTERM, false, true},
        {"no sysop terminal, SIGTERM", SIGTERM, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        node.write("DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n" + appLines());
        std::string dropFile = doorSys();
        dropFile.replace(dropFile.find("2400"), 4, "LOCAL");
        node.write("DOOR.SYS", dropFile);
        DoorOptions options = fastOptions();
        options.caller = DoorOptions::Caller::None;
        options.sysopPty = c.sysopTerminal;
        options.args = {"DOOR.CFG"};
        if (c.commandLineLocal) options.args.push_back("LOCAL");
        DoorRun run(node, options);
        if (c.sysopTerminal) {
            ASSERT_TRUE(run.waitForSysop("[N/y]")) << run.diagnostics();
        } else {
            // The visit has begun once the request file has been made. Looked
            // for in short rounds: nothing here wakes the harness.
            for (int round = 0; round < 400 && !node.exists("WishBrd.Lst"); ++round)
                run.pumpFor(25);
            ASSERT_TRUE(node.exists("WishBrd.Lst")) << run.diagnostics();
        }
        if (c.signal == SIGTERM)
            run.sigterm();
        else
            run.sighup();
        EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
        EXPECT_FALSE(node.exists("PORVAN.ERR"));
        const std::string written = node.read("DOOR.SYS");
        if (c.commandLineLocal && c.sysopTerminal) {
            // Looked for in what the terminal received: leaving the terminal
            // library switches back to the screen the door started on.
            EXPECT_NE(run.sysop().received().find("Returning you to DOS"), std::string::npos);
        }
        if (c.commandLineLocal) {
            EXPECT_EQ(written, dropFile);
        } else {
            // Written back from the record, as at every end of a call.
            EXPECT_NE(written.find("\r\n12-01-26\r\n"), std::string::npos) << written;
        }
        if (c.sysopTerminal) {
            EXPECT_EQ(run.sysop().received().find("Carrier lost"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace wb::e2e

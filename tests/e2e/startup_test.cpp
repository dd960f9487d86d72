// Start-up and the end of a call of the built program, as a BBS runs it:
// the configuration and drop file in a node directory, the caller on a
// socket, the sysop on a pty.
#include <gtest/gtest.h>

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

TEST(Startup, MissingConfigurationFileIsReportedAndLogged) {
    NodeDir node;
    DoorOptions options = fastOptions();
    options.caller = DoorOptions::Caller::None;
    options.sysopPty = true;
    options.args = {"NOPE.CFG"};
    DoorRun run(node, options);
    EXPECT_TRUE(run.waitForSysop("File not found"));
    EXPECT_EQ(run.waitExit(), 0);
    ASSERT_TRUE(node.exists("PORVAN.ERR"));
    EXPECT_NE(node.read("PORVAN.ERR").find("Porvane: ERROR #  53  in Line 10  ON "),
              std::string::npos);
}

TEST(Startup, UnknownDropFileFamilyShowsTheConfigurationError) {
    NodeDir node;
    writeNode(node, "NODE1.TXT");
    DoorOptions options = fastOptions();
    options.sysopPty = true;
    options.args = {"DOOR.CFG"};
    DoorRun run(node, options);
    EXPECT_TRUE(run.waitForSysop("Configuration error!"));
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_FALSE(node.exists("PORVAN.ERR"));
    EXPECT_EQ(node.read("DOOR.SYS"), doorSys());
    EXPECT_EQ(run.caller().received(), "");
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

}  // namespace
}  // namespace wb::e2e

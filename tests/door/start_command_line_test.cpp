// Door start-up: what the command line selects, the local set-up and the
// check of the DOS version.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "support/door_rig.h"

namespace wb {
namespace {

using test::endOf;
using test::FakeLink;
using test::screenText;

using Rig = test::DoorRig;

// A DOOR.SYS for a caller on COM2 at 2400 with 60 minutes left.
std::string doorSys(std::string_view port = "COM2:", std::string_view speed = "2400") {
    // Indices count from zero, so lines[2] is the third line of the file. The vector from
    // doorSysLines must hold at least 20 lines, because lines[19] is the highest one replaced
    // here.
    std::vector<std::string> lines = test::doorSysLines(port, speed);
    lines[2] = "8";
    lines[6] = lines[7] = lines[8] = "N";
    lines[10] = "Springfield";
    lines[14] = "100";
    lines[15] = "5";
    lines[16] = "12/01/26";
    lines[19] = "GR";
    // Equal arguments have to give equal text: the DOS version test calls doorSys() a second time
    // and compares the result with the file left on disk.
    return test::dosFile(lines);
}

// Each case starts a door of its own, then checks both what start-up stored in the door's state
// and the description it handed to the link. Switches and tokens count in either letter case: /fd
// and /FD select the same mode, %irq% and %IRQ% the same variable.
TEST(StartCommandLine, SwitchesAndInterruptLine) {
    struct Case {
        const char* commandLine;
        bool fossil;
        int irq;
        const char* irqVariable;  // IRQ in the environment, or null
    };
    // A number after the slash is taken as it stands, so /10 gives 10. A token is replaced from
    // the environment first: /%IRQ% gives 7 when IRQ holds 7, and 0 when the variable is not set.
    // For the asterisk, DOOR.CFG * yields DO, which is no number and gives 0, while 12DOOR.CFG *
    // yields 12.
    const Case cases[] = {
        {"DOOR.CFG", false, 0, nullptr},
        {"door.cfg /fd", true, 0, nullptr},
        {"DOOR.CFG /5", false, 5, nullptr},
        {"DOOR.CFG /10", false, 10, nullptr},
        {"DOOR.CFG /%IRQ%", false, 7, "7"},
        {"DOOR.CFG /%irq%", false, 7, "7"},
        {"DOOR.CFG /%IRQ%", false, 0, nullptr},
        {"DOOR.CFG *", false, 0, nullptr},
        // A lone asterisk takes the first two characters of the line.
        {"12DOOR.CFG *", false, 12, nullptr},
        {"   DOOR.CFG /3 /FD", true, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // A new rig for each case, so that no file, variable or opened link of an earlier case can
        // decide a later one.
        Rig rig;
        rig.fp.writeFile("DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n");
        // The digits read for the asterisk belong to the file name too, so that command line needs
        // a configuration file under the longer name.
        rig.fp.writeFile("12DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n");
        rig.fp.writeFile("DOOR.SYS", doorSys());
        // Left unset for null, so the second /%IRQ% case really runs without the variable.
        if (c.irqVariable) rig.fp.env.set("IRQ", c.irqVariable);
        rig.fp.platform().commandLine = c.commandLine;

        // startDoor hands back an empty value when the door may go on; a value here would mean
        // that start-up had ended the program.
        EXPECT_FALSE(endOf([&] { return startDoor(rig.door); }));
        EXPECT_EQ(rig.door.state.fossilMode, c.fossil);
        EXPECT_EQ(rig.door.state.uartIrq, c.irq);
        EXPECT_FALSE(rig.door.state.commandLineLocal);
        // This has to be an ASSERT, because the next line would index an empty list if no link had
        // been opened.
        ASSERT_EQ(rig.link.opens().size(), 1u);
        const LineDescription& open = rig.link.opens()[0];
        // The port comes from COM2: in the drop file, not from the command line.
        EXPECT_EQ(open.port, 2);
        EXPECT_EQ(open.standardIo, c.fossil);
        // The 2400 of the drop file is not passed on; the link is described with a speed of 0.
        EXPECT_EQ(open.speed, 0);
        EXPECT_EQ(open.flow, FlowControl::Both);
    }
}

// The blanks before the path and the switch after it are dropped, but the letter case stays: "
// Door.Cfg /5" gives Door.Cfg. A path turned to upper case would miss the file on a system that
// tells the cases apart.
TEST(StartCommandLine, PathIsCutFromTheTextAsWritten) {
    Rig rig;
    rig.fp.writeFile("Door.Cfg", "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n");
    rig.fp.writeFile("DOOR.SYS", doorSys());
    rig.fp.platform().commandLine = "  Door.Cfg /5";
    EXPECT_FALSE(endOf([&] { return startDoor(rig.door); }));
    EXPECT_EQ(rig.door.state.configPath, "Door.Cfg");
    EXPECT_EQ(rig.door.state.bbsProgramName, "TestBBS");
    // Joined with one blank from the third and fourth lines of the configuration.
    EXPECT_EQ(rig.door.state.sysopFullName, "Sam Sysop");
}

TEST(StartCommandLine, LocalAsAWordOfItsOwnGivesTheLocalSetUp) {
    for (const char* commandLine : {"DOOR.CFG LOCAL", "door.cfg local", "door.cfg /FD Local"}) {
        SCOPED_TRACE(commandLine);
        Rig rig;  // no configuration file exists: none may be opened
        // The odd 30 seconds tell the units apart: the fields kept in minutes hold 21 * 60 + 7 =
        // 1267, while lastActivity counts seconds since midnight, 75600 + 420 + 30 = 76050.
        rig.fp.clock.setTime(21, 7, 30);
        rig.fp.platform().commandLine = commandLine;
        rig.door.screenState.programTitle = "Wishboard";

        EXPECT_FALSE(endOf([&] { return startDoor(rig.door); }));
        const CallerRecord& caller = rig.door.caller;
        EXPECT_TRUE(rig.door.state.commandLineLocal);
        EXPECT_EQ(caller.userName, "SysOp");
        EXPECT_EQ(caller.firstName, "SysOp");
        EXPECT_EQ(caller.minutesLeftAtStart, 999);
        EXPECT_EQ(caller.timesOn, 1);
        EXPECT_EQ(rig.door.state.bbsProgramName, "Local");
        EXPECT_EQ(caller.comPort, 1);
        EXPECT_EQ(caller.nodeNumber, 1);
        EXPECT_TRUE(caller.localMode);
        EXPECT_TRUE(caller.localDisplay);
        EXPECT_EQ(caller.logonTime, "21:07");
        EXPECT_EQ(caller.logonMinute, 21 * 60 + 7);
        EXPECT_EQ(caller.lastCallDate, "122326");  // the fake clock's 12-23-2026
        EXPECT_EQ(caller.connectSpeed, "LOCAL");
        EXPECT_EQ(caller.lockedSpeed, "LOCAL");
        EXPECT_TRUE(caller.ansiEnabled);
        EXPECT_TRUE(caller.graphicsPreferred);
        EXPECT_EQ(caller.dropFileKind, DropFileKind::None);
        EXPECT_EQ(rig.door.state.configHandle, nullptr);
        EXPECT_EQ(rig.door.screenState.doorStartMinute, 21 * 60 + 7);
        EXPECT_EQ(rig.door.state.lastActivity, 21 * 3600 + 7 * 60 + 30);
        EXPECT_TRUE(rig.link.opens().empty());
        // A configuration file that was looked for and missed would have left this log behind.
        EXPECT_FALSE(rig.fp.fileExists("PORVAN.ERR"));
        // The cursor bookkeeping follows the local cursor after the status rows.
        EXPECT_EQ(rig.door.screenState.cursorRow, rig.fp.console.cursorRow());
        EXPECT_EQ(rig.door.screenState.cursorCol, rig.fp.console.cursorCol());
    }
}

// LOCAL inside a path or another word is no local call: the configuration
// is read and the caller's line opened as for any other path.
TEST(StartCommandLine, LocalInsideAWordIsNoLocalCall) {
    for (const char* commandLine : {"localbbs.cfg /FD", "Local.Cfg",
                                    "DOOR.CFG /FD LOCALLY", "DOOR.CFG xlocal"}) {
        SCOPED_TRACE(commandLine);
        Rig rig;
        // For "localbbs.cfg /FD" find gives 12 and the path is localbbs.cfg. Local.Cfg has no
        // blank, so find gives npos and substr takes the whole text.
        const std::string path(std::string_view(commandLine).substr(
            0, std::string_view(commandLine).find(' ')));
        rig.fp.writeFile(path, "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n");
        rig.fp.writeFile("DOOR.SYS", doorSys());
        rig.fp.platform().commandLine = commandLine;
        EXPECT_FALSE(endOf([&] { return startDoor(rig.door); }));
        EXPECT_FALSE(rig.door.state.commandLineLocal);
        EXPECT_FALSE(rig.door.caller.localMode);
        // The local set-up would have put "Local" here, so this name shows that the configuration
        // was read.
        EXPECT_EQ(rig.door.state.bbsProgramName, "TestBBS");
        EXPECT_EQ(rig.door.caller.dropFileKind, DropFileKind::DoorSys);
        EXPECT_EQ(rig.link.opens().size(), 1u);
    }
}

TEST(StartCommandLine, ConsoleTerminalIsChosenWithTheKindOfCall) {
    using Choice = std::pair<bool, bool>;  // local call, link on standard input
    struct Case {
        const char* commandLine;
        const char* dropFilePort;
        const char* speed;
        std::vector<Choice> choices;
        bool remote;  // the link opened for a caller on the line
    };
    // The choice follows the command line, not the drop file: a port of LOCAL without /FD makes
    // the call local in the end, yet the terminal was still chosen with {false, false}.
    const Case cases[] = {
        {"DOOR.CFG LOCAL", "COM2:", "2400", {{true, false}}, false},
        {"DOOR.CFG /FD LOCAL", "COM2:", "2400", {{true, true}}, false},
        {"DOOR.CFG", "COM2:", "2400", {{false, false}}, true},
        {"DOOR.CFG", "LOCAL", "2400", {{false, false}}, false},
        {"DOOR.CFG /FD", "COM2:", "2400", {{false, true}}, true},
        // With /FD the caller is on standard input, whatever port the drop
        // file names: standard input never becomes the sysop's terminal.
        {"DOOR.CFG /FD", "LOCAL", "2400", {{false, true}}, true},
        {"DOOR.CFG /FD", "COM0:", "38400", {{false, true}}, true},
        {"DOOR.CFG /FD", "COM16", "38400", {{false, true}}, true},
        {"DOOR.CFG /FD", "garbage", "38400", {{false, true}}, true},
        // Nor does a speed of LOCAL: the call counts as local only on the
        // command line, and the caller's keys stay a caller's.
        {"DOOR.CFG /FD", "COM0:", "LOCAL", {{false, true}}, true},
        {"DOOR.CFG /FD", "COM2:", "LOCAL", {{false, true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine) + " " + c.dropFilePort + " " + c.speed);
        Rig rig;
        rig.fp.writeFile("DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n");
        rig.fp.writeFile("DOOR.SYS", doorSys(c.dropFilePort, c.speed));
        std::vector<Choice> calls;
        // Collecting the calls in a list, rather than keeping the last one, lets the comparison
        // below also prove that the terminal was chosen just once.
        rig.fp.platform().chooseConsoleTerminal = [&](bool local, bool onStdio) {
            // Chosen before anything is drawn on the sysop's screen.
            EXPECT_EQ(test::consoleRow(rig.fp.console, 24), std::string(80, ' '));
            calls.emplace_back(local, onStdio);
        };
        rig.fp.platform().commandLine = c.commandLine;
        EXPECT_FALSE(endOf([&] { return startDoor(rig.door); }));
        EXPECT_EQ(calls, c.choices);
        EXPECT_EQ(rig.door.caller.localMode, c.remote ? 0 : 1);
        ASSERT_EQ(rig.link.opens().size(), c.remote ? 1u : 0u);
        if (c.remote) {
            EXPECT_EQ(rig.link.opens()[0].standardIo,
                      std::string(c.commandLine).find("/FD") != std::string::npos);
        }
    }
}

TEST(StartCommandLine, HugeInterruptLineIsARunTimeFailure) {
    Rig rig;
    rig.fp.writeFile("DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n");
    // 5000 digits are far more than an integer can hold; start-up has to stop here and not go on
    // with a wrapped or shortened number.
    rig.fp.env.set("IRQ", std::string(5000, '9'));
    rig.fp.platform().commandLine = "DOOR.CFG /%IRQ%";
    const auto ended = endOf([&] { return startDoor(rig.door); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exitCode, 0);
    ASSERT_TRUE(rig.fp.fileExists("PORVAN.ERR"));
    // The blanks round the 6 keep a longer error number from matching.
    EXPECT_NE(rig.fp.readFile("PORVAN.ERR").find("ERROR #  6 "), std::string::npos);
    EXPECT_TRUE(rig.link.opens().empty());
}

TEST(StartCommandLine, OldDosEndsTheCallWithoutADropFile) {
    struct Case {
        const char* commandLine;
        const char* expected;
        const char* absent;
        int beeps;
    };
    const Case cases[] = {
        // No drop file read yet: the end of the call cannot write one back,
        // and its banner replaces the version message.
        {"DOOR.CFG", "Error writing System File!!", "Returning you to DOS", 3},
        {"DOOR.CFG LOCAL", "This program requires the use of DOS 3.x and above!!",
         "Error writing System File!!", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Rig rig;
        rig.fp.writeFile("DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nSam\r\nSysop\r\n");
        rig.fp.writeFile("DOOR.SYS", doorSys());
        rig.fp.platform().dosMajorVersion = 2;
        rig.fp.platform().commandLine = c.commandLine;

        const auto ended = endOf([&] { return startDoor(rig.door); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->reason, "endCall");
        EXPECT_EQ(ended->exitCode, 0);
        const std::string screen = screenText(rig.fp.console);
        EXPECT_NE(screen.find(c.expected), std::string::npos);
        EXPECT_EQ(screen.find(c.absent), std::string::npos);
        // The table has room for one expected text per case. The local call must also show the
        // farewell that the first case must not show.
        if (std::string_view(c.commandLine).ends_with("LOCAL")) {
            EXPECT_NE(screen.find("Returning you to DOS"), std::string::npos);
        }
        EXPECT_EQ(rig.fp.speaker.beeps, c.beeps);
        // Start-up stopped before reading the drop file, so ending the call must leave it exactly
        // as written.
        EXPECT_EQ(rig.fp.readFile("DOOR.SYS"), doorSys());
        EXPECT_TRUE(rig.link.opens().empty());
        EXPECT_FALSE(rig.fp.fileExists("PORVAN.ERR"));
    }
}

}  // namespace
}  // namespace wb

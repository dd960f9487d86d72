// Door start-up: the configuration file, the drop-file path with its
// tokens, and the choice of the drop-file family.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "support/door_rig.h"

namespace wb {
namespace {

using test::endOf;
using test::FakePlatform;
using test::screenText;

using Rig = test::DoorRig;

// The error and location numbers of the one line in PORVAN.ERR.
struct Logged {
    // -1 stands for "nothing logged", which no test here expects, so a missing log shows up as a
    // failed comparison.
    int error = -1;
    int location = -1;
};
// Parses the first failure in the log. Without a log, or without either of the two marks, the
// defaults of Logged come back and std::stoi is not reached, which would throw on text without a
// number.
Logged loggedFailure(const FakePlatform& fp) {
    if (!fp.fileExists("PORVAN.ERR")) return {};
    const std::string log = fp.readFile("PORVAN.ERR");
    const auto hash = log.find("ERROR # ");
    const auto line = log.find(" in Line");
    if (hash == std::string::npos || line == std::string::npos) return {};
    // Both marks are 8 characters long, hence the two offsets. std::stoi skips leading blanks and
    // stops at the first character that is no digit, so "ERROR #  6 in Line" would give 6.
    return {std::stoi(log.substr(hash + 8)), std::stoi(log.substr(line + 8))};
}

std::string doorSys() { return test::dosFile(test::doorSysLines()); }

// Only prepares the rig: the test calls startDoor itself, and has to write the drop file too if
// the path in the configuration is to be found.
Rig* startWith(Rig& rig, std::string_view configText) {
    rig.fp.writeFile("DOOR.CFG", configText);
    rig.fp.platform().commandLine = "DOOR.CFG";
    return &rig;
}

TEST(StartConfiguration, MissingOrUnreadableFileIsFatalAtLocation10) {
    struct Case {
        const char* name;
        std::optional<std::string> fileText;  // nullopt: no file at all
        int readErrno;                        // a failing read, or 0
        int error;
    };
    // The configuration needs four lines, so a file of three runs out early and gives the same
    // error 62 as one with no lines. A missing file gives 53, and a read that fails with EIO gives
    // 57. The location stays 10 for all of them.
    const Case cases[] = {
        {"missing", std::nullopt, 0, 53},
        {"three lines", std::string("DOOR.SYS\r\nTestBBS\r\nSam\r\n"), 0, 62},
        {"empty", std::string(""), 0, 62},
        {"read error", test::doorConfig("DOOR.SYS"), EIO, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.fp.writeFile("DOOR.SYS", doorSys());
        if (c.fileText) rig.fp.writeFile("DOOR.CFG", *c.fileText);
        // The conditional binds more loosely than &&, so the error is returned only for a read of
        // DOOR.CFG; other operations and files get 0, which means no fault. That keeps DOOR.SYS
        // readable for the comparison below.
        rig.fp.files->setFaultHook([&](FileOp op, const std::string& path) {
            return op == FileOp::Read && path.ends_with("DOOR.CFG") ? c.readErrno : 0;
        });
        rig.fp.platform().commandLine = "DOOR.CFG";
        const auto ended = endOf([&] { return startDoor(rig.door); });
        ASSERT_TRUE(ended);
        // A fatal failure still ends with exit code 0; the log is what tells it from a normal end.
        EXPECT_EQ(ended->exitCode, 0);
        const Logged logged = loggedFailure(rig.fp);
        EXPECT_EQ(logged.error, c.error);
        EXPECT_EQ(logged.location, 10);
        EXPECT_EQ(rig.fp.readFile("DOOR.SYS"), doorSys());
        EXPECT_TRUE(rig.link.opens().empty());
    }
}

TEST(StartConfiguration, EmptyPathShowsTheBannerAndEnds) {
    // A command line of blanks alone counts as no path and must end in the same way.
    for (const char* commandLine : {"", "   "}) {
        SCOPED_TRACE(std::string("[") + commandLine + "]");
        Rig rig;
        rig.fp.platform().commandLine = commandLine;
        const auto ended = endOf([&] { return startDoor(rig.door); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->exitCode, 0);
        // This end does not run through the end of a call, which reports "endCall" as its reason.
        EXPECT_NE(ended->reason, "endCall");
        const std::string row20 = test::consoleRow(rig.fp.console, 20);
        // The row string counts from 0 and the screen from 1, so offset 19 is column 20; the text
        // is 41 characters long.
        EXPECT_EQ(row20.substr(19, 41), "No Configuration file has been specified!");
        // The banner's letters are built of "#" in blinking bright white on red.
        bool sawFill = false;
        for (int row = 8; row <= 15; ++row)
            for (int col = 20; col <= 67; ++col) {
                // 207 is 128 for blinking, 4 * 16 = 64 for the red background and 15 for bright
                // white.
                const Cell cell = rig.fp.console.cellAt(row, col);
                if (cell.ch == '#') {
                    sawFill = true;
                    EXPECT_EQ(cell.attr, 207);
                }
            }
        // Without this check the loop would also pass on a blank screen, where it compares no
        // attribute at all.
        EXPECT_TRUE(sawFill);
        EXPECT_GE(rig.fp.speaker.beeps, 1);
        EXPECT_FALSE(rig.fp.fileExists("PORVAN.ERR"));
    }
}

TEST(StartConfiguration, TokensTakeTheFirstOccurrenceOfEach) {
    struct Case {
        const char* line1;
        const char* expected;
    };
    // Only the first %PCBDIR% of a line is replaced; the second stays in the path as text. Blanks
    // round the line are cut off. Tokens match in either letter case, while the rest of the path
    // keeps its own: %pcbdir%pcboard.sys becomes \PCB\pcboard.sys.
    const Case cases[] = {
        {"%PCBDRIVE%%PCBDIR%PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS"},
        {"%PCBDIR%X%PCBDIR%PCBOARD.SYS", "\\PCB\\X%PCBDIR%PCBOARD.SYS"},
        {"  %PCBDRIVE%\\NODE%PCBNODE%\\%WCNODEID%PCBOARD.SYS  ", "C:\\NODE3\\PCBOARD.SYS"},
        {"%pcbdir%pcboard.sys", "\\PCB\\pcboard.sys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        Rig rig;
        rig.fp.env.set("PCBDRIVE", "C:");
        rig.fp.env.set("PCBDIR", "\\PCB\\");
        rig.fp.env.set("PCBNODE", "3");
        rig.fp.env.set("WCNODEID", "");
        startWith(rig, test::doorConfig(c.line1));
        // The result is left unchecked because only the path matters here. It is stored before the
        // drop file is looked for and survives the failure.
        endOf([&] { return startDoor(rig.door); });  // the drop file is missing
        EXPECT_EQ(rig.door.caller.dropFilePath, c.expected);
    }
}

TEST(StartConfiguration, FamilyIsChosenByTheEndOfThePath) {
    struct Case {
        const char* path;
        int location;  // where the reader of the family reports its missing file
    };
    // None of these files exists, so each start fails with the same error 53, and the location
    // alone tells which reader was chosen. Only the end of the path counts: MYPCBOARD.SYS goes to
    // the reader of PCBOARD.SYS, and a folder in front changes nothing.
    const Case cases[] = {
        {"PCBOARD.SYS", 50},
        {"MYPCBOARD.SYS", 50},
        {"DOOR.SYS", 30},
        {"XDOOR.SYS", 30},
        {"door.sys", 30},
        {"CALLINFO.BBS", 20},
        {"DORINFO1.DEF", 40},
        {"NODE1\\DORINFO", 40},
        {"SFDOORS.DAT", 120},
        {"GTUSER.BBS", 45},
        {"TRIBBS.SYS", 73},
        // USERINFO.DAT reads the DOOR.SYS beside it first.
        {"USERINFO.DAT", 30},
        // After the nine: DOOR32.SYS, in either case.
        {"DOOR32.SYS", 130},
        {"node1/door32.sys", 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Rig rig;
        startWith(rig, test::doorConfig(c.path));
        const auto ended = endOf([&] { return startDoor(rig.door); });
        ASSERT_TRUE(ended);
        const Logged logged = loggedFailure(rig.fp);
        EXPECT_EQ(logged.error, 53);
        EXPECT_EQ(logged.location, c.location);
        EXPECT_TRUE(rig.link.opens().empty());
    }
}

// Neither file exists. The message on the screen names PCBOARD.SYS although the configuration
// names USERS.SYS, which shows the order of the two reads.
TEST(StartConfiguration, UsersSysReadsPcboardSysFirst) {
    Rig rig;
    startWith(rig, test::doorConfig("USERS.SYS"));
    const auto ended = endOf([&] { return startDoor(rig.door); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exitCode, 0);
    EXPECT_NE(screenText(rig.fp.console).find("Error reading PCBOARD.SYS"), std::string::npos);
}

// The DOOR.SYS beside it reads (a failure there is logged at DOOR.SYS's
// location), then the missing USERINFO.DAT fails at its own; a failed read
// hands back no half-read record.
TEST(StartConfiguration, UserInfoFailsAtItsOwnPathAfterDoorSys) {
    Rig rig;
    // With DOOR.SYS present the first read succeeds and the failure moves on to location 75;
    // without it the family test above sees location 30.
    rig.fp.writeFile("DOOR.SYS", doorSys());
    startWith(rig, test::doorConfig("USERINFO.DAT"));
    const auto ended = endOf([&] { return startDoor(rig.door); });  // USERINFO.DAT is missing
    ASSERT_TRUE(ended);
    EXPECT_EQ(loggedFailure(rig.fp).location, 75);
    // Reading the neighbouring DOOR.SYS must not leave its path here in place of the configured
    // one.
    EXPECT_EQ(rig.door.caller.dropFilePath, "USERINFO.DAT");
    EXPECT_EQ(rig.door.caller.userName, "");
}

TEST(StartConfiguration, UnknownFamilyShowsTheConfigurationError) {
    // The explicit length keeps the zero byte in the middle, where a plain literal would end after
    // two bytes. The nine bytes are the eight written out and the literal's own closing zero.
    const std::string binary("\x01\xff\x00\x1b[2J\x80", 9);
    const std::vector<std::string> lines1 = {"C:\\BBS\\NODE1.TXT", "", binary,
                                             std::string(1 << 20, 'x')};
    for (const std::string& line1 : lines1) {
        // Cut to 20 characters, since the last of these lines is a megabyte long.
        SCOPED_TRACE(line1.substr(0, 20));
        Rig rig;
        startWith(rig, test::doorConfig(line1));
        const auto ended = endOf([&] { return startDoor(rig.door); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->exitCode, 0);
        EXPECT_NE(ended->reason, "endCall");
        const std::string screen = screenText(rig.fp.console);
        for (const char* text :
             {"Configuration error!  You must specify the path to one of the following:",
              "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
              "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS"})
            EXPECT_NE(screen.find(text), std::string::npos) << text;
        EXPECT_GE(rig.fp.speaker.beeps, 1);
        // An unknown family is reported on the screen only and is not logged as a run-time
        // failure.
        EXPECT_FALSE(rig.fp.fileExists("PORVAN.ERR"));
        EXPECT_TRUE(rig.link.opens().empty());
    }
}

TEST(StartConfiguration, GtUserTakesPortAndNodeFromLines5And6) {
    struct Case {
        const char* name;
        const char* more;  // lines after line 4
        int port;
        int node;
        std::optional<std::string> nextLine;  // what the application reads next
    };
    const Case cases[] = {
        {"four lines", "", 1, 1, std::nullopt},
        {"six lines", "3\r\n0\r\n", 3, 1, std::nullopt},
        {"seven lines", " 2 \r\n4\r\nFIRST APP LINE\r\n", 2, 4, "FIRST APP LINE"},
        {"five lines", "0\r\n", 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        startWith(rig, test::doorConfig("GTUSER.BBS", c.more));
        // Port and node are taken from the configuration before GTUSER.BBS is read, so they can be
        // checked although the start fails.
        endOf([&] { return startDoor(rig.door); });  // GTUSER.BBS itself is missing
        EXPECT_EQ(rig.door.caller.comPort, c.port);
        EXPECT_EQ(rig.door.caller.nodeNumber, c.node);
        ASSERT_NE(rig.door.state.configHandle, nullptr);
        std::string line;
        if (c.nextLine) {
            ASSERT_TRUE(rig.door.state.configHandle->readLine(line));
            EXPECT_EQ(line, *c.nextLine);
        } else {
            EXPECT_FALSE(rig.door.state.configHandle->readLine(line));
        }
    }
}

TEST(StartConfiguration, HandleIsLeftAtTheApplicationsFirstLine) {
    Rig rig;
    rig.fp.writeFile("DOOR.SYS", doorSys());
    startWith(rig, test::doorConfig("  DOOR.SYS  ", "14\r\nsecond\r\n"));
    ASSERT_FALSE(endOf([&] { return startDoor(rig.door); }));
    std::string line;
    ASSERT_NE(rig.door.state.configHandle, nullptr);
    ASSERT_TRUE(rig.door.state.configHandle->readLine(line));
    EXPECT_EQ(line, "14");
    EXPECT_EQ(rig.door.caller.dropFileKind, DropFileKind::DoorSys);
    EXPECT_EQ(rig.door.caller.firstName, "JOHN");
    EXPECT_FALSE(rig.door.caller.localMode);
    // The time accounting has run and the status rows show the caller.
    EXPECT_EQ(rig.door.caller.minutesLeft, 60);
    EXPECT_NE(test::consoleRow(rig.fp.console, 24).find("(2400) JOHN SMITH"), std::string::npos);
}

TEST(StartConfiguration, OversizedValuesDoNotBreakStartUp) {
    struct Case {
        const char* name;
        std::string line1;
        std::string bbsName;
        std::string tokenValue;
        bool dropFileFound;
    };
    // In the first two cases the path is huge but still ends in DOOR.SYS, so the family is
    // recognised and its reader reports the file missing. In the third only the name of the BBS is
    // huge, and start-up must succeed.
    const Case cases[] = {
        {"long path", std::string(5000, 'A') + "\\DOOR.SYS", "TestBBS", "", false},
        {"huge token", "%PCBDIR%DOOR.SYS", "TestBBS", std::string(100000, 'D'), false},
        {"megabyte name", "DOOR.SYS", std::string(1 << 20, 'B'), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.fp.writeFile("DOOR.SYS", doorSys());
        rig.fp.env.set("PCBDIR", c.tokenValue);
        startWith(rig, c.line1 + "\r\n" + c.bbsName + "\r\nSam\r\nSysop\r\n");
        const auto ended = endOf([&] { return startDoor(rig.door); });
        EXPECT_EQ(ended.has_value(), !c.dropFileFound);
        if (c.dropFileFound) {
            EXPECT_EQ(rig.door.caller.dropFileKind, DropFileKind::DoorSys);
            // The megabyte of text has to arrive whole, not shortened.
            EXPECT_EQ(rig.door.state.bbsProgramName, c.bbsName);
        } else {
            // No such file: the DOOR.SYS reader reports it missing.
            const Logged logged = loggedFailure(rig.fp);
            EXPECT_EQ(logged.error, 53);
            EXPECT_EQ(logged.location, 30);
        }
    }
}

}  // namespace
}  // namespace wb

namespace wb {
namespace {

TEST(StartConfiguration, TriBbsNamesTheSysopOverTheConfiguration) {
    Rig rig;
    // Eighteen lines, counted from 0, so lines[17] is the last one and holds the sysop's name.
    std::vector<std::string> lines(18);
    lines[0] = "7";
    lines[1] = "JOHN SMITH";
    lines[4] = "LOCAL";
    lines[17] = "  Jane Q Public ";
    std::string tribbs;
    for (const std::string& line : lines) tribbs += line + "\r\n";
    rig.fp.writeFile("TRIBBS.SYS", tribbs);
    startWith(rig, test::doorConfig("TRIBBS.SYS"));
    ASSERT_FALSE(startDoor(rig.door));
    EXPECT_EQ(rig.door.caller.dropFileKind, DropFileKind::TriBbs);
    EXPECT_EQ(rig.door.state.sysopFullName, "Jane Q Public");
    // The trimmed name is split at its first blank: "Jane Q Public" gives "Jane" and "Q Public".
    // These replace the names read from the configuration.
    EXPECT_EQ(rig.door.state.configSysopFirstName, "Jane");
    EXPECT_EQ(rig.door.state.configSysopLastName, "Q Public");
}

}  // namespace
}  // namespace wb

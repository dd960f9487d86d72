#include <gtest/gtest.h>

#include <string>

#include "dropfiles/dropfiles.h"
#include "line_family_test_support.h"

namespace wb::test {
namespace {

// Fillers such as CI10 carry their own line number, so a reader that slips by a line shows up at
// once. The numeric lines all differ, which exposes swapped fields. Each call returns a fresh copy
// that a test may alter.
Lines callInfoLines() {
    return {
        "MARY SMITH",   "3",        "BOSTON", "95",     "75",       "COLOR",    "PASSW0RD", "123",
        "15",           "CI10",     "14:20",  "1,5",    "2",        "1000",     "250",      "4096",
        "617-555-0303", "02/28/94", "N",      "Z",      "02/20/94", "7",        "23",       "CI24",
        "31",           "41",       "CI27",   "REMOTE", "COM2",     "05/05/65", "38400",    "CI32",
        "ARQ/MNP",      "CI34",     "4",      "CI36",
    };
}

class CallInfoTest : public DropFileTest {
protected:
    // The record is emptied first so that no field survives from an earlier case. The checks see
    // the record after both reading and normalising, so an expected value may come from either
    // step.
    void readWith(const Lines& lines) {
        caller = CallerRecord{};
        place("CALLINFO.BBS", lines);
        caller = readCallInfo(files.source(), caller);
        normaliseAfterReading(caller);
    }
};

TEST_F(CallInfoTest, ReadsEveryLineIntoItsField) {
    readWith(callInfoLines());
    const CallerRecord& c = caller;
    EXPECT_EQ(c.dropFileKind, DropFileKind::CallInfo);
    EXPECT_EQ(c.userName, "MARY SMITH");
    EXPECT_EQ(c.firstName, "MARY");
    EXPECT_EQ(c.connectSpeed, "9600");
    EXPECT_FALSE(c.localMode);
    EXPECT_EQ(c.city, "BOSTON");
    EXPECT_EQ(c.securityLevel, 95);
    EXPECT_EQ(c.minutesLeftAtStart, 75);
    EXPECT_EQ(keptLine(6), "COLOR");
    EXPECT_TRUE(c.graphicsPreferred);
    EXPECT_EQ(c.password, "PASSW0RD");
    EXPECT_EQ(c.userRecordNumber, 123);
    EXPECT_EQ(c.minutesUsed, 15);
    EXPECT_EQ(keptLine(10), "CI10");
    EXPECT_EQ(keptLine(11), "14:20");
    EXPECT_EQ(c.logonTime, "14:20");
    EXPECT_EQ(c.logonMinute, 14 * 60 + 20);
    EXPECT_EQ(keptLine(12), "1,5");
    EXPECT_EQ(c.filesToday, 2);
    EXPECT_EQ(c.downloadKLimit, 1000);
    EXPECT_EQ(c.downloadKToday, 250);
    EXPECT_EQ(keptLine(16), "4096");
    EXPECT_EQ(c.homePhone, "617-555-0303");
    EXPECT_EQ(keptLine(18), "02/28/94");
    EXPECT_EQ(c.lastCallDate, "02-28-94");
    EXPECT_EQ(c.expertMode, "N");
    EXPECT_EQ(c.defaultProtocol, "Z");
    EXPECT_EQ(c.lastDirScanDate, "02/20/94");
    EXPECT_EQ(c.timesOn, 7);
    EXPECT_EQ(c.pageLength, 23);
    EXPECT_EQ(keptLine(24), "CI24");
    EXPECT_EQ(c.uploads, 31);
    EXPECT_EQ(c.downloads, 41);
    EXPECT_EQ(keptLine(27), "CI27");
    EXPECT_EQ(keptLine(28), "REMOTE");
    EXPECT_EQ(c.comPortName, "COM2");
    EXPECT_EQ(c.comPort, 2);
    EXPECT_EQ(c.birthDate, "05/05/65");
    EXPECT_EQ(c.lockedSpeed, "38400");
    EXPECT_EQ(keptLine(32), "CI32");
    EXPECT_EQ(keptLine(33), "ARQ/MNP");
    EXPECT_TRUE(c.errorCorrected);
    EXPECT_EQ(keptLine(34), "CI34");
    EXPECT_EQ(c.nodeNumber, 4);
    EXPECT_EQ(keptLine(36), "CI36");
    EXPECT_TRUE(c.localDisplay);
}

TEST_F(CallInfoTest, WritesBackTheTimeLeftAndTheMinutesUsed) {
    readWith(callInfoLines());
    caller.minutesLeft = 50;
    caller.minutesUsed = 40;
    writeCallInfo(files);
    Lines expected = callInfoLines();
    expected[4] = "50";
    expected[8] = "40";
    EXPECT_EQ(fake.readFile("CALLINFO.BBS"), dosText(expected));
}

TEST_F(CallInfoTest, SpeedCodesGoBothWays) {
    struct Case {
        const char* code;
        const char* speed;
    };
    const Case cases[] = {
        {"0", "2400"},  {"1", "300"},   {"2", "1200"}, {"3", "9600"},
        {"4", "19200"}, {"5", "LOCAL"}, {"9", ""},  // no such code: no speed, and the code goes
                                                    // back as read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Lines lines = callInfoLines();
        lines[1] = c.code;
        readWith(lines);
        EXPECT_EQ(caller.connectSpeed, c.speed);
        // Making a std::string compares the characters; two plain const char pointers would
        // compare addresses.
        EXPECT_EQ(caller.localMode, std::string(c.speed) == "LOCAL");
        caller.minutesLeft = caller.minutesLeftAtStart;
        writeCallInfo(files);
        EXPECT_EQ(fake.readFile("CALLINFO.BBS"), dosText(lines));
    }
}

TEST_F(CallInfoTest, LineTwentyEightOrThePortCanMakeTheCallLocal) {
    struct Case {
        const char* line28;
        const char* port;
        bool onStandardIo;  // the caller's line is standard input and output
        const char* speed;
        int16_t comPort;
    };
    const Case cases[] = {
        {"local", "COM2", false, "LOCAL", 2},
        {"REMOTE", "COM0", false, "LOCAL", 0},
        {"REMOTE", "COM16", false, "LOCAL", 0},
        {"REMOTE", "COM15", false, "9600", 15},
        // There no port names a local call; line 28 still does.
        {"REMOTE", "COM0", true, "9600", 0},
        {"REMOTE", "COM16", true, "9600", 0},
        {"local", "COM0", true, "LOCAL", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line28) + " " + c.port + (c.onStandardIo ? " stdio" : ""));
        Lines lines = callInfoLines();
        lines[27] = c.line28;
        lines[28] = c.port;
        // This has to be set before reading, because it decides what a port of 0 means.
        files.callerOnStandardIo = c.onStandardIo;
        readWith(lines);
        EXPECT_EQ(caller.connectSpeed, c.speed);
        EXPECT_EQ(caller.comPort, c.comPort);
        EXPECT_EQ(caller.localMode, std::string(c.speed) == "LOCAL");
    }
}

TEST_F(CallInfoTest, TheLastSixLinesCountOnlyWhenTheyHoldSomething) {
    struct Case {
        const char* what;
        size_t linesInFile;
        const char* line33;
        const char* line35;
        bool errorCorrected;
        int16_t node;
    };
    const Case cases[] = {
        {"MNP anywhere in line 33", 36, "V42/MNP5", "4", true, 4},
        {"no MNP", 36, "V32BIS", "4", false, 4},
        {"empty line 33", 36, "", "4", false, 4},
        {"node 0 is node 1", 36, "ARQ", "0", false, 1},
        {"negative node is node 1", 36, "ARQ", "-3", false, 1},
        {"empty node line", 36, "ARQ", "", false, 1},
        {"file ends after line 30", 30, "", "", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = callInfoLines();
        lines[32] = c.line33;
        lines[34] = c.line35;
        // Cutting comes after the two assignments, since lines[32] and lines[34] would not exist
        // in a file of 30 lines. In that case their values are simply dropped.
        lines.resize(c.linesInFile);
        readWith(lines);
        EXPECT_EQ(caller.errorCorrected, c.errorCorrected);
        EXPECT_EQ(caller.nodeNumber, c.node);
        if (c.linesInFile == 30) {
            EXPECT_EQ(caller.lockedSpeed, "");
            EXPECT_EQ(keptLine(36), "");
        }
    }
}

// The port line is index 28, so a file of 28 lines ends just before it and gives error 5, as does
// a port too short to hold a number. The value 40000 is beyond 32767, the top of a signed 16-bit
// number, and gives error 6.
TEST_F(CallInfoTest, FailuresCarryTheCallInfoLocation) {
    struct Case {
        const char* what;
        size_t line;
        const char* text;
        size_t linesInFile;
        int number;
    };
    const Case cases[] = {
        {"port line of two characters", 28, "C2", 36, 5},
        {"file ends before the port line", 28, "COM2", 28, 5},
        {"record number too big", 7, "40000", 36, 6},
        {"node too big", 34, "40000", 36, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = callInfoLines();
        lines[c.line] = c.text;
        lines.resize(c.linesInFile);
        caller = CallerRecord{};
        place("CALLINFO.BBS", lines);
        // Normalising is left out here, so the error has to come from readCallInfo itself.
        RunTimeError error = failureOf([&] { caller = readCallInfo(files.source(), caller); });
        EXPECT_EQ(error.number, c.number);
        // The same 20 is expected whichever line was bad, so it is not a line number within
        // CALLINFO.BBS.
        EXPECT_EQ(error.line, 20);
    }
}

}  // namespace
}  // namespace wb::test

/*
 * Checks the readers and writers of DOOR.SYS and of USERINFO.DAT, which is read on top of a
 * DOOR.SYS beside it. A test lays the lines out as CR LF text on the fake platform, lets the
 * reader fill the shared caller record and the kept lines, and compares fields or the bytes
 * written back. The writers get the record through files, so a change made to caller after reading
 * is what they write. A test that writes sets minutesLeft first, because the reader's value is
 * checked in minutesLeftAtStart. Failing input must throw a RunTimeError with the expected number
 * and location.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "dropfiles/dropfiles.h"
#include "line_family_test_support.h"

namespace wb::test {
namespace {

// Every line distinct, so a line read into or written from the wrong field
// shows; line 11 carries blanks that reading removes.
Lines doorSysLines() {
    return {
        "COM2:",
        "19200",
        "8",
        "3",
        "38400",
        "Y",
        "N",
        "Y",
        "N",
        "JOHN Q PUBLIC",
        "  SPRINGFIELD  ",
        "217-555-0101",
        "217-555-0202",
        "SECRET",
        "110",
        "42",
        "03/17/94",
        "3600",
        "60",
        "GR",
        "24",
        "X",
        "1,2,3",
        "7",
        "12/31/99",
        "17",
        "Z",
        "11",
        "22",
        "330",
        "2048",
        "01/02/70",
        "C:\\BBS\\MAIN",
        "C:\\BBS\\GEN",
        "SYSOP SAM",
        "JQP",
        "23:00",
        "Y",
        "N",
        "YES",
        "14",
        "5",
        "02/02/94",
        "13:05",
        "12:30",
        "99",
        "4",
        "777",
        "888",
        "NICE CALLER",
        "12",
        "313",
    };
}

// Adds nothing to the base and gives the suite its name. The framework builds a new fixture for
// each test, so no record, kept lines or node directory carry over between tests.
class DoorSysTest : public DropFileTest {};

TEST_F(DoorSysTest, ReadsEveryLineIntoItsField) {
    place("DOOR.SYS", doorSysLines());
    // place() has put the path into caller, and the reader takes the record in and returns it
    // filled, so the result must be assigned back.
    caller = readDoorSys(files.source(), caller);
    const CallerRecord& c = caller;
    EXPECT_EQ(c.dropFileKind, DropFileKind::DoorSys);
    EXPECT_EQ(c.comPortName, "COM2:");
    EXPECT_EQ(c.comPort, 2);
    EXPECT_EQ(keptLine(2), "19200");
    EXPECT_EQ(c.connectSpeed, "19200");
    EXPECT_EQ(keptLine(3), "8");
    EXPECT_EQ(c.nodeNumber, 3);
    EXPECT_EQ(c.lockedSpeed, "38400");
    EXPECT_TRUE(c.localDisplay);
    EXPECT_FALSE(c.printerOn);
    EXPECT_TRUE(c.pageBell);
    EXPECT_FALSE(c.callerAlarm);
    EXPECT_EQ(c.userName, "JOHN Q PUBLIC");
    EXPECT_EQ(c.city, "SPRINGFIELD");
    EXPECT_EQ(c.homePhone, "217-555-0101");
    EXPECT_EQ(c.dataPhone, "217-555-0202");
    EXPECT_EQ(c.password, "SECRET");
    EXPECT_EQ(c.securityLevel, 110);
    EXPECT_EQ(c.timesOn, 42);
    EXPECT_EQ(c.lastCallDate, "03-17-94");
    EXPECT_EQ(keptLine(18), "3600");
    EXPECT_EQ(c.minutesLeftAtStart, 60);
    EXPECT_EQ(keptLine(20), "GR");
    EXPECT_TRUE(c.graphicsPreferred);
    EXPECT_EQ(c.pageLength, 24);
    EXPECT_EQ(c.expertMode, "X");
    EXPECT_EQ(keptLine(23), "1,2,3");
    EXPECT_EQ(c.conferenceNumber, "7");
    EXPECT_EQ(c.expirationDate, "12/31/99");
    EXPECT_EQ(c.userRecordNumber, 17);
    EXPECT_EQ(c.defaultProtocol, "Z");
    EXPECT_EQ(c.uploads, 11);
    EXPECT_EQ(c.downloads, 22);
    EXPECT_EQ(c.downloadKToday, 330);
    EXPECT_EQ(c.downloadKLimit, 2048);
    EXPECT_EQ(c.birthDate, "01/02/70");
    EXPECT_EQ(keptLine(33), "C:\\BBS\\MAIN");
    EXPECT_EQ(keptLine(34), "C:\\BBS\\GEN");
    EXPECT_EQ(keptLine(35), "SYSOP SAM");
    EXPECT_EQ(c.alias, "JQP");
    EXPECT_EQ(keptLine(37), "23:00");
    EXPECT_TRUE(c.errorCorrected);
    EXPECT_EQ(keptLine(39), "N");
    EXPECT_EQ(keptLine(40), "YES");
    EXPECT_EQ(keptLine(41), "14");
    EXPECT_EQ(keptLine(42), "5");
    EXPECT_EQ(c.lastDirScanDate, "02/02/94");
    EXPECT_EQ(c.logonTime, "13:05");
    // 13:05 gives 785 minutes since midnight.
    EXPECT_EQ(c.logonMinute, 13 * 60 + 5);
    EXPECT_EQ(keptLine(45), "12:30");
    EXPECT_EQ(keptLine(46), "99");
    EXPECT_EQ(c.filesToday, 4);
    EXPECT_EQ(keptLine(48), "777");
    EXPECT_EQ(keptLine(49), "888");
    EXPECT_EQ(c.comment, "NICE CALLER");
    EXPECT_EQ(keptLine(51), "12");
    EXPECT_EQ(c.messagesLeft, 313);
}

// What a call changed: the time left, and what the sysop changed.
void aCallChanged(CallerRecord& caller, Lines& expected) {
    caller.minutesLeft = 45;     // started with 60, 15 minutes used
    caller.securityLevel = 120;  // sysop raised it
    caller.printerOn = true;     // and switched the printer on
    expected[6] = "Y";           // 7 printer
    expected[14] = "120";        // 15 security
    expected[18] = "45";         // 19 minutes left now; 18 keeps its text
}

// Written back with line 11 trimmed and line 17 in MM-DD-YY, the tail as far
// as the directory lines or the file as read go.
TEST_F(DoorSysTest, WritesBackTheRecordAndTheTailAsFarAsTheDirectoryLinesOrTheFileGo) {
    struct Case {
        const char* what;
        size_t linesInFile;
        bool emptyGenDir;
        size_t linesWritten;
        bool emptyMainDir = false;
        void (*call)(CallerRecord&, Lines& expected) = nullptr;  // what the call changed
    };
    // With 31 lines, indexes 31 to 51 of the expected text are emptied and the list is then cut to
    // 32, so the file comes back one empty line longer than it was. The emptying flags are set on
    // files of 40 lines or more, so indexes 32 and 33 exist.
    const Case cases[] = {
        {"the time left and what the sysop changed", 52, false, 52, false, &aCallChanged},
        {"31 lines: line 32 comes back empty", 31, false, 32},
        {"32 lines", 32, false, 32},
        {"line 33 but no 34", 33, false, 33},
        {"line 34 empty", 52, true, 52},
        {"all 52", 52, false, 52},
        // What the BBS wrote after an empty line 33 comes back as it was.
        {"line 33 empty", 52, false, 52, true},
        {"line 33 empty, 40 lines", 40, false, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = doorSysLines();
        lines.resize(c.linesInFile);
        if (c.emptyGenDir) lines[33] = "";
        if (c.emptyMainDir) lines[32] = "";
        place("DOOR.SYS", lines);
        // The reset keeps fields of the previous case from satisfying this one. It also drops the
        // path that place() stored, so the path has to be set again before reading.
        caller = CallerRecord{};
        caller.dropFilePath = fake.path("DOOR.SYS");
        caller = readDoorSys(files.source(), caller);
        caller.minutesLeft = caller.minutesLeftAtStart;

        Lines expected = doorSysLines();
        expected[10] = "SPRINGFIELD";  // 11 trimmed
        expected[16] = "03-17-94";     // 17 in MM-DD-YY
        // The expected list stays at its full 52 entries here and is cut after the call's changes,
        // so the indexes used by aCallChanged are valid whatever length the file had.
        if (c.linesInFile < 52) {
            // Missing lines are empty and so are their fields when written.
            for (size_t i = c.linesInFile; i < 52; ++i) expected[i] = "";
        }
        if (c.emptyGenDir) expected[33] = "";
        if (c.emptyMainDir) expected[32] = "";
        if (c.call) c.call(caller, expected);
        expected.resize(c.linesWritten);
        writeDoorSys(files);
        EXPECT_EQ(fake.readFile("DOOR.SYS"), dosText(expected));
    }
}

// The port line decides a local call whatever speed line 2 names. A BBS
// that hands the caller over on standard input and output (/FD) writes
// COM0: or another port outside 1..15 for a telnet caller: only a speed of
// LOCAL names a local call there. Both lines go back as read ("LOCAL" as
// the port written COM0:).
TEST_F(DoorSysTest, ThePortLineOrOnStandardIoTheSpeedMakesTheCallLocal) {
    // The first three fields are the input; portName, comPort and connectSpeed are what the record
    // must hold after reading and normalising.
    struct Case {
        bool onStandardIo;
        const char* port;
        const char* speed;
        const char* portName;
        int16_t comPort;
        const char* connectSpeed;
    };
    const Case cases[] = {
        {false, "LOCAL", "19200", "COM0:", 0, "LOCAL"},
        {false, "local", "19200", "COM0:", 0, "LOCAL"},
        {false, "LoCaL", "19200", "COM0:", 0, "LOCAL"},
        {false, "COM0", "19200", "COM0", 0, "LOCAL"},
        {false, "COM16", "19200", "COM16", 0, "LOCAL"},
        {false, "COM", "19200", "COM", 0, "LOCAL"},
        {false, "COM1:", "19200", "COM1:", 1, "19200"},
        {false, "COM15", "19200", "COM15", 15, "19200"},
        {true, "COM0:", "38400", "COM0:", 0, "38400"},
        {true, "COM16", "38400", "COM16", 0, "38400"},
        {true, "garbage", "115200", "garbage", 0, "115200"},
        {true, "LOCAL", "19200", "COM0:", 0, "19200"},
        {true, "COM1:", "19200", "COM1:", 1, "19200"},
        {true, "COM0:", "LOCAL", "COM0:", 0, "LOCAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.speed + (c.onStandardIo ? " stdio" : ""));
        // normaliseAfterReading gets only the record, so the flag must be in place before
        // files.source() is handed to the reader. It is set on every pass because files outlives
        // the case.
        files.callerOnStandardIo = c.onStandardIo;
        Lines lines = doorSysLines();
        lines[0] = c.port;
        lines[1] = c.speed;
        place("DOOR.SYS", lines);
        caller = CallerRecord{};
        caller.dropFilePath = fake.path("DOOR.SYS");
        caller = readDoorSys(files.source(), caller);
        normaliseAfterReading(caller);
        EXPECT_EQ(caller.comPortName, c.portName);
        EXPECT_EQ(caller.comPort, c.comPort);
        EXPECT_EQ(caller.connectSpeed, c.connectSpeed);
        EXPECT_EQ(caller.localMode, std::string(c.connectSpeed) == "LOCAL");
        EXPECT_EQ(keptLine(2), c.speed);  // line 2 goes back as it was
        caller.minutesLeft = caller.minutesLeftAtStart;
        writeDoorSys(files);
        const std::string portLine = c.portName;
        // The 4 counts the two CR LF pairs: for COM0: and 19200 the first 5 + 5 + 4 = 14 bytes are
        // compared, which leaves the other 50 lines out of this check.
        EXPECT_EQ(fake.readFile("DOOR.SYS").substr(0, portLine.size() + std::strlen(c.speed) + 4),
                  dosText({portLine, c.speed}));
    }
}

// NG and an empty line give no colour. The kept line is compared in upper case, so a file that
// said rip is held as RIP for writing back.
TEST_F(DoorSysTest, GraphicsLineIsUpperCasedAndGivesColourForGrAndRip) {
    const std::pair<const char*, bool> cases[] = {
        {"rip", true}, {"GR", true}, {"gr", true}, {"NG", false}, {"", false}};
    for (const auto& [line, preferred] : cases) {
        SCOPED_TRACE(line);
        Lines lines = doorSysLines();
        lines[19] = line;
        place("DOOR.SYS", lines);
        caller = CallerRecord{};
        caller.dropFilePath = fake.path("DOOR.SYS");
        caller = readDoorSys(files.source(), caller);
        std::string upper(line);
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
        // first.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(keptLine(20), upper);
        EXPECT_EQ(caller.graphicsPreferred, preferred);
    }
}

TEST_F(DoorSysTest, WithoutALogonLineTheLogonTimeIsTheClock) {
    Lines lines = doorSysLines();
    lines.resize(40);
    place("DOOR.SYS", lines);
    fake.clock.setTime(21, 7, 30);
    caller = readDoorSys(files.source(), caller);
    EXPECT_EQ(caller.logonTime, "21:07");
    EXPECT_EQ(caller.logonMinute, 21 * 60 + 7);
}

TEST_F(DoorSysTest, ADosEndOfFileMarkEndsTheLines) {
    Lines lines = doorSysLines();
    lines.resize(31);
    fake.writeFile("DOOR.SYS", dosText(lines) + "\x1a");
    caller.dropFilePath = fake.path("DOOR.SYS");
    caller = readDoorSys(files.source(), caller);
    EXPECT_EQ(caller.birthDate, "");
    EXPECT_EQ(caller.downloadKLimit, 2048);
}

TEST_F(DoorSysTest, FailuresCarryTheDoorSysLocation) {
    struct Case {
        const char* what;
        size_t line;  // 0-based line to change
        const char* text;
        int number;
        bool emptyFile = false;
    };
    // The numbers lie just or well outside their fields: 40000 and 99999 exceed 32767, and
    // 3000000000 exceeds 2147483647. These give error 6, a port line under three characters gives
    // error 5.
    const Case cases[] = {
        // An empty file has no port line either.
        {"empty file", 0, "", 5, true},
        {"port line of two characters", 0, "CO", 5},
        {"empty port line", 0, "", 5},
        {"node too big for 16 bits", 3, "40000", 6},
        {"security level beyond 32 bits", 14, "3000000000", 6},
        {"minutes left too big", 18, "99999", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = doorSysLines();
        lines[c.line] = c.text;
        // The list is emptied after the line change because indexing an empty vector would be
        // undefined.
        if (c.emptyFile) lines.clear();
        place("DOOR.SYS", lines);
        caller = CallerRecord{};
        caller.dropFilePath = fake.path("DOOR.SYS");
        RunTimeError error = failureOf([&] { caller = readDoorSys(files.source(), caller); });
        EXPECT_EQ(error.number, c.number);
        EXPECT_EQ(error.line, 30);
    }
}

// USERINFO.DAT comes on top of the DOOR.SYS beside it.
Lines userInfoLines() {
    // There are 19 lines, and the fillers carry their own line number, so a kept line from the
    // wrong place shows at once.
    return {
        "ALICE B TOKLAS",
        "14400",
        "UI3",
        "UI4",
        "Y",
        "09:15",
        "UI7",
        "88",
        "UI9",
        "10",
        "-11",
        "UI12",
        "13",
        "UI14",
        "ALI",
        "UI16",
        "170000",
        "180000",
        "03/03/94",
    };
}

class UserInfoTest : public DropFileTest {};

// DOOR.SYS is written directly and USERINFO.DAT through place(), so the record's path names
// USERINFO.DAT and the reader has to find the other file beside it.
TEST_F(UserInfoTest, OverridesTheDoorSysBesideIt) {
    fake.writeFile("DOOR.SYS", dosText(doorSysLines()));
    place("USERINFO.DAT", userInfoLines());
    caller = readUserInfo(files.source(), caller);
    const CallerRecord& c = caller;
    EXPECT_EQ(c.dropFileKind, DropFileKind::UserInfo);
    EXPECT_EQ(c.dropFilePath, fake.path("USERINFO.DAT"));
    EXPECT_EQ(c.homePhone, "217-555-0101");  // from DOOR.SYS
    EXPECT_EQ(c.comPort, 2);                 // from DOOR.SYS
    EXPECT_EQ(c.userName, "ALICE B TOKLAS");
    EXPECT_EQ(c.connectSpeed, "14400");
    EXPECT_EQ(keptLine(3), "UI3");
    EXPECT_EQ(keptLine(4), "UI4");
    EXPECT_TRUE(c.errorCorrected);
    EXPECT_EQ(keptLine(6), "09:15");
    EXPECT_EQ(c.logonTime, "09:15");
    EXPECT_EQ(c.logonMinute, 9 * 60 + 15);
    EXPECT_EQ(keptLine(7), "UI7");
    EXPECT_EQ(c.minutesLeftAtStart, 88);
    EXPECT_EQ(keptLine(9), "UI9");
    EXPECT_EQ(keptLine(10), "10");
    EXPECT_EQ(keptLine(11), "-11");
    EXPECT_EQ(keptLine(12), "UI12");
    EXPECT_EQ(keptLine(13), "13");
    EXPECT_EQ(keptLine(14), "UI14");
    EXPECT_EQ(c.alias, "ALI");
    EXPECT_EQ(keptLine(16), "UI16");
    EXPECT_EQ(keptLine(17), "170000");
    EXPECT_EQ(keptLine(18), "180000");
    EXPECT_EQ(c.lastDirScanDate, "03/03/94");
}

TEST_F(UserInfoTest, OnlyUserInfoIsWrittenBack) {
    const std::string doorSys = dosText(doorSysLines());
    fake.writeFile("DOOR.SYS", doorSys);
    place("USERINFO.DAT", userInfoLines());
    caller = readUserInfo(files.source(), caller);
    caller.minutesLeft = 70;
    caller.errorCorrected = false;
    writeUserInfo(files);

    Lines expected = userInfoLines();
    expected[4] = "N";
    expected[7] = "70";
    EXPECT_EQ(fake.readFile("USERINFO.DAT"), dosText(expected));
    EXPECT_EQ(fake.readFile("DOOR.SYS"), doorSys);
}

TEST_F(UserInfoTest, AMissingDoorSysFailsFirst) {
    place("USERINFO.DAT", userInfoLines());
    RunTimeError error = failureOf([&] { caller = readUserInfo(files.source(), caller); });
    // Error 53 comes with location 30, the one DOOR.SYS failures carry, although the record names
    // USERINFO.DAT. The throw comes before the assignment, so caller still has its path.
    EXPECT_EQ(error.number, 53);
    EXPECT_EQ(error.line, 30);
    EXPECT_EQ(caller.dropFilePath, fake.path("USERINFO.DAT"));
}

}  // namespace
}  // namespace wb::test

// DOOR32.SYS as today's BBSes write it, read into the caller record.
#include <gtest/gtest.h>

#include <string>

#include "dropfiles/dropfiles.h"
#include "line_family_test_support.h"

namespace wb::test {
namespace {

// The lines joined with the given line end (native Linux BBSes write LF).
std::string joined(const Lines& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

class Door32SysTest : public DropFileTest {
protected:
    // Reads the file as start-up does: the reader, then the normalisation.
    void readAs(const std::string& name, const std::string& bytes, bool onStandardIo) {
        fake.writeFile(name, bytes);
        caller = CallerRecord{};
        caller.dropFilePath = fake.path(name);
        files.callerOnStandardIo = onStandardIo;
        caller = readDoor32Sys(files.source(), caller);
        normaliseAfterReading(caller);
    }
    // The record every DOOR32.SYS gives besides its own lines.
    CallerRecord base(const std::string& name) {
        CallerRecord r;
        r.dropFileKind = DropFileKind::Door32Sys;
        r.dropFilePath = fake.path(name);
        r.localDisplay = true;
        r.timesOn = 1;
        r.logonTime = "09:41";
        r.logonMinute = 9 * 60 + 41;
        return r;
    }
};

TEST_F(Door32SysTest, AsEachBbsWritesIt) {
    struct Case {
        const char* bbs;
        const char* name;
        Lines lines;
        const char* lineEnd;
        bool onStandardIo;  // started with /FD
        // What the record holds of the file's lines.
        int16_t commType;
        int32_t commHandle;
        const char* connectSpeed;
        const char* lockedSpeed;
        const char* bbsName;
        int16_t userRecord;
        const char* userName;
        const char* firstName;
        const char* alias;
        int32_t security;
        int16_t minutes;
        bool graphics;
        int16_t node;
    };
    const Case cases[] = {
        // Mystic on Linux hands the caller over on standard input: telnet, -1.
        {"Mystic (Linux)", "door32.sys",
         {"2", "-1", "38400", "Mystic BBS v1.12 A48", "1", "James Coyle", "g00r00", "255", "58",
          "1", "1"},
         "\n", false, 2, -1, "38400", "38400", "Mystic BBS v1.12 A48", 1, "James Coyle", "James",
         "g00r00", 255, 58, true, 1},
        // Its local logon.
        {"Mystic local", "door32.sys",
         {"0", "0", "38400", "Mystic BBS v1.12 A48", "1", "James Coyle", "g00r00", "255", "58",
          "1", "1"},
         "\r\n", false, 0, 0, "LOCAL", "38400", "Mystic BBS v1.12 A48", 1, "James Coyle", "James",
         "g00r00", 255, 58, true, 1},
        // Synchronet writes comm type 0 and -1 for its standard-I/O doors, the
        // upper-case name unless told otherwise, and LF for native doors.
        // Without /FD that reads as a local call; with /FD the caller is on
        // the line.
        {"Synchronet stdio", "DOOR32.SYS",
         {"0", "-1", "38400", "Synchronet BBS for Linux  Version 3.20a", "7", "John Smith",
          "Johnny", "50", "60", "1", "2"},
         "\n", false, 0, -1, "LOCAL", "38400", "Synchronet BBS for Linux  Version 3.20a", 7,
         "John Smith", "John", "Johnny", 50, 60, true, 2},
        {"Synchronet stdio with /FD", "DOOR32.SYS",
         {"0", "-1", "38400", "Synchronet BBS for Linux  Version 3.20a", "7", "John Smith",
          "Johnny", "50", "60", "1", "2"},
         "\n", true, 0, -1, "38400", "38400", "Synchronet BBS for Linux  Version 3.20a", 7,
         "John Smith", "John", "Johnny", 50, 60, true, 2},
        // Its socket doors get the telnet socket itself.
        {"Synchronet socket", "DOOR32.SYS",
         {"2", "7", "115200", "Synchronet BBS for Linux  Version 3.20a", "7", "John Smith",
          "Johnny", "50", "60", "0", "2"},
         "\n", false, 2, 7, "115200", "115200", "Synchronet BBS for Linux  Version 3.20a", 7,
         "John Smith", "John", "Johnny", 50, 60, false, 2},
        // WWIV on Linux writes comm type 0 for every caller and the time left
        // in seconds on line 9 (read, like every line 9, as minutes).
        {"WWIV", "door32.sys",
         {"0", "0", "38400", "WWIV 5.9.0", "1", "Sysop Sam", "SAM", "255", "3600", "1", "1"},
         "\n", true, 0, 0, "38400", "38400", "WWIV 5.9.0", 1, "Sysop Sam", "Sysop", "SAM", 255,
         3600, true, 1},
        // ENiGMA: telnet on standard input, CR LF, 546 minutes.
        {"ENiGMA", "door32.sys",
         {"2", "-1", "115200", "Real Test BBS (ENiGMA)", "1", "Demo Caller", "demo", "10", "546",
          "1", "3"},
         "\r\n", false, 2, -1, "115200", "115200", "Real Test BBS (ENiGMA)", 1, "Demo Caller",
         "Demo", "demo", 10, 546, true, 3},
        // A serial line by its descriptor, plain text.
        {"serial", "DOOR32.SYS",
         {"1", "5", "19200", "Some BBS", "12", "Ann", "ann", "20", "30", "0", "4"},
         "\r\n", false, 1, 5, "19200", "19200", "Some BBS", 12, "Ann", "", "ann", 20, 30, false, 4},
    };
    fake.clock.setTime(9, 41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bbs);
        readAs(c.name, joined(c.lines, c.lineEnd), c.onStandardIo);
        CallerRecord expected = base(c.name);
        expected.commType = c.commType;
        expected.commHandle = c.commHandle;
        expected.connectSpeed = c.connectSpeed;
        expected.lockedSpeed = c.lockedSpeed;
        expected.userRecordNumber = c.userRecord;
        expected.userName = c.userName;
        expected.firstName = c.firstName;
        expected.alias = c.alias;
        expected.securityLevel = c.security;
        expected.minutesLeftAtStart = c.minutes;
        expected.graphicsPreferred = c.graphics;
        expected.nodeNumber = c.node;
        expected.localMode = std::string(c.connectSpeed) == "LOCAL";
        expected.dropFileLines = static_cast<int>(c.lines.size());
        EXPECT_EQ(keptLine(4), c.bbsName);
        EXPECT_TRUE(caller == expected)
            << caller.connectSpeed << " " << caller.userName << " " << caller.commHandle;
    }
}

TEST_F(Door32SysTest, EmulationOfOneOrMoreIsColour) {
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"1", true}, {"2", true}, {"3", true}, {"4", true}, {"", false}};
    for (const auto& [line, graphics] : cases) {
        SCOPED_TRACE(line);
        readAs("DOOR32.SYS", dosText({"2", "3", "38400", "B", "1", "U", "U", "1", "9", line, "1"}),
               false);
        EXPECT_EQ(caller.graphicsPreferred, graphics);
    }
}

TEST_F(Door32SysTest, AShortFileLeavesTheRestEmpty) {
    readAs("DOOR32.SYS", dosText({"2", "4"}), false);
    EXPECT_EQ(caller.commType, 2);
    EXPECT_EQ(caller.commHandle, 4);
    EXPECT_EQ(caller.connectSpeed, "");
    EXPECT_EQ(caller.userName, "");
    EXPECT_FALSE(caller.localMode);
    EXPECT_EQ(caller.dropFileKind, DropFileKind::Door32Sys);
}

TEST_F(Door32SysTest, ANumberTooBigForItsFieldFailsAtTheFamilysLocation) {
    for (size_t line : {0u, 1u, 4u, 8u, 10u}) {
        SCOPED_TRACE(line);
        Lines lines = {"2", "3", "38400", "B", "1", "U", "U", "1", "9", "1", "1"};
        lines[line] = "99999999999";
        const RunTimeError error = failureOf([&] {
            readAs("DOOR32.SYS", dosText(lines), false);
        });
        EXPECT_EQ(error.number, 6);
        EXPECT_EQ(error.line, 130);
    }
}

TEST_F(Door32SysTest, IsNeverWrittenBack) {
    const std::string bytes = joined({"2", "-1", "38400", "B", "1", "U", "U", "1", "9", "1", "1"},
                                     "\n");
    readAs("door32.sys", bytes, false);
    caller.minutesLeft = 3;
    caller.securityLevel = 99;
    EXPECT_TRUE(writeDropFile(files));
    EXPECT_EQ(fake.readFile("door32.sys"), bytes);
}

}  // namespace
}  // namespace wb::test

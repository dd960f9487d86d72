/*
 * Checks the readers and writers of four line-based or one-line drop-file families, DORINFOx.DEF,
 * SFDOORS.DAT, GTUSER.BBS and TRIBBS.SYS, and the overflow failure their readers share with the
 * USERINFO.DAT reader. Each family's readWith empties the caller record, places the text as a
 * file, runs the reader and then normaliseAfterReading, so the tests see the record as both steps
 * leave it. Write tests then change that record, call the writer, which reaches it through files,
 * and compare the whole file text. The fake clock has to be set before the read, because logon
 * times and the time already used are worked out from it there.
 */
#include <gtest/gtest.h>

#include <string>

#include "dropfiles/dropfiles.h"
#include "line_family_test_support.h"

namespace wb::test {
namespace {

// DORINFOx.DEF

// As a BBS writes it: the two numbers of lines 11 and 12 after a blank.
Lines dorInfoLines() {
    return {"SOME BBS", "SAM", "SYSOP", "COM1", "2400 BAUD,N,8,1", "0", "JANE", "DOE",
            "AUSTIN",   "1",   " 10",   " 45",  "TRAILER"};
}

// The file name is an argument here because the reader takes the node number from it.
class DorInfoTest : public DropFileTest {
protected:
    void readWith(std::string_view name, const Lines& lines) {
        // A fresh record for each read, so that a value left by an earlier read in the same test
        // cannot pass for one read now.
        caller = CallerRecord{};
        place(name, lines);
        // The reader is given the record and returns the filled one, so the result must be
        // assigned back before normalising.
        caller = readDorInfo(files.source(), caller);
        normaliseAfterReading(caller);
    }
};

TEST_F(DorInfoTest, ReadsTheLinesAndTheNodeFromTheFileName) {
    // None of the lines holds a logon time, so logonTime and logonMinute below can only come from
    // this clock: 8 * 60 + 30 = 510.
    fake.clock.setTime(8, 30);
    readWith("DORINFO3.DEF", dorInfoLines());
    const CallerRecord& c = caller;
    EXPECT_EQ(c.dropFileKind, DropFileKind::DorInfo);
    EXPECT_EQ(keptLine(1), "SOME BBS");
    EXPECT_EQ(keptLine(2), "SAM");
    EXPECT_EQ(keptLine(3), "SYSOP");
    EXPECT_EQ(c.comPortName, "COM1");
    EXPECT_EQ(c.comPort, 1);
    EXPECT_EQ(keptLine(5), "2400 BAUD,N,8,1");
    EXPECT_EQ(c.connectSpeed, "2400");
    EXPECT_EQ(c.lockedSpeed, "2400");
    EXPECT_FALSE(c.localMode);
    EXPECT_EQ(keptLine(6), "0");
    EXPECT_EQ(c.firstName, "JANE");
    EXPECT_EQ(c.lastName, "DOE");
    EXPECT_EQ(c.userName, "JANE DOE");
    EXPECT_EQ(c.city, "AUSTIN");
    EXPECT_EQ(keptLine(10), "1");
    EXPECT_TRUE(c.graphicsPreferred);
    EXPECT_EQ(c.securityLevel, 10);
    EXPECT_EQ(c.minutesLeftAtStart, 45);
    EXPECT_EQ(keptLine(13), "TRAILER");
    // From the 3 in DORINFO3.DEF; no line of the file carries it.
    EXPECT_EQ(c.nodeNumber, 3);
    EXPECT_TRUE(c.localDisplay);
    EXPECT_EQ(c.logonTime, "08:30");
    EXPECT_EQ(c.logonMinute, 8 * 60 + 30);
    EXPECT_EQ(c.timesOn, 1);
    EXPECT_EQ(c.lastCallDate, "01-01-80");
}

TEST_F(DorInfoTest, WritesNumbersAfterABlankAndTheTrailerOnlyWhenThere) {
    readWith("DORINFO1.DEF", dorInfoLines());
    // The writer puts out minutesLeft, not the minutesLeftAtStart that reading filled, so every
    // write test sets it first.
    caller.minutesLeft = 45;
    writeDorInfo(files);
    EXPECT_EQ(fake.readFile("DORINFO1.DEF"), dosText(dorInfoLines()));

    Lines noTrailer = dorInfoLines();
    noTrailer.resize(12);
    readWith("DORINFO1.DEF", noTrailer);
    caller.minutesLeft = 7;
    caller.securityLevel = -5;  // a negative number takes its sign instead of the blank
    writeDorInfo(files);
    // The blank before a number stands where the sign would go: 7 becomes " 7" while -5 becomes
    // "-5" with nothing before it.
    Lines expected = noTrailer;
    expected[10] = "-5";
    expected[11] = " 7";
    EXPECT_EQ(fake.readFile("DORINFO1.DEF"), dosText(expected));
}

// A port outside 1..15 is a local call, written back as COM0. With the
// caller on standard input and output no port makes the call local: the
// speed stays, and the port line goes back as the BBS wrote it.
TEST_F(DorInfoTest, ThePortLineMakesALocalCallUnlessOnStandardIo) {
    // One port line and what reading it must give. A row with writtenBack false ends after the
    // read checks and says nothing about the write.
    struct Case {
        const char* port;
        bool onStandardIo;
        int16_t comPort;
        bool local;
        const char* speed;  // null: not looked at
        bool writtenBack;
    };
    // The same COM0 appears with and without standard input and output, so the first and third
    // rows differ only in that flag. "COM9:" shows that a colon after the digits does not disturb
    // the number.
    const Case cases[] = {
        {"COM0", false, 0, true, "LOCAL", true},
        {"COM9:", false, 9, false, nullptr, false},
        {"COM0", true, 0, false, "2400", true},
        {"COM16", true, 0, false, "2400", true},
        {"COM-1", true, 0, false, "2400", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + (c.onStandardIo ? " stdio" : ""));
        // The flag belongs to files, not to the caller record, so the reset in readWith does not
        // undo it. It has to be set before the read, where the choice between local and remote is
        // made.
        files.callerOnStandardIo = c.onStandardIo;
        Lines lines = dorInfoLines();
        lines[3] = c.port;
        readWith("DORINFO1.DEF", lines);
        EXPECT_EQ(caller.comPort, c.comPort);
        // A null speed has no text to compare, so it must not reach EXPECT_EQ.
        if (c.speed) {
            EXPECT_EQ(caller.connectSpeed, c.speed);
        }
        EXPECT_EQ(caller.localMode, c.local);
        if (!c.writtenBack) continue;
        caller.minutesLeft = 45;
        writeDorInfo(files);
        // On standard input and output COM16 and COM-1 come back as they were, although comPort is
        // 0 for both: the port line is not rebuilt from the number.
        EXPECT_EQ(fake.readFile("DORINFO1.DEF"), dosText(lines));
    }
}

TEST_F(DorInfoTest, TheSpeedLineAndTheGraphicsLine) {
    struct Case {
        const char* what;
        const char* speedLine;
        size_t lines;
        const char* speed;
        bool graphics;
    };
    // The last row has nine lines, so the graphics line is absent and graphics defaults to on;
    // with the line present, "0" turns it off. A speed line without a blank gives an empty speed,
    // which does not count as a local call.
    const Case cases[] = {
        {"speed before the blank", "2400 BAUD,N,8,1", 13, "2400", false},
        {"no blank: no speed", "2400", 13, "", false},
        {"no line 10: graphics", "9600 BAUD", 9, "9600", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = dorInfoLines();
        lines[4] = c.speedLine;
        // Set before the resize, so the nine-line row loses this "0" again and tests the missing
        // line.
        lines[9] = "0";
        lines.resize(c.lines);
        readWith("DORINFO1.DEF", lines);
        EXPECT_EQ(caller.connectSpeed, c.speed);
        EXPECT_FALSE(caller.localMode);
        EXPECT_EQ(caller.graphicsPreferred, c.graphics);
    }
}

TEST_F(DorInfoTest, NodeNumberFromTheFileName) {
    // A digit 1 to 9 before the dot is the node number. Zero or a letter gives node 1.
    const std::pair<const char*, int16_t> cases[] = {
        {"DORINFO3.DEF", 3}, {"DORINFO9.DEF", 9}, {"DORINFOA.DEF", 1}, {"DORINFO0.DEF", 1}};
    for (const auto& [name, node] : cases) {
        SCOPED_TRACE(name);
        readWith(name, dorInfoLines());
        EXPECT_EQ(caller.nodeNumber, node);
    }
}

TEST_F(DorInfoTest, AShortOrMissingPortLineFailsAtTheDorInfoLocation) {
    // Three lines leave out the port line altogether, thirteen keep the two-character "C1". Both
    // end in the same error.
    for (size_t count : {size_t{3}, size_t{13}}) {
        SCOPED_TRACE(count);
        Lines lines = dorInfoLines();
        lines[3] = "C1";
        lines.resize(count);
        caller = CallerRecord{};
        place("DORINFO1.DEF", lines);
        // The reader is called directly, not through readWith, so that the failure can only come
        // from the reader itself.
        RunTimeError error = failureOf([&] { caller = readDorInfo(files.source(), caller); });
        EXPECT_EQ(error.number, 5);
        // The location names the family's reader and not the step that failed: a number that is
        // too wide and a missing file also report 40 for DORINFO.
        EXPECT_EQ(error.line, 40);
    }
}

// SFDOORS.DAT

Lines sfDoorsLines() {
    return {"77",   "BOB JONES", "PW",    "BOB",      "9600",   "2",     "30",   "8888", "SF9",
            "TRUE", "50",        "12",    "13",       "60",     "32700", "1600", "SF17", "SF18",
            "SF19", "SF20",      "FALSE", "SF22",     "SF23",   "5",     "2525", "26",   "2727",
            "2828", "2929",      "3030",  "555-1234", "DALLAS", "SF33"};
}

class SfDoorsTest : public DropFileTest {
protected:
    void readWith(const Lines& lines) {
        caller = CallerRecord{};
        place("SFDOORS.DAT", lines);
        caller = readSfDoors(files.source(), caller);
        normaliseAfterReading(caller);
    }
};

TEST_F(SfDoorsTest, ReadsEveryLineIntoItsField) {
    fake.clock.setDate(2026, 12, 23);
    fake.clock.setTime(10, 20);
    readWith(sfDoorsLines());
    const CallerRecord& c = caller;
    EXPECT_EQ(c.dropFileKind, DropFileKind::SfDoors);
    EXPECT_EQ(c.userRecordNumber, 77);
    EXPECT_EQ(c.userName, "BOB JONES");
    EXPECT_EQ(c.password, "PW");
    EXPECT_EQ(c.firstName, "BOB");
    EXPECT_EQ(c.connectSpeed, "9600");
    EXPECT_FALSE(c.localMode);
    EXPECT_EQ(c.comPort, 2);
    EXPECT_EQ(c.minutesLeftAtStart, 30);
    EXPECT_EQ(keptLine(8), "8888");
    EXPECT_EQ(keptLine(9), "SF9");
    EXPECT_EQ(keptLine(10), "TRUE");
    EXPECT_TRUE(c.ansiEnabled);
    EXPECT_TRUE(c.graphicsPreferred);
    EXPECT_EQ(c.securityLevel, 50);
    EXPECT_EQ(c.uploads, 12);
    EXPECT_EQ(c.downloads, 13);
    EXPECT_EQ(keptLine(14), "60");
    EXPECT_EQ(c.logonSeconds, 32700);
    // 32700 / 3600 gives 9 hours with 300 seconds over, which is 5 minutes; neither part is padded
    // to two digits.
    EXPECT_EQ(c.logonTime, "9:5");
    EXPECT_EQ(c.logonMinute, 10 * 60 + 20);  // from the clock, not from line 15
    EXPECT_EQ(keptLine(16), "1600");
    EXPECT_EQ(keptLine(17), "SF17");
    EXPECT_EQ(keptLine(20), "SF20");
    EXPECT_FALSE(c.errorCorrected);
    EXPECT_EQ(keptLine(22), "SF22");
    EXPECT_EQ(keptLine(23), "SF23");
    EXPECT_EQ(c.nodeNumber, 5);
    EXPECT_EQ(keptLine(25), "2525");
    EXPECT_EQ(c.filesToday, 26);
    EXPECT_EQ(c.downloadKLimit, 2727);
    EXPECT_EQ(c.downloadKToday, 2828);
    EXPECT_EQ(keptLine(29), "2929");
    EXPECT_EQ(keptLine(30), "3030");
    EXPECT_EQ(c.homePhone, "555-1234");
    EXPECT_EQ(c.city, "DALLAS");
    EXPECT_EQ(keptLine(33), "SF33");
    EXPECT_TRUE(c.localDisplay);
    EXPECT_EQ(c.timesOn, 1);
    // The clock's date, month first with a two-digit year.
    EXPECT_EQ(c.lastCallDate, "12-23-26");
}

TEST_F(SfDoorsTest, WritesBackTheTimeLeftAndEveryOtherLineAsRead) {
    readWith(sfDoorsLines());
    caller.minutesLeft = 25;
    writeSfDoors(files);
    Lines expected = sfDoorsLines();
    expected[6] = "25";
    EXPECT_EQ(fake.readFile("SFDOORS.DAT"), dosText(expected));

    Lines noTrailer = sfDoorsLines();
    noTrailer.resize(32);
    readWith(noTrailer);
    caller.minutesLeft = 30;
    writeSfDoors(files);
    EXPECT_EQ(fake.readFile("SFDOORS.DAT"), dosText(noTrailer));
}

TEST_F(SfDoorsTest, SpeedZeroIsLocalAndTheTrueLinesAnyCase) {
    Lines lines = sfDoorsLines();
    lines[4] = "0";
    lines[9] = "true";
    lines[20] = "True";
    readWith(lines);
    EXPECT_EQ(caller.connectSpeed, "LOCAL");
    EXPECT_TRUE(caller.localMode);
    EXPECT_TRUE(caller.ansiEnabled);
    EXPECT_TRUE(caller.graphicsPreferred);
    EXPECT_TRUE(caller.errorCorrected);
    caller.minutesLeft = 30;
    writeSfDoors(files);
    Lines expected = lines;
    expected[20] = "TRUE";
    EXPECT_EQ(fake.readFile("SFDOORS.DAT"), dosText(expected));

    lines[9] = "FALSE";
    readWith(lines);
    EXPECT_FALSE(caller.ansiEnabled);
    EXPECT_FALSE(caller.graphicsPreferred);
}

TEST_F(SfDoorsTest, LogonTimeFromSecondsHasNoLeadingZeros) {
    // 86399 is the last second of a day: 23 hours and 3599 seconds over, which is 59 whole
    // minutes. An empty line counts as 0 seconds.
    const std::pair<const char*, const char*> cases[] = {
        {"32700", "9:5"}, {"0", "0:0"}, {"86399", "23:59"}, {"3600", "1:0"}, {"", "0:0"}};
    for (const auto& [seconds, time] : cases) {
        SCOPED_TRACE(seconds);
        Lines lines = sfDoorsLines();
        lines[14] = seconds;
        readWith(lines);
        EXPECT_EQ(caller.logonTime, time);
    }
}

// GTUSER.BBS

class GtUserTest : public DropFileTest {
protected:
    // The whole record is one line of fields parted by blanks, so a test passes a single string.
    void readWith(const std::string& line) {
        caller = CallerRecord{};
        place("GTUSER.BBS", {line});
        caller = readGtUser(files.source(), caller);
        normaliseAfterReading(caller);
    }
};

TEST_F(GtUserTest, TakesTheFieldsBetweenTheBlanks) {
    // Half an hour after the 13:05 in the line, which is the time taken off the limit below.
    fake.clock.setTime(13, 35);
    caller.comPort = 3;  // from the door configuration; the reader leaves it
    caller.nodeNumber = 4;
    // Placed and read by hand, since readWith would clear the port and node set above. The blanks
    // at both ends must be dropped before the fields are counted, or the first character would not
    // be the A.
    place("GTUSER.BBS", {"  A JOHN SMITH X 9600,2400 ANSI 12-01-94 60 45 13:05  "});
    caller = readGtUser(files.source(), caller);
    normaliseAfterReading(caller);
    const CallerRecord& c = caller;
    EXPECT_EQ(c.dropFileKind, DropFileKind::GtUser);
    EXPECT_EQ(c.securityLevel, 52);
    EXPECT_EQ(c.firstName, "JOHN");
    EXPECT_EQ(c.lastName, "SMITH");
    EXPECT_EQ(c.userName, "JOHN SMITH");
    // A comma splits the speed field: the locked speed stands before it, the connect speed after
    // it.
    EXPECT_EQ(c.lockedSpeed, "9600");
    EXPECT_EQ(c.connectSpeed, "2400");
    EXPECT_FALSE(c.localMode);
    EXPECT_TRUE(c.graphicsPreferred);
    EXPECT_EQ(c.lastCallDate, "12-01-94");
    EXPECT_EQ(c.logonTime, "13:05");
    EXPECT_EQ(c.logonMinute, 13 * 60 + 5);
    EXPECT_EQ(c.minutesLeftAtStart, 45 - 30);  // the smaller limit less the time since logon
    EXPECT_TRUE(c.localDisplay);
    EXPECT_EQ(c.comPort, 3);
    EXPECT_EQ(c.nodeNumber, 4);
}

TEST_F(GtUserTest, TheSeventhBlankIsLookedForFromTwoPastTheSixth) {
    // Two blanks before the date: the date is still field 7, and the limits
    // fields 8 and 9.
    fake.clock.setTime(13, 5);
    // The sixth blank ends NG and the second blank follows at once. Two past the sixth is the 1 of
    // the date, so the next blank found is the one after the date. Starting one past it would find
    // the second blank, give an empty date and shift the limits by one field.
    readWith("A JOHN SMITH X 2400 NG  12-01-94 30 90 13:05");
    EXPECT_EQ(caller.lastCallDate, "12-01-94");
    EXPECT_FALSE(caller.graphicsPreferred);
    EXPECT_EQ(caller.connectSpeed, "2400");
    // Without a comma in the speed field there is no locked speed.
    EXPECT_EQ(caller.lockedSpeed, "");
    EXPECT_EQ(caller.minutesLeftAtStart, 30);
}

TEST_F(GtUserTest, SemicolonLastNameAndLocalSpeeds) {
    fake.clock.setTime(13, 5);
    readWith("A JOHN ; X 9600,LOCAL ANSI 12-01-94 60 45 13:05");
    EXPECT_EQ(caller.lastName, " ");
    // A semicolon stands for a last name of one blank, so the full name is JOHN, the joining blank
    // and that blank.
    EXPECT_EQ(caller.userName, "JOHN  ");
    EXPECT_EQ(caller.lockedSpeed, "9600");
    EXPECT_EQ(caller.connectSpeed, "LOCAL");
    EXPECT_TRUE(caller.localMode);
}

TEST_F(GtUserTest, SecurityFromTheFirstCharacter) {
    // The level falls as the character rises within its group: A to Z gives 52 down to 27, a to z
    // gives 26 down to 1, 0 to 9 gives 62 down to 53. The rows hold the two ends of each group and
    // two characters outside them, which give 63.
    const std::pair<char, int32_t> cases[] = {{'A', 52}, {'Z', 27}, {'a', 26}, {'z', 1},
                                              {'0', 62}, {'9', 53}, {'#', 63}, {'~', 63}};
    fake.clock.setTime(13, 5);
    for (const auto& [letter, level] : cases) {
        SCOPED_TRACE(letter);
        // The letter is made a string first; adding a char to a literal would move the pointer
        // instead of joining text.
        readWith(std::string(1, letter) + " JOHN SMITH X 2400 ANSI 12-01-94 60 45 13:05");
        EXPECT_EQ(caller.securityLevel, level);
    }
}

TEST_F(GtUserTest, ALogonBeforeMidnightCountsOnlyTheMinutesSinceThen) {
    // From 23:50 to 00:10 is 20 minutes. Plain subtraction would give 10 - 1430 = -1420 and so
    // lengthen the caller's time.
    fake.clock.setTime(0, 10);
    readWith("A JOHN SMITH X 2400 ANSI 12-01-94 60 45 23:50");
    EXPECT_EQ(caller.minutesLeftAtStart, 45 - 20);
}

TEST_F(GtUserTest, TooFewBlanksFailsAtTheGtUserLocation) {
    // The second line has seven blanks, too few to reach the second limit and the logon time. In
    // the third, two past the sixth blank is already the end of the text, so the search for the
    // seventh finds nothing.
    const char* lines[] = {"", "A JOHN SMITH X 2400 ANSI 12-01-94 60",
                           "A JOHN SMITH X 2400 ANSI 1"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        caller = CallerRecord{};
        place("GTUSER.BBS", {line});
        RunTimeError error = failureOf([&] { caller = readGtUser(files.source(), caller); });
        EXPECT_EQ(error.number, 5);
        EXPECT_EQ(error.line, 45);
    }
}

TEST_F(GtUserTest, IsNeverWrittenBack) {
    fake.clock.setTime(13, 5);
    const std::string line = "A JOHN SMITH X 2400 ANSI 12-01-94 60 45 13:05";
    readWith(line);
    caller.minutesLeft = 1;
    // True means that the kind is known, not that anything was written. Had it been written, the 1
    // minute set above would show in the file.
    EXPECT_TRUE(writeDropFile(files));
    EXPECT_EQ(fake.readFile("GTUSER.BBS"), dosText({line}));
}

// TRIBBS.SYS

// Blanks around some lines: TRIBBS.SYS lines are taken as they are.
Lines triBbsLines() {
    return {"12",   "TOM THUMB ", " PASS ", "20",       " N ",     "Y ",
            "40",   "555-9876",   " MIAMI", "07/04/76", "2",       "1",
            "2400", "0",          "TB15",   "Y",        "TRI BBS", " SYSOP SAM "};
}

class TriBbsTest : public DropFileTest {
protected:
    void readWith(const Lines& lines) {
        caller = CallerRecord{};
        place("TRIBBS.SYS", lines);
        caller = readTriBbs(files.source(), caller);
        normaliseAfterReading(caller);
    }
};

TEST_F(TriBbsTest, ReadsTheLinesUntrimmed) {
    fake.clock.setTime(16, 45);
    readWith(triBbsLines());
    const CallerRecord& c = caller;
    EXPECT_EQ(c.dropFileKind, DropFileKind::TriBbs);
    EXPECT_EQ(c.userRecordNumber, 12);
    // The blank at the end stays in the full name, while firstName stops at the first blank.
    EXPECT_EQ(c.userName, "TOM THUMB ");
    EXPECT_EQ(c.firstName, "TOM");
    EXPECT_EQ(c.password, " PASS ");
    EXPECT_EQ(c.securityLevel, 20);
    // The yes/no lines do lose their blanks: " N " becomes "N", and "Y " counts as yes.
    EXPECT_EQ(c.expertMode, "N");
    EXPECT_TRUE(c.ansiEnabled);
    EXPECT_EQ(c.minutesLeftAtStart, 40);
    EXPECT_EQ(c.homePhone, "555-9876");
    EXPECT_EQ(c.city, " MIAMI");
    EXPECT_EQ(c.birthDate, "07/04/76");
    EXPECT_EQ(c.nodeNumber, 2);
    EXPECT_EQ(c.comPort, 1);
    EXPECT_EQ(c.connectSpeed, "2400");
    EXPECT_EQ(c.lockedSpeed, "2400");  // "0": the speed of line 13
    EXPECT_EQ(keptLine(15), "TB15");
    EXPECT_TRUE(c.errorCorrected);
    EXPECT_EQ(keptLine(17), "TRI BBS");
    EXPECT_EQ(c.sysopNameText, "SYSOP SAM");
    EXPECT_EQ(c.sysopFirstName, "SYSOP");
    EXPECT_EQ(c.sysopLastName, "SAM");
    EXPECT_TRUE(c.localDisplay);
    EXPECT_EQ(c.logonTime, "16:45");
    EXPECT_EQ(c.timesOn, 1);
    EXPECT_EQ(c.lastCallDate, "01-01-80");
    EXPECT_FALSE(c.localMode);
}

TEST_F(TriBbsTest, WritesTheRecordBack) {
    readWith(triBbsLines());
    caller.minutesLeft = 33;
    caller.ansiEnabled = false;
    writeTriBbs(files);
    // The lines rebuilt from the record differ from what was read: the switches and the sysop's
    // name lose their blanks, and the locked speed "0" becomes the 2400 it was resolved to. The
    // name, password and city keep theirs.
    Lines expected = triBbsLines();
    expected[4] = "N";
    expected[5] = "N";
    expected[6] = "33";
    expected[13] = "2400";
    expected[17] = "SYSOP SAM";
    EXPECT_EQ(fake.readFile("TRIBBS.SYS"), dosText(expected));
}

TEST_F(TriBbsTest, SpeedZeroIsLocalButZeroAndABlankIsASpeedText) {
    struct Case {
        const char* speed;
        const char* locked;
        const char* expectSpeed;
        const char* expectLocked;
        const char* writtenSpeed;
        const char* writtenLocked;
    };
    // Only the exact text "0" means local. "0 " with its blank is an ordinary speed, and a locked
    // "0" then copies it, blank included. LOCAL in either field is written back as "0".
    const Case cases[] = {
        {"0", "0", "LOCAL", "LOCAL", "0", "0"},
        {"0", "19200", "LOCAL", "19200", "0", "19200"},
        {"0 ", "0", "0 ", "0 ", "0 ", "0 "},
    };
    for (const Case& c : cases) {
        // The brackets make the blank in "0 " visible in a failure message.
        SCOPED_TRACE(std::string("[") + c.speed + "]");
        Lines lines = triBbsLines();
        lines[12] = c.speed;
        lines[13] = c.locked;
        readWith(lines);
        EXPECT_EQ(caller.connectSpeed, c.expectSpeed);
        EXPECT_EQ(caller.lockedSpeed, c.expectLocked);
        EXPECT_EQ(caller.localMode, std::string(c.expectSpeed) == "LOCAL");
        caller.minutesLeft = 40;
        writeTriBbs(files);
        Lines expected = triBbsLines();
        expected[4] = "N";
        expected[5] = "Y";
        expected[12] = c.writtenSpeed;
        expected[13] = c.writtenLocked;
        expected[17] = "SYSOP SAM";
        EXPECT_EQ(fake.readFile("TRIBBS.SYS"), dosText(expected));
    }
}

}  // namespace
}  // namespace wb::test

namespace wb::test {
namespace {

// Adds nothing to the shared fixture but a suite name of its own. The line lists above are still
// visible, as unnamed namespaces within one source file are the same namespace.
class TooWideNumberTest : public DropFileTest {};

TEST_F(TooWideNumberTest, FailsWithOverflowAtTheFamilysLocation) {
    fake.clock.setTime(13, 5);
    struct Case {
        const char* name;
        // The readers share one signature, so a plain function pointer can stand for each of them.
        CallerRecord (*read)(const DropFileSource&, CallerRecord);
        Lines lines;
        int location;
    };
    Lines dorInfo = dorInfoLines();
    // 40000 is above 32767, the largest 16-bit signed value, but fits easily in 32 bits, so it is
    // the width of the field that makes it fail.
    dorInfo[11] = "40000";  // minutes left, 16 bits
    Lines userInfo(19, "");
    userInfo[9] = "40000";  // 16 bits
    Lines sfDoors = sfDoorsLines();
    sfDoors[5] = "40000";  // port, 16 bits
    Lines triBbs = triBbsLines();
    triBbs[10] = "40000";  // node, 16 bits
    // Both limits in the GTUSER row are too wide. The reader uses the smaller one, so a single
    // wide limit could be passed over in favour of a small one.
    const Case cases[] = {
        {"DORINFO1.DEF", &readDorInfo, dorInfo, 40},
        {"GTUSER.BBS", &readGtUser, {"A JOHN SMITH X 2400 ANSI 12-01-94 40000 45000 13:05"}, 45},
        {"USERINFO.DAT", &readUserInfo, userInfo, 75},
        {"SFDOORS.DAT", &readSfDoors, sfDoors, 120},
        {"TRIBBS.SYS", &readTriBbs, triBbs, 73},
    };
    // Reading USERINFO.DAT also needs a DOOR.SYS beside it; without one that row would not get as
    // far as its own numbers.
    fake.writeFile("DOOR.SYS", "COM1:\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caller = CallerRecord{};
        place(c.name, c.lines);
        RunTimeError error = failureOf([&] { caller = c.read(files.source(), caller); });
        EXPECT_EQ(error.number, 6);
        EXPECT_EQ(error.line, c.location);
    }
}

}  // namespace
}  // namespace wb::test

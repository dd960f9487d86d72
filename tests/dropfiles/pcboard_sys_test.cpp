// The two PCBoard families end to end on real files: fixtures built byte by
// byte from the record layouts, read into the caller record, written back,
// and compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "dropfiles/dropfiles.h"
#include "dropfiles/pcboard_internal.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

// Low byte first, keeping the low 16 bits: -2 becomes FE FF, and 34409, beyond a signed 16-bit
// value, becomes 69 86.
std::string le16(int value) {
    auto bits = static_cast<uint16_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// Four bytes, lowest first: 70000 is hex 11170 and becomes 70 11 01 00. Negative values come out
// in two's complement through the unsigned cast.
std::string le32(int64_t value) {
    auto bits = static_cast<uint32_t>(value);
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

// Returns exactly width bytes, cutting longer text and filling shorter text, so a field laid down
// with it covers its old contents completely and does not reach into the next one.
std::string padded(std::string_view text, size_t width, char pad = ' ') {
    std::string out(text.substr(0, width));
    out.resize(width, pad);
    return out;
}

// Overwrites bytes in place and never changes the record's length. A fatal assertion leaves only
// this helper, so after a field that does not fit the builder goes on without it and the test is
// marked failed.
void place(std::string& record, size_t offset, std::string_view bytes) {
    ASSERT_LE(offset + bytes.size(), record.size());
    record.replace(offset, bytes.size(), bytes);
}

// Bytes no reader interprets: distinct per position (and per record), so a
// byte moved or lost shows.
std::string filler(size_t length, int seed) {
    // The high bit is always set, so filler never looks like a blank, a NUL or a digit. The low
    // seven bits count up with the position and start 37 further on per seed: seed 2 begins with
    // 74, giving byte CA. The pattern repeats after 128 bytes.
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(0x80 | ((i + seed * 37) & 0x7F));
    return out;
}

// PCBOARD.SYS, one 128-byte record.
struct PcbSys {
    // The defaults describe one consistent call: logon at minute 600, which is 10:00, and 5 of 60
    // minutes used, which leaves 55. Flags are two characters, -1 for on and a blank with 0 for
    // off.
    std::string display = "-1", printer = " 0", pageBell = "-1", alarm = " 0";
    char sysop = ' ';
    std::string errorCorrected = "-1";
    char graphics = 'Y', nodeChat = 'C';
    std::string lockedSpeed = "38400", connectSpeed = "14400";
    // Counted from 1, so 2 selects the second of the records userFileBytes writes.
    int userRecord = 2;
    std::string firstName = "ADA", password = "ENGINE";
    int logonMinute = 600, minutesUsed = 5;
    std::string logonTime = "10:00";
    int timeAllowed = 60, kBytes = 40;
    char conference = '\x03';
    std::string language = ".SPA", userName = "ADA LOVELACE";
    int minutesLeft = 55;
    unsigned char node = 4;
    char port = '2';
};

// Starts from 128 bytes of filler and lays the fields over it. Bytes 66 to 79, 112 to 124, 126 and
// 127 belong to no field here and keep the filler, so a writer that disturbs them fails the byte
// comparison.
std::string pcboardSysBytes(const PcbSys& f) {
    std::string r = filler(128, 0);
    place(r, 0, f.display);
    place(r, 2, f.printer);
    place(r, 4, f.pageBell);
    place(r, 6, f.alarm);
    place(r, 8, std::string(1, f.sysop));
    place(r, 9, f.errorCorrected);
    place(r, 11, std::string(1, f.graphics));
    place(r, 12, std::string(1, f.nodeChat));
    place(r, 13, padded(f.lockedSpeed, 5));
    place(r, 18, padded(f.connectSpeed, 5));
    place(r, 23, le16(f.userRecord));
    place(r, 25, padded(f.firstName, 15));
    place(r, 40, padded(f.password, 12));
    place(r, 52, le16(f.logonMinute));
    place(r, 54, le16(f.minutesUsed));
    place(r, 56, padded(f.logonTime, 5));
    place(r, 61, le16(f.timeAllowed));
    place(r, 63, le16(f.kBytes));
    place(r, 65, std::string(1, f.conference));
    place(r, 80, padded(f.language, 4));
    place(r, 84, padded(f.userName, 25));
    place(r, 109, le16(f.minutesLeft));
    place(r, 111, std::string(1, static_cast<char>(f.node)));
    place(r, 125, std::string(1, f.port));
    return r;
}

// One 400-byte record of the PCBoard user file.
struct UserRec {
    // City, home phone and some other values differ from those in UsersSysRec on purpose of the
    // checks: LONDON here and PARIS there tell which file a field was read from.
    std::string name = "ADA LOVELACE", city = "LONDON", dataPhone = "555-0100",
                homePhone = "555-0199", lastCall = "940317";
    char expert = 'N', protocol = 'Z';
    std::string dirScan = "940301";
    // Unsigned, because the field holds 0 to 255 in one byte; a signed reading would turn 255 into
    // -1.
    unsigned char security = 20;
    int timesOn = 42;
    unsigned char pageLength = 23;
    int uploads = 7, downloads = 9;
    std::string comment = "LIKES ENGINES";
    int elapsedToday = 12;
    std::string expiry = "991231";
};

// The seed gives neighbouring records different filler, so a record written to the wrong place
// shows even in bytes no field covers. The gaps, such as bytes 49 to 60 and 191 to 399, must come
// back unchanged.
std::string userRecordBytes(const UserRec& f, int seed) {
    std::string r = filler(400, seed);
    place(r, 0, padded(f.name, 25));
    place(r, 25, padded(f.city, 24));
    place(r, 61, padded(f.dataPhone, 13));
    place(r, 74, padded(f.homePhone, 13));
    place(r, 87, padded(f.lastCall, 6));
    place(r, 98, std::string(1, f.expert));
    place(r, 99, std::string(1, f.protocol));
    place(r, 101, padded(f.dirScan, 6));
    place(r, 107, std::string(1, static_cast<char>(f.security)));
    place(r, 108, le16(f.timesOn));
    place(r, 110, std::string(1, static_cast<char>(f.pageLength)));
    place(r, 111, le16(f.uploads));
    place(r, 113, le16(f.downloads));
    place(r, 123, padded(f.comment, 30));
    place(r, 183, le16(f.elapsedToday));
    place(r, 185, padded(f.expiry, 6));
    return r;
}

// Three callers; the caller of the tests is the second.
std::string userFileBytes(const UserRec& second) {
    // With 400 bytes a record, the caller's record fills bytes 400 to 799. The other two have to
    // stay as they are, and the tests compare them as substr(0, 400) and substr(800).
    UserRec first, third;
    first.name = "CHARLES BABBAGE";
    first.security = 110;
    third.name = "GRACE HOPPER";
    third.city = "ARLINGTON";
    return userRecordBytes(first, 1) + userRecordBytes(second, 2) + userRecordBytes(third, 3);
}

// PCBOARD.DAT: every line distinct, line 29 the user file, line 78 the
// sysop-flag setting.
std::string pcbDatBytes(std::string_view userFile, std::string_view line78, int lines = 119) {
    // The default of 119 lines is enough for the reader; the failure cases pass 118 to get a file
    // that is one line short.
    std::string out;
    for (int n = 1; n <= lines; ++n) {
        std::string line = n == 29   ? std::string(userFile)
                           : n == 78 ? std::string(line78)
                                     : "setting " + std::to_string(n);
        out += line + "\r\n";
    }
    return out;
}

// USERS.SYS: header and fixed record (258 bytes, 285 from version 1500 on),
// then whatever PCBoard appends for other programs.
struct UsersSysRec {
    // 1499 and 1500 sit on either side of the limit from which the alias fields exist.
    int version = 1499;
    char updateMark = '\0';
    std::string name = "ADA LOVELACE", city = "PARIS", password = "ENGINE", dataPhone = "555-0111",
                homePhone = "555-0122";
    char textPad = '\0';  // PCBoard pads the cleaned text fields with NULs
    // 34409 is the day number of 17 March 1994, the same date the user file holds as 940317.
    int lastCallDay = 34409;
    std::string lastCallTime = "09:00 ";
    unsigned char expertByte = 1;
    char protocol = 'X';
    int security = 110, timesOn = 43;
    unsigned char pageLength = 24;
    int uploads = 8, downloads = 10;
    int64_t word154 = 0x01020304;
    std::string comment = "COUNTESS OF LOVELACE";
    // expiryDay starts at 0 while the user file says 991231, so the day number found after writing
    // must have been worked out from the user file's date.
    int elapsedToday = 15, expiryDay = 0, userInfo10 = -2;
    int64_t word228 = 228228, word232 = -232232;
    unsigned char byte236 = 200;
    int64_t word250 = 250250, messagesLeft = 70000;
    char aliasMark = '1';
    std::string alias = "COUNTESS";
    // The length is given because the text contains a NUL: 11 + 1 + 4 = 16 bytes. Without it the
    // string would end after THIRD-PARTY.
    std::string tail = std::string("THIRD-PARTY\0DATA", 16);
};

// From version 1500 on, 27 bytes follow the 258: one mark byte and 26 of alias. Uncovered bytes
// such as 2 to 38 keep their filler.
std::string usersSysBytes(const UsersSysRec& f) {
    bool withAlias = f.version >= 1500;
    std::string r = filler(withAlias ? 285 : 258, 5);
    place(r, 0, le16(f.version));
    place(r, 39, std::string(1, f.updateMark));
    place(r, 40, padded(f.name, 26, f.textPad));
    place(r, 66, padded(f.city, 25, f.textPad));
    place(r, 91, padded(f.password, 13, f.textPad));
    // The two phones are padded with blanks whatever textPad says, unlike the name, city,
    // password, comment and alias.
    place(r, 104, padded(f.dataPhone, 14));
    place(r, 118, padded(f.homePhone, 14));
    place(r, 132, le16(f.lastCallDay));
    place(r, 134, padded(f.lastCallTime, 6));
    place(r, 140, std::string(1, static_cast<char>(f.expertByte)));
    place(r, 141, std::string(1, f.protocol));
    place(r, 145, le16(f.security));
    place(r, 147, le16(f.timesOn));
    place(r, 149, std::string(1, static_cast<char>(f.pageLength)));
    place(r, 150, le16(f.uploads));
    place(r, 152, le16(f.downloads));
    place(r, 154, le32(f.word154));
    place(r, 158, padded(f.comment, 31, f.textPad));
    place(r, 220, le16(f.elapsedToday));
    place(r, 222, le16(f.expiryDay));
    place(r, 226, le16(f.userInfo10));
    place(r, 228, le32(f.word228));
    place(r, 232, le32(f.word232));
    place(r, 236, std::string(1, static_cast<char>(f.byte236)));
    place(r, 250, le32(f.word250));
    place(r, 254, le32(f.messagesLeft));
    if (withAlias) {
        place(r, 258, std::string(1, f.aliasMark));
        place(r, 259, padded(f.alias, 26, f.textPad));
    }
    // The tail lies outside the record: the reader does not keep it, and the writer must leave it
    // behind the record as it was.
    return r + f.tail;
}

// Runs the step and hands back the error it throws. If nothing is thrown the test is marked
// failed, and the -1 pair returned matches no number or location a test expects.
template <class Step>
RunTimeError failureOf(Step&& step) {
    try {
        step();
    } catch (const RunTimeError& failure) {
        return failure;
    }
    ADD_FAILURE() << "expected a run-time failure";
    return RunTimeError(-1, -1);
}

// For steps that end the call by returning an Ending instead of throwing. The empty string after a
// failure matches no expected reason.
template <class Step>
std::string endingOf(Step&& step) {
    if (const std::optional<Ending> ended = step()) return ended->reason;
    ADD_FAILURE() << "expected the call to end";
    return {};
}

// A node's files as PCBoard leaves them for a door, built from the fields
// below, and the records the door reads them into.
struct PcboardNode {
    // Builds the four files from the current field values, so a test changes sys, user, users or
    // line78 before this call and spoils single files after it.
    void writeNode() {
        fp.writeFile("PCBOARD.SYS", pcboardSysBytes(sys));
        fp.writeFile("PCBOARD.DAT", pcbDatBytes("USERS", line78));
        fp.writeFile("USERS", userFileBytes(user));
        fp.writeFile("USERS.SYS", usersSysBytes(users));
    }
    // The ending the reader gave, if it ended the call.
    std::optional<Ending> endingOfReading(DropFileKind kind) {
        // Both families start from their own drop file; the other files are found from its folder
        // or from the environment.
        caller.dropFilePath = fp.path(kind == DropFileKind::UsersSys ? "USERS.SYS" : "PCBOARD.SYS");
        DropFileRead read = kind == DropFileKind::UsersSys ? readUsersSys(files.source(), caller)
                                                           : readPcboardSys(files.source(), caller);
        // The record is taken over even when the reader ended the call, which lets a test see how
        // far the reading got. Errors that are thrown pass through, and caller keeps what it had.
        caller = std::move(read.caller);
        return std::move(read.ending);
    }
    // For reads that must succeed. The assertion leaves only this method, so the checks after the
    // call still run.
    void readAs(DropFileKind kind) {
        const std::optional<Ending> ended = endingOfReading(kind);
        ASSERT_FALSE(ended) << ended->reason;
    }
    // The choice rests on the kind the reader stored in the record, so a reader must have run
    // first.
    void writeBack() {
        if (caller.dropFileKind == DropFileKind::UsersSys) {
            writeUsersSys(files);
        } else {
            writePcboardSys(files);
        }
    }

    // Members are initialised in the order they are declared, so the platform, the record and the
    // kept bytes must stand before files, which is built from them.
    test::FakePlatform fp;
    CallerRecord caller;
    DropFileBytes pcb;
    DropFiles files{fp.platform(), caller, pcb};
    PcbSys sys;
    UserRec user;
    UsersSysRec users;
    std::string line78 = "0";
};

// Inheriting the node lets a test use sys, fp and caller directly. Tests that loop over cases
// build a PcboardNode of their own per case, with new files and a new record.
class PcboardFiles : public ::testing::Test, protected PcboardNode {};

// Values the record does not hold are checked in pcb.pcboardSys at their byte offsets, since the
// writer starts again from those kept bytes.
TEST_F(PcboardFiles, PcboardSysReaderTakesEveryFieldOfItsThreeFiles) {
    sys.sysop = 'S';
    writeNode();
    readAs(DropFileKind::PcboardSys);

    EXPECT_EQ(caller.dropFileKind, DropFileKind::PcboardSys);
    EXPECT_TRUE(caller.localDisplay);
    EXPECT_FALSE(caller.printerOn);
    EXPECT_TRUE(caller.pageBell);
    EXPECT_FALSE(caller.callerAlarm);
    EXPECT_EQ(caller.pcbSysopFlag, "S");
    EXPECT_TRUE(caller.errorCorrected);
    EXPECT_EQ(pcb.pcboardSys.substr(11, 1), "Y");  // graphics, kept
    EXPECT_TRUE(caller.graphicsPreferred);
    EXPECT_EQ(pcb.pcboardSys.substr(12, 1), "C");  // the node chat flag, kept
    EXPECT_EQ(caller.lockedSpeed, "38400");
    EXPECT_EQ(caller.connectSpeed, "14400");
    EXPECT_EQ(caller.userRecordNumber, 2);
    EXPECT_EQ(caller.firstName, "ADA");
    EXPECT_EQ(caller.password, "ENGINE");
    EXPECT_EQ(caller.logonMinute, 600);
    EXPECT_EQ(caller.minutesUsed, 5);
    EXPECT_EQ(caller.logonTime, "10:00");
    EXPECT_EQ(pcb.pcboardSys.substr(61, 2), le16(60));  // the time allowed, kept
    EXPECT_EQ(pcb.pcboardSys.substr(63, 2), le16(40));  // the allowance, kept
    EXPECT_EQ(caller.conferenceNumber, std::string(1, '\x03'));
    EXPECT_EQ(pcb.pcboardSys.substr(80, 4), ".SPA");  // the language, kept
    EXPECT_EQ(caller.userName, "ADA LOVELACE");
    EXPECT_EQ(caller.minutesLeftAtStart, 55);
    EXPECT_EQ(caller.nodeNumber, 4);
    EXPECT_EQ(caller.comPort, 2);

    EXPECT_EQ(caller.usersFilePath, "USERS");

    EXPECT_EQ(caller.city, "LONDON");
    EXPECT_EQ(caller.dataPhone, "555-0100");
    EXPECT_EQ(caller.homePhone, "555-0199");
    // The user record stores YYMMDD, so 940317 is turned round to MM-DD-YY here, while the
    // directory-scan and expiry dates below stay in their stored form.
    EXPECT_EQ(caller.lastCallDate, "03-17-94");
    EXPECT_EQ(caller.expertMode, "N");
    EXPECT_EQ(caller.defaultProtocol, "Z");
    EXPECT_EQ(caller.lastDirScanDate, "940301");
    EXPECT_EQ(caller.securityLevel, 20);
    EXPECT_EQ(caller.timesOn, 42);
    EXPECT_EQ(caller.pageLength, 23);
    EXPECT_EQ(caller.uploads, 7);
    EXPECT_EQ(caller.downloads, 9);
    EXPECT_EQ(caller.comment, padded("LIKES ENGINES", 30));  // kept with its padding
    EXPECT_EQ(caller.elapsedToday, 12);
    EXPECT_EQ(caller.expirationDate, "991231");
}

// Variations of single fields, each against a fresh node.
TEST_F(PcboardFiles, PcboardSysFieldVariants) {
    // change runs before the files are built, and check runs after reading with both the record
    // and the context that holds the kept bytes.
    struct Case {
        const char* what;
        void (*change)(PcboardNode&);
        void (*check)(const CallerRecord&, const DropFiles&);
    };
    const Case cases[] = {
        {"graphics byte 7 is no graphics", [](PcboardNode& n) { n.sys.graphics = '7'; },
         [](const CallerRecord& c, const DropFiles& read) {
             // The update is computed from the kept bytes without writing a file, and byte 11, the
             // graphics flag, must have become N.
             EXPECT_EQ(pcb::updatedPcboardSys(read, true)[11], 'N');  // as it goes back
             EXPECT_FALSE(c.graphicsPreferred);
         }},
        {"connect speed in small letters", [](PcboardNode& n) { n.sys.connectSpeed = "local"; },
         [](const CallerRecord& c, const DropFiles&) { EXPECT_EQ(c.connectSpeed, "LOCAL"); }},
        {"flags off and no error correction",
         [](PcboardNode& n) {
             n.sys.display = " 0";
             n.sys.errorCorrected = " 0";
         },
         [](const CallerRecord& c, const DropFiles&) {
             EXPECT_FALSE(c.localDisplay);
             EXPECT_FALSE(c.errorCorrected);
         }},
        {"blank sysop flag, line 78 is -1", [](PcboardNode& n) { n.line78 = "-1"; },
         [](const CallerRecord& c, const DropFiles&) { EXPECT_EQ(c.pcbSysopFlag, "X"); }},
        {"blank sysop flag, line 78 is 0", [](PcboardNode& n) { n.line78 = "0"; },
         [](const CallerRecord& c, const DropFiles&) { EXPECT_EQ(c.pcbSysopFlag, ""); }},
        {"sysop flag set, line 78 is -1",
         [](PcboardNode& n) {
             n.sys.sysop = 'Q';
             n.line78 = "-1";
         },
         [](const CallerRecord& c, const DropFiles&) { EXPECT_EQ(c.pcbSysopFlag, "Q"); }},
        {"negative allowance", [](PcboardNode& n) { n.sys.kBytes = -2; },
         [](const CallerRecord&, const DropFiles& read) {
             // The negative value must survive as FE FF in the kept record.
             EXPECT_EQ(read.kept.pcboardSys.substr(63, 2), le16(-2));
         }},
        {"port not a digit", [](PcboardNode& n) { n.sys.port = ' '; },
         [](const CallerRecord& c, const DropFiles&) { EXPECT_EQ(c.comPort, 0); }},
        {"security and page length above 127",
         [](PcboardNode& n) {
             n.user.security = 255;
             n.user.pageLength = 200;
         },
         [](const CallerRecord& c, const DropFiles&) {
             // Both bytes have their high bit set, so a reader that took them as signed would give
             // -1 and -56.
             EXPECT_EQ(c.securityLevel, 255);
             EXPECT_EQ(c.pageLength, 200);
         }},
        {"last-call date with blanks around it", [](PcboardNode& n) { n.user.lastCall = " 9403"; },
         [](const CallerRecord& c, const DropFiles&) { EXPECT_EQ(c.lastCallDate, "03--94"); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A new node per case keeps a spoiled field or a kept byte of one case out of the next.
        PcboardNode node;
        test.change(node);
        node.writeNode();
        node.readAs(DropFileKind::PcboardSys);
        test.check(node.caller, node.files);
    }
}

TEST_F(PcboardFiles, PcboardSysWrittenBackChangesOnlyTheDoorsFields) {
    sys.language = " .FR";  // goes back without the blank before it
    writeNode();
    // Taken before the call's changes, these copies show that the other callers' records and
    // PCBOARD.DAT are not touched.
    std::string userFileBefore = fp.readFile("USERS");
    std::string datBefore = fp.readFile("PCBOARD.DAT");
    readAs(DropFileKind::PcboardSys);

    // What a call changes: time, toggles, security, and a city too long for its field.
    caller.minutesLeft = 45;
    // Both minute fields are set on their own; the writer stores them as given, 20 used and 45
    // left, and does not derive one from the other.
    caller.minutesUsed = 20;
    caller.localDisplay = false;
    caller.printerOn = true;
    caller.securityLevel = 30;
    caller.pcbSysopFlag = "X";
    caller.city = "LLANFAIRPWLLGWYNGYLLGOGERYCHWYRN";
    caller.comment = "SHORT";
    writePcboardSys(files);

    // Starts from what was read and changes just the fields the call touched. Comparing all 128
    // bytes then also proves that the filler and the unchanged fields came through.
    PcbSys expectSys = sys;
    expectSys.display = " 0";
    expectSys.printer = "-1";
    expectSys.sysop = 'X';
    expectSys.minutesUsed = 20;
    expectSys.minutesLeft = 45;
    expectSys.language = ".FR";
    EXPECT_EQ(fp.readFile("PCBOARD.SYS"), pcboardSysBytes(expectSys));

    UserRec expectUser = user;
    expectUser.security = 30;
    expectUser.city = "LLANFAIRPWLLGWYNGYLLGOGE";  // cut at 24
    // The record is rebuilt with the field padded to 30, so the shorter comment must also clear
    // the rest of LIKES ENGINES.
    expectUser.comment = "SHORT";
    std::string after = fp.readFile("USERS");
    // An assertion, because substr(800) on a shorter file would throw and hide the real fault.
    ASSERT_EQ(after.size(), 1200u);
    EXPECT_EQ(after.substr(0, 400), userFileBefore.substr(0, 400));
    EXPECT_EQ(after.substr(400, 400), userRecordBytes(expectUser, 2));
    EXPECT_EQ(after.substr(800), userFileBefore.substr(800));
    EXPECT_EQ(fp.readFile("PCBOARD.DAT"), datBefore);

    EXPECT_EQ(pcb.pcboardSys.substr(63, 2), le16(40));  // the allowance as the record holds it
}

// Bytes after the record, and a broken last-call date, go back as read.
TEST_F(PcboardFiles, PcboardSysReadAndWrittenAtOnceIsUnchanged) {
    // A null lastCall leaves the default date, and an empty afterRecord adds nothing, so each row
    // tests one thing.
    struct Case {
        const char* what;
        const char* lastCall;  // the user record's last-call date
        const char* afterRecord;  // bytes after the PCBOARD.SYS record
    };
    const Case cases[] = {
        {"bytes after the record", nullptr, "TRAILING"},
        {"a broken last-call date", "  94 ", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PcboardNode node;
        if (test.lastCall) node.user.lastCall = test.lastCall;
        node.writeNode();
        // This copy includes the added bytes and is both what gets written and what must be found
        // again; the writer may neither cut the file to 128 bytes nor move what follows.
        std::string sysBefore = node.fp.readFile("PCBOARD.SYS") + test.afterRecord;
        node.fp.writeFile("PCBOARD.SYS", sysBefore);
        std::string userFileBefore = node.fp.readFile("USERS");
        node.readAs(DropFileKind::PcboardSys);
        // The writer stores minutesLeft, so it is set to the 55 that was read; with any other
        // value bytes 109 and 110 would change.
        node.caller.minutesLeft = node.caller.minutesLeftAtStart;
        writePcboardSys(node.files);
        // The broken date comes out of the reader rearranged, so an unchanged user file shows that
        // the writer does not put a rebuilt date back.
        EXPECT_EQ(node.fp.readFile("PCBOARD.SYS"), sysBefore);
        EXPECT_EQ(node.fp.readFile("USERS"), userFileBefore);
    }
}

// The lookup has to map the drive letter through the environment, turn backslashes into folders
// and match PCB and USERS to names in small letters.
TEST_F(PcboardFiles, DosPathsInPcbDatAndTheEnvironmentAreFollowed) {
    writeNode();
    // Line 29 as PCBoard writes it; drive C: is a folder of the node, and
    // the file there is spelled in small letters.
    fp.env.set("WISHBOARD_DRIVE_C", fp.path("cdrive"));
    ASSERT_EQ(::mkdir(fp.path("cdrive").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(fp.path("cdrive/pcb").c_str(), 0755), 0);
    fp.writeFile("cdrive/pcb/users", userFileBytes(user));
    fp.writeFile("PCBOARD.DAT", pcbDatBytes("C:\\PCB\\USERS", "0"));
    readAs(DropFileKind::PcboardSys);
    // The record keeps the path as PCBOARD.DAT spells it, not the one it was resolved to.
    EXPECT_EQ(caller.usersFilePath, "C:\\PCB\\USERS");
    EXPECT_EQ(caller.city, "LONDON");
}

TEST_F(PcboardFiles, PcbDatFromTheEnvironmentServesBothFamilies) {
    writeNode();
    fp.writeFile("PCBOARD.DAT", "");  // the file beside the drop file would fail
    ASSERT_EQ(::mkdir(fp.path("conf").c_str(), 0755), 0);
    fp.writeFile("conf/MAIN.DAT", pcbDatBytes("USERS", "-1"));
    fp.env.set("PCBDAT", fp.path("conf/MAIN.DAT"));
    for (DropFileKind kind : {DropFileKind::PcboardSys, DropFileKind::UsersSys}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Without the reset the second family could pass on values the first one left in the
        // record.
        caller = CallerRecord{};
        readAs(kind);
        EXPECT_EQ(caller.usersFilePath, "USERS");
        EXPECT_EQ(caller.pcbSysopFlag, "X");
    }
}

// Each failure of a step ends with its error number and the step's location.
TEST_F(PcboardFiles, ReaderFailuresCarryTheStepsLocation) {
    struct Case {
        const char* what;
        DropFileKind kind;
        void (*spoil)(test::FakePlatform&);  // after the node's files are written
        int number, location;
    };
    // Going by the rows, 53 comes with a missing file, 62 with one that ends early, 57 with a
    // failed read and 63 with a record the user file does not hold. The location tells the steps
    // apart: the same missing user file gives 70 in one family and 100 in the other.
    const Case cases[] = {
        {"PCBOARD.SYS missing", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) { std::remove(p.path("PCBOARD.SYS").c_str()); }, 53, 50},
        {"PCBOARD.SYS shorter than a record", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) {
             p.writeFile("PCBOARD.SYS", p.readFile("PCBOARD.SYS").substr(0, 127));
         },
         62, 50},
        {"PCBOARD.SYS unreadable", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) {
             // The hook returns an errno to make an operation fail, or 0 to let it run, so only
             // reads of PCBOARD.SYS fail with EIO.
             p.files->setFaultHook([](FileOp op, const std::string& path) {
                 return op == FileOp::Read && path.ends_with("PCBOARD.SYS") ? EIO : 0;
             });
         },
         57, 50},
        {"PCBOARD.DAT missing", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) { std::remove(p.path("PCBOARD.DAT").c_str()); }, 53, 60},
        {"PCBOARD.DAT of 118 lines", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) { p.writeFile("PCBOARD.DAT", pcbDatBytes("USERS", "0", 118)); },
         62, 60},
        {"PCBOARD.DAT of 118 lines, USERS.SYS", DropFileKind::UsersSys,
         [](test::FakePlatform& p) { p.writeFile("PCBOARD.DAT", pcbDatBytes("USERS", "0", 118)); },
         62, 60},
        {"user file missing", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) { std::remove(p.path("USERS").c_str()); }, 53, 70},
        {"user file missing, USERS.SYS", DropFileKind::UsersSys,
         [](test::FakePlatform& p) { std::remove(p.path("USERS").c_str()); }, 53, 100},
        {"record number past the user file", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) {
             PcbSys s;
             // The user file holds three records, so 4 is the first number past its end.
             s.userRecord = 4;
             p.writeFile("PCBOARD.SYS", pcboardSysBytes(s));
         },
         63, 70},
        {"record number 0", DropFileKind::UsersSys,
         [](test::FakePlatform& p) {
             PcbSys s;
             // Records count from 1, so 0 must be refused and not turned into an offset before the
             // file's start.
             s.userRecord = 0;
             p.writeFile("PCBOARD.SYS", pcboardSysBytes(s));
         },
         63, 100},
        {"last record cut short", DropFileKind::PcboardSys,
         [](test::FakePlatform& p) {
             PcbSys s;
             s.userRecord = 3;
             p.writeFile("PCBOARD.SYS", pcboardSysBytes(s));
             // Record 3 needs bytes 800 to 1199; with 1100 bytes it begins in the file but lacks
             // its last 100.
             p.writeFile("USERS", p.readFile("USERS").substr(0, 1100));
         },
         63, 70},
        {"USERS.SYS shorter than its record", DropFileKind::UsersSys,
         [](test::FakePlatform& p) {
             // One byte less than the 258 of the fixed record.
             p.writeFile("USERS.SYS", usersSysBytes(UsersSysRec{}).substr(0, 257));
         },
         62, 110},
        {"USERS.SYS missing", DropFileKind::UsersSys,
         [](test::FakePlatform& p) { std::remove(p.path("USERS.SYS").c_str()); }, 53, 110},
        {"USERS.SYS 1500 without the alias", DropFileKind::UsersSys,
         [](test::FakePlatform& p) {
             UsersSysRec u;
             u.version = 1500;
             // 270 bytes satisfy the fixed 258 but not the 285 of version 1500, so the fixed part
             // is read and the alias step fails with location 112 instead of 110.
             p.writeFile("USERS.SYS", usersSysBytes(u).substr(0, 270));
         },
         62, 112},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PcboardNode node;
        node.writeNode();
        // Spoiling comes after writeNode, which would otherwise put the good files back.
        test.spoil(node.fp);
        RunTimeError failure = failureOf([&] { node.readAs(test.kind); });
        EXPECT_EQ(failure.number, test.number);
        EXPECT_EQ(failure.line, test.location);
    }
}

// The node's folder is empty here. Besides the error, the reader must beep once and show its
// message on the screen before the exception leaves it.
TEST_F(PcboardFiles, AMissingPcboardSysIsShownAsAMissingDropFile) {
    caller.dropFilePath = fp.path("PCBOARD.SYS");
    RunTimeError failure = failureOf([&] { (void)readPcboardSys(files.source(), caller); });
    EXPECT_EQ(failure.number, 53);
    EXPECT_EQ(failure.line, 50);
    EXPECT_EQ(fp.speaker.beeps, 1);
    EXPECT_EQ(test::consoleRow(fp.console, 19).substr(19, 27), "Error reading System File!!");
}

// An empty speed becomes five blanks in the record. Both families then return an ending instead of
// throwing, with no beep, no wait and an empty screen row.
TEST_F(PcboardFiles, NoConnectSpeedEndsTheProgramAtOnce) {
    sys.connectSpeed = "";
    writeNode();
    std::string before = fp.readFile("PCBOARD.SYS");
    for (DropFileKind kind : {DropFileKind::PcboardSys, DropFileKind::UsersSys}) {
        SCOPED_TRACE(static_cast<int>(kind));
        caller = CallerRecord{};
        EXPECT_EQ(endingOf([&] { return endingOfReading(kind); }), "noConnectSpeed");
        EXPECT_EQ(caller.usersFilePath, "");  // PCBOARD.DAT was not reached
        EXPECT_EQ(fp.clock.waitedMs(), 0);
        EXPECT_EQ(fp.speaker.beeps, 0);
        EXPECT_EQ(test::consoleRow(fp.console, 1), std::string(80, ' '));
    }
    EXPECT_EQ(fp.readFile("PCBOARD.SYS"), before);
}

TEST_F(PcboardFiles, UsersSysWithoutAFullPcboardSysBeepsShowsWaitsAndEnds) {
    struct Case {
        const char* what;
        bool missing;
        int64_t keyAtMs;  // -1: no key
        int64_t waited;
    };
    // The full wait is 4000 ms on the fake clock; the key pressed at 1500 ms ends it there, so
    // waited is the earlier of the two.
    const Case cases[] = {
        {"PCBOARD.SYS missing", true, -1, 4000},
        {"PCBOARD.SYS of 127 bytes", false, -1, 4000},
        {"a local key ends the wait", false, 1500, 1500},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PcboardNode node;
        node.writeNode();
        test::FakePlatform& platform = node.fp;
        if (test.missing) {
            std::remove(platform.path("PCBOARD.SYS").c_str());
        } else {
            // One byte short of a record, which must end the call just as a missing file does.
            platform.writeFile("PCBOARD.SYS", pcboardSysBytes(PcbSys{}).substr(0, 127));
        }
        if (test.keyAtMs >= 0) platform.keyboard.pressAt(test.keyAtMs, "x");
        EXPECT_EQ(endingOf([&] { return node.endingOfReading(DropFileKind::UsersSys); }),
                  "pcboardSysUnreadable");
        EXPECT_EQ(platform.speaker.beeps, 1);
        EXPECT_EQ(test::consoleRow(platform.console, 1).substr(0, 26),
                  "Error reading PCBOARD.SYS ");
        EXPECT_EQ(platform.clock.waitedMs(), test.waited);
        EXPECT_EQ(node.caller.usersFilePath, "");
        // Looking for the file must not create it: where it was missing it still is, and the short
        // one is still there.
        EXPECT_EQ(platform.fileExists("PCBOARD.SYS"), !test.missing);  // never created
    }
}

// The alias is taken when the version is at least 1500 and the mark byte is not 0. The rows change
// one condition at a time, so each is seen to matter.
TEST_F(PcboardFiles, UsersSysReaderTakesItsFieldsFromEachFile) {
    struct Case {
        const char* what;
        int version;
        char aliasMark;
        const char* alias;
    };
    const Case cases[] = {
        {"version 1499 has no alias", 1499, '1', ""},
        {"version 1500 with an alias", 1500, '1', "COUNTESS"},
        {"version 1500, alias mark 0", 1500, '0', ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PcboardNode node;
        node.users.version = test.version;
        node.users.aliasMark = test.aliasMark;
        node.writeNode();
        node.readAs(DropFileKind::UsersSys);
        const CallerRecord& c = node.caller;
        const DropFileBytes& b = node.pcb;

        EXPECT_EQ(c.dropFileKind, DropFileKind::UsersSys);
        EXPECT_EQ(b.usersSys.substr(0, 2), le16(test.version));
        EXPECT_EQ(c.alias, test.alias);
        // The 16 bytes of tail are not counted: the kept record ends at 258 or 285 bytes.
        EXPECT_EQ(b.usersSys.size(), test.version >= 1500 ? 285u : 258u);
        // From PCBOARD.SYS, without the fields only the PCBOARD.SYS family takes.
        EXPECT_EQ(c.connectSpeed, "14400");
        EXPECT_EQ(c.userRecordNumber, 2);
        EXPECT_EQ(c.firstName, "ADA");
        EXPECT_EQ(b.pcboardSys.substr(63, 2), le16(40));
        EXPECT_EQ(c.minutesLeftAtStart, 55);
        EXPECT_EQ(c.comPort, 2);
        // PCBOARD.SYS says 5 minutes used, but this family leaves the field at 0.
        EXPECT_EQ(c.minutesUsed, 0);
        EXPECT_EQ(b.pcboardSys.substr(80, 4), ".SPA");
        // From the user file, only the three dates.
        EXPECT_EQ(c.lastCallDate, "03-17-94");
        EXPECT_EQ(c.lastDirScanDate, "940301");
        EXPECT_EQ(c.expirationDate, "991231");
        // From USERS.SYS, the NUL padding cleaned off.
        EXPECT_EQ(c.userName, "ADA LOVELACE");
        // The user file says LONDON, so PARIS proves that USERS.SYS was the source.
        EXPECT_EQ(c.city, "PARIS");
        EXPECT_EQ(c.password, "ENGINE");
        EXPECT_EQ(c.dataPhone, "555-0111");
        EXPECT_EQ(c.homePhone, "555-0122");
        // The expert byte 1 is turned into the letter the PCBOARD.SYS family reads directly from
        // the user file.
        EXPECT_EQ(c.expertMode, "Y");
        EXPECT_EQ(c.defaultProtocol, "X");
        EXPECT_EQ(c.securityLevel, 110);
        EXPECT_EQ(c.timesOn, 43);
        EXPECT_EQ(c.pageLength, 24);
        EXPECT_EQ(c.uploads, 8);
        EXPECT_EQ(c.downloads, 10);
        EXPECT_EQ(b.usersSys.substr(154, 4), le32(0x01020304));
        EXPECT_EQ(c.comment, "COUNTESS OF LOVELACE");
        // The user file has 12 here, USERS.SYS 15.
        EXPECT_EQ(c.elapsedToday, 15);
        EXPECT_EQ(b.usersSys.substr(226, 2), le16(-2));
        EXPECT_EQ(b.usersSys.substr(228, 4), le32(228228));
        EXPECT_EQ(b.usersSys.substr(232, 4), le32(-232232));
        EXPECT_EQ(b.usersSys.substr(236, 1), std::string(1, static_cast<char>(200)));
        EXPECT_EQ(b.usersSys.substr(250, 4), le32(250250));
        EXPECT_EQ(c.messagesLeft, 70000);
    }
}

TEST_F(PcboardFiles, UsersSysWrittenBackAtTheLengthItWasRead) {
    for (int version : {1499, 1500}) {
        SCOPED_TRACE(version);
        PcboardNode node;
        node.users.version = version;
        // The length 12 is needed because the literal would otherwise end at its NUL after ADA.
        node.users.name = std::string("ADA\0LOVELACE", 12);  // a NUL in a field not written stays
        node.writeNode();
        test::FakePlatform& platform = node.fp;
        platform.writeFile("PCBOARD.SYS", pcboardSysBytes(PcbSys{}) + "AFTER");
        std::string userFileBefore = platform.readFile("USERS");
        node.readAs(DropFileKind::UsersSys);
        CallerRecord& c = node.caller;

        c.minutesLeft = 31;
        c.minutesUsed = 24;
        // A negative deduction is time granted. It is added to the 15 minutes read from USERS.SYS,
        // 15 + (-5) = 10, and the 24 minutes used in this call do not enter that sum.
        c.minutesDeducted = -5;  // the sysop granted five minutes
        c.securityLevel = 120;
        c.callerAlarm = true;
        c.alias = "ENCHANTRESS";
        platform.clock.setTime(10, 25, 40);
        node.writeBack();

        // The user record takes the caller's values as USERS.SYS gave them.
        UserRec expectUser;
        // The fields not set here, among them the dates and the elapsed time of 12, must stay as
        // the user file had them.
        expectUser.city = "PARIS";
        expectUser.dataPhone = "555-0111";
        expectUser.homePhone = "555-0122";
        expectUser.expert = 'Y';
        expectUser.protocol = 'X';
        expectUser.security = 120;
        expectUser.timesOn = 43;
        expectUser.pageLength = 24;
        expectUser.uploads = 8;
        expectUser.downloads = 10;
        expectUser.comment = "COUNTESS OF LOVELACE";
        std::string userFile = platform.readFile("USERS");
        ASSERT_EQ(userFile.size(), 1200u);
        EXPECT_EQ(userFile.substr(0, 400), userFileBefore.substr(0, 400));
        EXPECT_EQ(userFile.substr(400, 400), userRecordBytes(expectUser, 2));
        EXPECT_EQ(userFile.substr(800), userFileBefore.substr(800));

        PcbSys expectSys;
        expectSys.alarm = "-1";
        expectSys.minutesUsed = 24;
        expectSys.minutesLeft = 31;
        // The five bytes after the record must still be there, so this family too rewrites the
        // record without cutting the file.
        EXPECT_EQ(platform.readFile("PCBOARD.SYS"), pcboardSysBytes(expectSys) + "AFTER");

        // The copy carries the NUL in the name, the filler and the tail, so the comparison covers
        // them as well as the fields that change.
        UsersSysRec expectUsers = node.users;
        expectUsers.updateMark = '\x01';
        // The clock stands at 10:25:40; the seconds are dropped and a blank fills the six-byte
        // field.
        expectUsers.lastCallTime = "10:25 ";
        expectUsers.security = 120;
        expectUsers.elapsedToday = 10;  // 15 used today, 5 granted
        // 31 December 1999 as a day number (see the day-number test): 36524.
        expectUsers.expiryDay = 36524;
        std::string expected = usersSysBytes(expectUsers);
        // usersSysBytes would pad with NULs, but a written alias is padded with blanks, so the 26
        // bytes at 259 are laid over the built record. Version 1499 has no alias field, and the
        // one set on the record must not lengthen the file.
        if (version >= 1500) place(expected, 259, padded("ENCHANTRESS", 26));
        EXPECT_EQ(platform.readFile("USERS.SYS"), expected);
    }
}

// A value a one-byte field cannot hold stops the writer before any file changes.
// A value a one-byte field cannot hold, or a user file that lost the
// caller's record since it was read, stops the writer before any file
// changes; the user file is never written past its end.
TEST_F(PcboardFiles, ARecordThatCannotBeWrittenWritesNothing) {
    // The change is made between reading and writing, so the reader sees good files and the writer
    // alone has to find the problem.
    struct Case {
        const char* what;
        DropFileKind kind;
        void (*change)(PcboardNode&);  // after the files were read
        int number;
        int location;
    };
    // 256 and -1 lie just outside the 0 to 255 of a byte. Cutting the user file to 400 bytes
    // leaves one record, while the caller's is the second and needs 800.
    const Case cases[] = {
        {"security 256", DropFileKind::PcboardSys,
         [](PcboardNode& n) { n.caller.securityLevel = 256; }, 5, 150},
        {"security -1, USERS.SYS", DropFileKind::UsersSys,
         [](PcboardNode& n) { n.caller.securityLevel = -1; }, 5, 150},
        {"page length 300", DropFileKind::PcboardSys,
         [](PcboardNode& n) { n.caller.pageLength = 300; }, 5, 150},
        {"user file without the caller's record", DropFileKind::PcboardSys,
         [](PcboardNode& n) { n.fp.writeFile("USERS", n.fp.readFile("USERS").substr(0, 400)); },
         63, 150},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PcboardNode node;
        node.writeNode();
        node.readAs(test.kind);
        test.change(node);
        // All three files are compared in both families, which shows that the check comes before
        // the first write and not between two of them.
        const char* names[] = {"PCBOARD.SYS", "USERS", "USERS.SYS"};
        std::string before[3];
        for (int i = 0; i < 3; ++i) before[i] = node.fp.readFile(names[i]);
        RunTimeError failure = failureOf([&] { node.writeBack(); });
        EXPECT_EQ(failure.number, test.number);
        EXPECT_EQ(failure.line, test.location);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(node.fp.readFile(names[i]), before[i]) << names[i];
    }
}

TEST_F(PcboardFiles, AFailedRewriteOfPcboardSysLeavesTheOldFile) {
    writeNode();
    std::string before = fp.readFile("PCBOARD.SYS");
    readAs(DropFileKind::PcboardSys);
    caller.minutesLeft = 1;
    // Renames fail with ENOSPC and other operations run normally. The new contents therefore do
    // not take the old file's place, and the error is 61 at location 160.
    fp.files->setFaultHook(
        [](FileOp op, const std::string&) { return op == FileOp::Rename ? ENOSPC : 0; });
    RunTimeError failure = failureOf([&] { writePcboardSys(files); });
    EXPECT_EQ(failure.number, 61);
    EXPECT_EQ(failure.line, 160);
    // Removes the fault again before the file is looked at.
    fp.files->setFaultHook({});
    EXPECT_EQ(fp.readFile("PCBOARD.SYS"), before);
}

// The paths are filled in and the files are good, so the refusal rests on the reader not having
// run: the kept bytes the writer updates are still empty. It must give error 5 and not write a
// record made of nothing.
TEST_F(PcboardFiles, WritersRefuseWhenNothingWasRead) {
    writeNode();
    std::string before = fp.readFile("PCBOARD.SYS");
    caller.dropFilePath = fp.path("PCBOARD.SYS");
    caller.usersFilePath = "USERS";
    RunTimeError failure = failureOf([&] { writePcboardSys(files); });
    EXPECT_EQ(failure.number, 5);
    EXPECT_EQ(fp.readFile("PCBOARD.SYS"), before);
}

}  // namespace
}  // namespace wb

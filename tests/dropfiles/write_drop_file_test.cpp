/*
 * Checks how drop files are written back and how reading fails when the file is missing.
 * writeDropFile picks the writer from the kind in the caller record, so most tests fill in just
 * the kind, the path and the minutes left, without reading a file first. Failures are forced
 * through a fault hook on the fake file layer, which returns an errno value to make an operation
 * fail, or 0 to let it through. The hook stays in place until it is cleared, so a test that sets
 * it also removes it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "dropfiles/dropfiles.h"
#include "line_family_test_support.h"

namespace wb::test {
namespace {

class WriteDropFileTest : public DropFileTest {
protected:
    // Names of the files in the node directory.
    std::vector<std::string> directory() const {
        // Sorted because a directory is listed in no fixed order.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fake.dir())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WriteDropFileTest, ChoosesTheWriterByTheFamilyRead) {
    struct Case {
        DropFileKind kind;
        const char* name;
        size_t lines;
    };
    // The counts are for an empty record, so DORINFO and SFDOORS come out without their optional
    // last line: 12 and 32 instead of 13 and 33.
    const Case cases[] = {
        {DropFileKind::DoorSys, "DOOR.SYS", 32},      {DropFileKind::CallInfo, "CALLINFO.BBS", 36},
        {DropFileKind::DorInfo, "DORINFO1.DEF", 12},  {DropFileKind::SfDoors, "SFDOORS.DAT", 32},
        {DropFileKind::UserInfo, "USERINFO.DAT", 19}, {DropFileKind::TriBbs, "TRIBBS.SYS", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caller = CallerRecord{};
        caller.dropFileKind = c.kind;
        caller.dropFilePath = fake.path(c.name);
        caller.minutesLeft = 21;
        EXPECT_TRUE(writeDropFile(files));
        std::string text = fake.readFile(c.name);
        size_t lineCount = 0;
        // Counts CR LF pairs, stepping over both characters of each one found.
        for (size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 2)) {
            ++lineCount;
        }
        EXPECT_EQ(lineCount, c.lines);
        // Matching up to the line end also accepts " 21", the form DORINFO uses.
        EXPECT_NE(text.find("21\r\n"), std::string::npos);  // the minutes-left line
    }
}

TEST_F(WriteDropFileTest, KindsWithoutAWriterWriteNothing) {
    struct Case {
        int kind;
        bool known;
    };
    // Kinds 5, 9 and 11 are known but have no writer, so the call reports success and leaves the
    // file alone. 0, 12 and -1 are no drop-file kind, and the call reports false.
    const Case cases[] = {{0, false}, {5, true}, {9, true}, {11, true}, {12, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        place("DROP.FIL", {"as the BBS left it"});
        caller.dropFileKind = static_cast<DropFileKind>(c.kind);
        EXPECT_EQ(writeDropFile(files), c.known);
        EXPECT_EQ(fake.readFile("DROP.FIL"), dosText({"as the BBS left it"}));
    }
}

TEST_F(WriteDropFileTest, AFailedWriteLeavesTheOldDropFileWhole) {
    struct Case {
        const char* what;
        FileOp op;
        int err;
        int afterCalls;  // calls of that operation that still succeed
        int number;
    };
    // The first row lets 20 writes through and fails the 21st, when part of the new text is
    // already out. A full disk gives error 61 whichever step meets it, a failed flush gives 57.
    const Case cases[] = {
        {"disk full half-way", FileOp::Write, ENOSPC, 20, 61},
        {"disk full on the first line", FileOp::Write, ENOSPC, 0, 61},
        {"flush fails", FileOp::Sync, EIO, 0, 57},
        {"rename fails", FileOp::Rename, ENOSPC, 0, 61},
    };
    // As many lines as the CALLINFO.BBS writer puts out, each with text the writer would not
    // produce, so even a partly replaced file is noticed.
    Lines old;
    for (int i = 1; i <= 36; ++i) old.push_back("old line " + std::to_string(i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place("CALLINFO.BBS", old);
        caller = CallerRecord{};
        caller.dropFileKind = DropFileKind::CallInfo;
        caller.dropFilePath = fake.path("CALLINFO.BBS");
        caller.comPortName = "COM1";
        int calls = 0;
        fake.files->setFaultHook([&](FileOp op, const std::string&) {
            // The operation is compared first, so calls of other kinds are not counted. With
            // afterCalls 20, calls 0 to 19 pass and the one numbered 20 fails.
            return op == c.op && calls++ >= c.afterCalls ? c.err : 0;
        });
        RunTimeError error = failureOf([&] { writeDropFile(files); });
        // The hook refers to calls and c, which end with this round of the loop, so it must be
        // gone before they are.
        fake.files->setFaultHook(nullptr);
        EXPECT_EQ(error.number, c.number);
        EXPECT_EQ(error.line, 21);
        EXPECT_EQ(fake.readFile("CALLINFO.BBS"), dosText(old));
        // Nothing else may be left in the directory, such as a half-written new file.
        EXPECT_EQ(directory(), std::vector<std::string>{"CALLINFO.BBS"});
    }
}

TEST_F(WriteDropFileTest, EachWriterHasItsOwnLocation) {
    struct Case {
        DropFileKind kind;
        const char* name;
        int location;
    };
    // Each writer's location is one above that of its family's reader, for example 20 and 21 for
    // CALLINFO.BBS, so an error tells reading from writing.
    const Case cases[] = {
        {DropFileKind::DoorSys, "DOOR.SYS", 31},      {DropFileKind::CallInfo, "CALLINFO.BBS", 21},
        {DropFileKind::DorInfo, "DORINFO1.DEF", 41},  {DropFileKind::SfDoors, "SFDOORS.DAT", 121},
        {DropFileKind::UserInfo, "USERINFO.DAT", 76}, {DropFileKind::TriBbs, "TRIBBS.SYS", 74},
    };
    fake.files->setFaultHook(
        [](FileOp op, const std::string&) { return op == FileOp::Write ? ENOSPC : 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caller.dropFileKind = c.kind;
        caller.dropFilePath = fake.path(c.name);
        RunTimeError error = failureOf([&] { writeDropFile(files); });
        EXPECT_EQ(error.number, 61);
        EXPECT_EQ(error.line, c.location);
    }
    fake.files->setFaultHook(nullptr);
}

TEST_F(WriteDropFileTest, KeepsThePermissionsOfTheOldFile) {
    std::vector<std::string> lines(19);  // up to the minutes left
    lines[0] = "COM1:";
    place("DOOR.SYS", lines);
    // Set after the file is placed and before it is written. A file that replaces another by a
    // rename brings its own mode, so the writer has to carry 0640 over.
    std::filesystem::permissions(fake.path("DOOR.SYS"), std::filesystem::perms(0640));
    caller = readDoorSys(files.source(), caller);
    writeDoorSys(files);
    EXPECT_EQ(std::filesystem::status(fake.path("DOOR.SYS")).permissions(),
              std::filesystem::perms(0640));
}

// Every family whose file is missing shows the local message and fails with
// file not found at its own location.
TEST_F(WriteDropFileTest, AMissingDropFileFailsAtTheFamilysLocation) {
    struct Case {
        CallerRecord (*read)(const DropFileSource&, CallerRecord);
        const char* name;
        int location;
    };
    const Case cases[] = {
        {&readCallInfo, "CALLINFO.BBS", 20}, {&readDoorSys, "DOOR.SYS", 30},
        {&readDorInfo, "DORINFO1.DEF", 40},  {&readGtUser, "GTUSER.BBS", 45},
        {&readTriBbs, "TRIBBS.SYS", 73},     {&readSfDoors, "SFDOORS.DAT", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the path is set and nothing is placed, so the reader looks for a file that is not
        // there.
        caller.dropFilePath = fake.path(c.name);
        // The counter runs on through all the rows, so each one compares with the value just
        // before its own read.
        int beeps = fake.speaker.beeps;
        RunTimeError error = failureOf([&] { caller = c.read(files.source(), caller); });
        EXPECT_EQ(error.number, 53);
        EXPECT_EQ(error.line, c.location);
        EXPECT_EQ(fake.speaker.beeps, beeps + 1);
    }
    // USERINFO.DAT with its DOOR.SYS present but itself missing.
    place("DOOR.SYS", {"COM1:"});
    caller.dropFilePath = fake.path("USERINFO.DAT");
    RunTimeError error = failureOf([&] { caller = readUserInfo(files.source(), caller); });
    EXPECT_EQ(error.number, 53);
    EXPECT_EQ(error.line, 75);
}

}  // namespace
}  // namespace wb::test

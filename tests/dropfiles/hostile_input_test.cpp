#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dropfiles/dropfiles.h"
#include "line_family_test_support.h"

namespace wb::test {
namespace {

// Drop files come from other programs: whatever bytes a file holds, a
// reader either fills the record or fails with a run-time error, and what
// it read can be written back.
TEST(HostileDropFiles, EndInARecordOrARunTimeErrorNeverACrash) {
    struct Family {
        const char* name;
        CallerRecord (*read)(const DropFileSource&, CallerRecord);
    };
    const Family families[] = {
        {"DOOR.SYS", &readDoorSys},      {"CALLINFO.BBS", &readCallInfo},
        {"DORINFO1.DEF", &readDorInfo},  {"SFDOORS.DAT", &readSfDoors},
        {"GTUSER.BBS", &readGtUser},     {"TRIBBS.SYS", &readTriBbs},
        {"USERINFO.DAT", &readUserInfo},
    };
    // Pieces that meet the rules' edges: numbers at the field limits, port
    // texts, blanks, separators and bytes of every kind.
    const std::string pieces[] = {
        "",
        " ",
        "COM",
        "COM1:",
        "LOCAL",
        "0",
        "-1",
        "32767",
        "32768",
        "1e308",
        "1e999",
        "-",
        ".",
        "9:5",
        "TRUE",
        "Y",
        "ANSI",
        "a,b",
        ";",
        "MNP",
        "\r",
        "\x1a",
        "\t",
        "\xff\xfe",
        std::string(1, '\0'),
        std::string(300, ' '),
        std::string(2000, '9'),
    };
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> lineCount(0, 60);
    std::uniform_int_distribution<int> pieceCount(0, 4);

    FakePlatform fake;
    DropFileBytes pcb;
    for (int round = 0; round < 60; ++round) {
        std::string text;
        for (int line = lineCount(random); line > 0; --line) {
            for (int n = pieceCount(random); n > 0; --n) text += pieces[pick(random)];
            text += random() % 4 == 0 ? "\n" : "\r\n";
        }
        for (const Family& family : families) {
            SCOPED_TRACE(std::string(family.name) + " round " + std::to_string(round));
            fake.writeFile(family.name, text);
            fake.writeFile("DOOR.SYS", text);
            CallerRecord caller;
            caller.dropFilePath = fake.path(family.name);
            DropFiles files{fake.platform(), caller, pcb};
            bool read = false;
            try {
                caller = family.read(files.source(), caller);
                read = true;
            } catch (const RunTimeError& error) {
                // 62: a DOOR.SYS that ends before the minutes left; 13: a
                // DOOR32.SYS whose numbers are not numbers.
                EXPECT_TRUE(error.number == 5 || error.number == 6 || error.number == 62 ||
                            error.number == 13)
                    << error.number;
                EXPECT_NE(error.line, 0);
            }
            if (read) {
                normaliseAfterReading(caller);
                accountTime(caller, 600, 610);
                EXPECT_GE(caller.minutesLeft, 0);
                EXPECT_TRUE(writeDropFile(files));
            }
        }
    }
}

}  // namespace
}  // namespace wb::test

/*
 * Checks the helpers that work on a caller record apart from any one drop file format: text to
 * number, logon time to minutes, time accounting, normalising and the answer to a missing file.
 * Most tests are tables of plain inputs and results. The missing-file tests also watch the fake
 * console, speaker, keyboard and clock, so their waits take no real time.
 */
#include <gtest/gtest.h>

#include <string>

#include "dropfiles/dropfiles.h"
#include "line_family_test_support.h"
#include "support/fake_platform.h"

namespace wb::test {
namespace {

TEST(NumericConversion, TakesTheLeadingDecimalNumberAndRoundsToTheField) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // An exponent counts only when digits follow it: 2e+2x is 200, but 1e is just 1.
    const Case cases[] = {
        {"1:", 1},          {"", 0},       {"abc", 0},
        {"   42abc", 42},   {"+7", 7},     {"-12", -12},
        {"2.5", 2},         {"-2.5", -2},  {"3.5", 4},
        {"2.51", 3},        {"-0.4", 0},   {".5", 0},
        {"1e3", 1000},      {"1.5E1", 15}, {"1e", 1},
        {"2e+2x", 200},     {"5e-1", 0},   {"-", 0},
        {".", 0},           {"12 34", 12}, {"32767", 32767},
        {"-32768", -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toInt16(c.text, 30), c.value);
        EXPECT_EQ(toInt32(c.text, 30), c.value);
    }
}

TEST(NumericConversion, AValueOutsideTheWidthIsOverflowAtTheGivenLocation) {
    // The range is checked after rounding: 32767.5 rounds to 32768 and no longer fits.
    const char* tooWideFor16[] = {"40000", "32767.5", "-32769", "1e5"};
    for (const char* text : tooWideFor16) {
        SCOPED_TRACE(text);
        try {
            toInt16(text, 45);
            // Reached only if the conversion returned, which would mean the overflow went
            // unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.number, 6);
            EXPECT_EQ(error.line, 45);
        }
    }
    EXPECT_EQ(toInt32("40000", 45), 40000);
    // The last one is too large even for a double and must still end as the same overflow.
    const char* tooWideFor32[] = {"2147483648", "-2147483649", "1e10", "1e999"};
    for (const char* text : tooWideFor32) {
        SCOPED_TRACE(text);
        try {
            toInt32(text, 120);
            ADD_FAILURE() << "no failure";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.number, 6);
            EXPECT_EQ(error.line, 120);
        }
    }
    EXPECT_EQ(toInt32("2147483647", 120), 2147483647);
}

TEST(LogonMinute, IsTheFirstTwoCharactersTimesSixtyPlusTheLastTwo) {
    EXPECT_EQ(logonMinuteOf("13:05"), 13 * 60 + 5);
    EXPECT_EQ(logonMinuteOf("00:00"), 0);
    EXPECT_EQ(logonMinuteOf("23:59"), 23 * 60 + 59);
    EXPECT_EQ(logonMinuteOf("9:05"), 9 * 60 + 5);  // "9:" is 9
    EXPECT_EQ(logonMinuteOf(""), 0);
}

TEST(TimeAccounting, KeepsMinutesUsedAndLeftAcrossMidnight) {
    struct Case {
        const char* what;
        int doorStart, now, logon, atStart, deducted;
        int used, left;
    };
    // Used time runs from the logon, time left from the door's start. In the first case 615 - 590
    // = 25 are used and 60 - (615 - 600) = 45 are left. A negative difference gets a day added: 10
    // - 1430 + 1440 = 20. Deductions come off what is left, so -20 turns 50 into 70, and the
    // result stops at 0.
    const Case cases[] = {
        {"an hour into the call", 600, 615, 590, 60, 0, 25, 45},
        {"door at 23:50, now 00:10", 1430, 10, 1430, 60, 0, 20, 40},
        {"logged on yesterday, door after midnight", 5, 20, 1380, 60, 0, 80, 45},
        {"time taken off by the sysop", 600, 610, 600, 60, 15, 10, 35},
        {"time granted by the sysop", 600, 610, 600, 60, -20, 10, 70},
        {"time run out", 600, 700, 600, 30, 0, 100, 0},
        {"exactly none left", 600, 630, 600, 30, 0, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerRecord caller;
        caller.logonMinute = static_cast<int16_t>(c.logon);
        caller.minutesLeftAtStart = static_cast<int16_t>(c.atStart);
        caller.minutesDeducted = static_cast<int16_t>(c.deducted);
        accountTime(caller, c.doorStart, c.now);
        EXPECT_EQ(caller.minutesUsed, c.used);
        EXPECT_EQ(caller.minutesLeft, c.left);
    }
}

// 32000 + 32000 would be 64000, so the result must stop at 32767 instead of wrapping to a negative
// number.
TEST(TimeAccounting, MinutesLeftStayWithinTheField) {
    CallerRecord caller;
    caller.minutesLeftAtStart = 32000;
    caller.minutesDeducted = -32000;  // granted far more than the field holds
    accountTime(caller, 600, 600);
    EXPECT_EQ(caller.minutesLeft, 32767);
}

TEST(Normalisation, FirstNameFromUserNameAndLocalModeFromTheSpeed) {
    struct Case {
        const char* userName;
        const char* firstName;
        const char* speed;
        int16_t localModeBefore;
        const char* expectedFirst;
        int16_t expectedLocal;
    };
    // A first name already present is kept; otherwise it is the part of the user name before the
    // first blank, and a name without a blank gives none. The flag before is the opposite of the
    // expected one in each case, so a flag left untouched fails.
    const Case cases[] = {
        {"JOHN QUINCY ADAMS", "", "2400", 1, "JOHN", 0},
        {"JOHN ADAMS", "JACK", "LOCAL", 0, "JACK", 1},
        {"CHER", "", "LOCAL", 0, "", 1},
        {"ANN LEE", "", "local", 1, "ANN", 0},  // only the exact text counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userName);
        CallerRecord caller;
        caller.userName = c.userName;
        caller.firstName = c.firstName;
        caller.connectSpeed = c.speed;
        caller.localMode = c.localModeBefore;
        normaliseAfterReading(caller);
        EXPECT_EQ(caller.firstName, c.expectedFirst);
        EXPECT_EQ(caller.localMode, c.expectedLocal);
    }
}

class DropFileMissingTest : public DropFileTest {};

TEST_F(DropFileMissingTest, ShowsTheMessageBeepsWaitsAndFailsWithFileNotFound) {
    // Coloured text on the screen beforehand makes it visible that the screen is cleared, and
    // cleared to black.
    fake.console.color(14, 1);
    fake.console.print("old text");
    int64_t before = fake.clock.monotonicMs();
    RunTimeError error = failureOf([&] { dropFileMissing(files, 73); });
    EXPECT_EQ(error.number, 53);
    EXPECT_EQ(error.line, 73);
    EXPECT_EQ(fake.speaker.beeps, 1);
    // With no key pressed the message stays for the full four seconds.
    EXPECT_EQ(fake.clock.monotonicMs() - before, 4000);

    const std::string message = "Error reading System File!!";
    // Offset 19 in the row is column 20, the cell whose colour is checked next.
    EXPECT_EQ(consoleRow(fake.console, 19).substr(19, message.size()), message);
    EXPECT_EQ(fake.console.cellAt(19, 20).attr, 0x0C);                      // 12 on 0
    EXPECT_EQ(consoleRow(fake.console, 1), std::string(kScreenCols, ' '));  // cleared
    // The mask picks the background bits of the attribute, so the text colour of the cleared cells
    // does not matter.
    EXPECT_EQ(fake.console.cellAt(1, 1).attr & 0x70, 0);                    // on black
}

TEST_F(DropFileMissingTest, ALocalKeyEndsTheWaitEarlyAndIsTaken) {
    fake.keyboard.pressAfter(1500, "x");
    int64_t before = fake.clock.monotonicMs();
    RunTimeError error = failureOf([&] { dropFileMissing(files, 30); });
    EXPECT_EQ(error.number, 53);
    EXPECT_EQ(error.line, 30);
    EXPECT_EQ(fake.clock.monotonicMs() - before, 1500);
    // The key that ended the wait must not be left for whoever reads the keyboard next.
    EXPECT_EQ(fake.keyboard.pending(), 0u);
}

}  // namespace
}  // namespace wb::test

/*
 * Checks the two rows below the caller's window, which show either the caller's status or the help
 * keys. The fixture fixes the caller, the door state and the virtual clock; a test changes some of
 * these, draws or toggles, and reads the rows back from the fake console. Minutes used count from
 * the logon minute and minutes left from the door's start, so moving the clock changes both.
 * Drawing also writes those minutes into the caller record, even with the display off.
 */
#include <gtest/gtest.h>

#include <string>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace wb::test {
namespace {

// An 80-column row with the given texts placed at their columns.
struct RowPicture {
    std::string text = std::string(80, ' ');
    RowPicture& at(int col, std::string_view part) {
        // The part overwrites as many characters as it has, so a later call wins where two
        // overlap. A part that runs past column 80 lengthens the row, and the comparison then
        // fails.
        text.replace(static_cast<size_t>(col - 1), part.size(), part);
        return *this;
    }
};

// A caller of a DOOR.SYS call at 12:00 on the virtual clock, five minutes
// after logging on, with 55 minutes left.
class StatusLineTest : public ScreenTest {
protected:
    StatusLineTest() {
        caller.nodeNumber = 3;
        caller.connectSpeed = "9600";
        caller.errorCorrected = true;
        caller.userName = "JOHN DOE";
        caller.dropFileKind = DropFileKind::DoorSys;
        caller.logonTime = "11:55";
        // The logon time is held twice, as text for the row and as a minute for the sum: 12:00 is
        // 720, less 715 gives 5 minutes used. A test may change one without the other.
        caller.logonMinute = 11 * 60 + 55;
        caller.minutesLeftAtStart = 55;
        caller.lastCallDate = "12-20-26";
        caller.securityLevel = 110;
        caller.timesOn = 5;
        caller.uploads = 2;
        caller.downloads = 7;
        state.programTitle = "Wishboard";
        state.programVersion = " v2.3";
        state.doorStartMinute = 12 * 60;
        // A position away from the corner, so that a draw which fails to put the cursor back is
        // noticed.
        state.cursorRow = 7;
        state.cursorCol = 9;
        fake.clock.setTime(12, 0, 0);
    }
    std::string row(int r) const { return consoleRow(fake.console, r); }
};

TEST_F(StatusLineTest, StatusDisplayToTheColumn) {
    drawStatusLine(screen);
    // Minutes used are right-aligned in columns 71 to 73. Column 74 stays blank here; a sysop flag
    // would go there.
    EXPECT_EQ(row(24), RowPicture()
                           .at(1, "3 ")
                           .at(3, "(9600E) JOHN DOE")
                           .at(32, "Wishboard v2.3")
                           .at(71, "  5")
                           .at(75, "11:55")
                           .text);
    EXPECT_EQ(row(25), RowPicture()
                           .at(1, "G")
                           .at(3, "(12-20-26)  ")
                           .at(15, "Sec(0)=110")
                           .at(27, "Times On= 5 ")
                           .at(39, "  Up:Dn=2:7")
                           .at(60, "HOME=Help")
                           .at(71, " 55")
                           .at(75, "12:00")
                           .text);
    const LocalConsole& console = fake.console;
    // Yellow on red marks the node field, columns 1 and 2; the rest of both rows is black on grey.
    EXPECT_EQ(console.cellAt(24, 1).attr, 0x4E);
    EXPECT_EQ(console.cellAt(24, 2).attr, 0x4E);
    for (int col : {3, 40, 80}) {
        EXPECT_EQ(console.cellAt(24, col).attr, 0x70) << col;
        EXPECT_EQ(console.cellAt(25, col).attr, 0x70) << col;
    }
    // Drawing reaches rows 24 and 25, yet must leave the window at rows 1 to 23, or later output
    // could scroll the status away.
    EXPECT_EQ(console.windowTop(), 1);
    EXPECT_EQ(console.windowBottom(), 23);
    EXPECT_EQ(console.cursorRow(), 7);
    EXPECT_EQ(console.cursorCol(), 9);
    EXPECT_TRUE(console.cursorVisible());
    EXPECT_EQ(console.currentAttr(), 0x0F);
    EXPECT_EQ(state.helpLineShown, 0);
    // The display is for the sysop alone; nothing of it may reach the caller.
    EXPECT_EQ(link.sent(), "");
}

TEST_F(StatusLineTest, FieldsThatChangeTheirPlace) {
    struct Case {
        const char* name;
        void (*setUp)(CallerRecord&);
        int row, col;
        std::string expected;
    };
    // Columns are traced from the fixture's values. "(9600E) " fills columns 3 to 10, so a name of
    // 30 letters ends at 40 and the title moves to 43. A logon minute of 960 is later than 720, so
    // the logon was the day before: 720 - 960 + 1440 = 1200 minutes used. The time text still
    // reads 11:55, since only the minute was changed.
    const Case cases[] = {
        {"long name pushes the title", [](CallerRecord& c) { c.userName = std::string(30, 'N'); },
         24, 40, "N  Wishboard v2.3"},
        {"local call shows no E", [](CallerRecord& c) { c.localMode = true; }, 24, 3, "(9600) J"},
        {"no E without error correction", [](CallerRecord& c) { c.errorCorrected = false; }, 24, 3,
         "(9600) J"},
        {"1000 minutes left from column 70", [](CallerRecord& c) { c.minutesLeftAtStart = 1000; },
         25, 69, " 1000 12:00"},
        {"999 minutes left from column 71", [](CallerRecord& c) { c.minutesLeftAtStart = 999; }, 25,
         69, "  999 12:00"},
        {"minutes used above 999", [](CallerRecord& c) { c.logonMinute = 12 * 60 - 1200 + 1440; },
         24, 69, " 1200 11:55"},
        {"times on 9999 with a comma", [](CallerRecord& c) { c.timesOn = 9999; }, 25, 27,
         "Times On=9,999  Up:Dn=2:7"},
        {"times on 12345", [](CallerRecord& c) { c.timesOn = 12345; }, 25, 27,
         "Times On=12,345  Up:Dn"},
        {"times on 100", [](CallerRecord& c) { c.timesOn = 100; }, 25, 27, "Times On=100  Up"},
        {"times on 10", [](CallerRecord& c) { c.timesOn = 10; }, 25, 27, "Times On=10  Up"},
        {"times on 0 printed plain", [](CallerRecord& c) { c.timesOn = 0; }, 25, 27,
         "Times On= 0   Up"},
        {"node 10 takes no blank", [](CallerRecord& c) { c.nodeNumber = 10; }, 24, 1, "10(9600E"},
        {"PCBoard sysop flag",
         [](CallerRecord& c) {
             c.dropFileKind = DropFileKind::PcboardSys;
             c.pcbSysopFlag = "S";
         },
         24, 73, "5S11:55"},
        {"plain terminal", [](CallerRecord& c) { c.ansiEnabled = false; }, 25, 1, "A (12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drawing updates the minutes in the record as well, so the whole caller is copied back,
        // not just the field the case changed.
        CallerRecord saved = caller;
        c.setUp(caller);
        drawStatusLine(screen);
        // Only the stretch under test is compared, as long as the expected text.
        EXPECT_EQ(row(c.row).substr(static_cast<size_t>(c.col - 1), c.expected.size()), c.expected);
        caller = saved;
    }
}

TEST_F(StatusLineTest, SysopFlagBlinksBlackOnGrey) {
    caller.dropFileKind = DropFileKind::UsersSys;
    caller.pcbSysopFlag = "S";
    drawStatusLine(screen);
    // 0xF0 is the row's black on grey, 0x70, with the blink bit 0x80 added.
    EXPECT_EQ(fake.console.cellAt(24, 74).attr, 0xF0);
}

TEST_F(StatusLineTest, OverLongTextsAndControlCharactersStayOnTheirRow) {
    // CR, LF and BEL would move the cursor or sound the bell if they were obeyed; 5000 letters
    // would run far beyond the row.
    caller.userName = "A\r\n\a" + std::string(5000, 'N');
    caller.lastCallDate = "\x1b" + std::string(300, 'D');
    // A mark in the top corner: if the long text scrolled the page, it would no longer be there.
    fake.console.putCell(1, 1, 'T', 0x07);
    drawStatusLine(screen);
    EXPECT_EQ(fake.console.cellAt(1, 1).ch, 'T');
    // Control characters of the name show as blanks, never as what they do.
    EXPECT_EQ(row(24).substr(0, 14), "3 (9600E) A   ");
    // The later fields are written over the cut name, each at its column.
    EXPECT_EQ(row(24).substr(70), "  5N11:55N");
    // The escape character takes one column as a blank, and the date's letters follow it.
    EXPECT_EQ(row(25).substr(0, 5), "G ( D");
    EXPECT_EQ(row(25).substr(59, 9), "HOME=Help");
}

TEST_F(StatusLineTest, DisplayOffStillCountsTheMinutes) {
    caller.localDisplay = false;
    fake.clock.setTime(12, 10, 0);
    drawStatusLine(screen);
    // 12:10 less 11:55 gives 15 used; ten minutes since the door's start leave 45 of 55.
    EXPECT_EQ(caller.minutesUsed, 15);
    EXPECT_EQ(caller.minutesLeft, 45);
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(fake.console.cellAt(24, 1).attr, 0x07);
}

TEST_F(StatusLineTest, HelpDisplayForBothFamilies) {
    struct Case {
        DropFileKind kind;
        std::string keys;
    };
    const Case cases[] = {
        {DropFileKind::PcboardSys,
         "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
         "\x1b = Level-"},
        {DropFileKind::DorInfo,
         " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
         "\x1b = Subtract Level "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        caller.dropFileKind = c.kind;
        // The page bell differs from its neighbours, so a flag shown at the wrong key would be
        // seen.
        caller.printerOn = true;
        caller.pageBell = false;
        caller.callerAlarm = true;
        // The first case leaves the help showing; without this the second call would bring the
        // status back instead.
        state.helpLineShown = 0;
        toggleHelpLine(screen);
        EXPECT_EQ(state.helpLineShown, 1);
        EXPECT_EQ(row(24), RowPicture().at(1, "3 ").at(3, c.keys).text);
        // Two columns of node and 77 of keys leave column 80 blank.
        EXPECT_EQ(c.keys.size() + 2, 79u);
        EXPECT_EQ(row(25), RowPicture()
                               .at(1,
                                   "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump"
                                   "  F9=Display  F10=Chat")
                               .text);
        EXPECT_EQ(fake.console.cellAt(24, 1).attr, 0x4E);
        EXPECT_EQ(fake.console.cellAt(24, 3).attr, 0x70);
        EXPECT_EQ(fake.console.windowBottom(), 23);
        EXPECT_EQ(fake.console.cursorRow(), 7);
    }
}

TEST_F(StatusLineTest, TogglingTwiceRedrawsFreshStatus) {
    drawStatusLine(screen);
    toggleHelpLine(screen);
    // Twenty minutes after the door's start 35 of 55 remain, so the second toggle must work the
    // status out anew instead of showing the earlier rows.
    fake.clock.setTime(12, 20, 0);
    toggleHelpLine(screen);
    EXPECT_EQ(state.helpLineShown, 0);
    EXPECT_EQ(row(25).substr(70, 9), " 35 12:20");
    EXPECT_EQ(row(24).substr(2, 7), "(9600E)");
}

}  // namespace
}  // namespace wb::test

// The sysop's console keys served while the caller is at a line prompt:
// time and level, the toggles, the help rows, the PCBoard flags, the local
// display and throwing the caller out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/remote_caller.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using test::extendedKey;
using test::FakeLink;
using test::FakePlatform;

// A test queues key presses and caller bytes with delays in milliseconds and then calls inputLine,
// which serves both until Enter or the end of the call. Checks on the record, the console and the
// link therefore come after that call returns. The loops reuse one door for all their cases, so
// each case first sets the fields it depends on.
class SysopKeysTest : public test::RemoteCallerTest {
protected:
    // Forgetting what the start of the call sent leaves link.sent() with only the bytes of the
    // test's own prompt.
    void SetUp() override {
        startRemoteCaller("0");
        link.clearSent();
    }

    // The sysop presses the keys one a second while the caller sits at a
    // prompt; the caller then ends the line.
    InputLine readLine() { return inputLine(door, {.echoColors = {.foreground = 14}}); }

    // Everything has to be queued before readLine, because that call does not come back until the
    // line ends. Three keys go in at 1000, 2000 and 3000 and the caller's Enter at 4000, so the
    // last key is served before the line is over. With no keys, Enter comes at 1000.
    InputLine pressDuringLine(const std::vector<BiosKey>& keys) {
        int64_t at = 1000;
        for (const BiosKey& key : keys) {
            fake.keyboard.pressAfter(at, key);
            at += 1000;
        }
        link.script(at, "\r");
        return readLine();
    }

    // Rows count from 1, but the returned string counts from 0, so screen column 71 is at index
    // 70.
    std::string row(int r) { return test::consoleRow(fake.console, r); }
};

// Minutes given are counted as negative deductions, so the status row shows 60 less
// minutesDeducted: three presses of Up make -15 and 75, one Down makes 5 and 55. The empty text at
// the end proves that the arrow keys never get into the caller's line.
TEST_F(SysopKeysTest, TimeAndLevelKeys) {
    struct Case {
        const char* name;
        std::vector<BiosKey> keys;
        int16_t deducted;
        int32_t level;
        std::string minutesShown;  // row 25, columns 71 to 73
    };
    // Left at level 0 expects -1, so the level is not stopped at zero.
    const Case cases[] = {
        {"Up three times",
         {extendedKey(scan::Up), extendedKey(scan::Up), extendedKey(scan::Up)},
         -15,
         0,
         " 75"},
        {"Down", {extendedKey(scan::Down)}, 5, 0, " 55"},
        {"Left at level 0", {extendedKey(scan::Left)}, 0, -1, " 60"},
        {"Right twice", {extendedKey(scan::Right), extendedKey(scan::Right)}, 0, 2, " 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counters carry over from the case before, and the expected values are totals
        // counted from zero.
        door.caller.minutesDeducted = 0;
        door.caller.securityLevel = 0;
        const InputLine line = pressDuringLine(c.keys);
        EXPECT_EQ(door.caller.minutesDeducted, c.deducted);
        EXPECT_EQ(door.caller.securityLevel, c.level);
        EXPECT_EQ(row(25).substr(70, 3), c.minutesShown);
        EXPECT_EQ(line.text, "");
    }
}

TEST_F(SysopKeysTest, TogglesFollowTheFlagRuleAndShowOnTheHelpRows) {
    // The pointer to member lets one loop drive three different flags of the record. F3 is tried
    // from both starting values to show that a press flips the flag and does not just set it.
    struct Case {
        unsigned char scanCode;
        bool CallerRecord::*flag;
        bool start;
        bool afterOne;
        bool afterTwo;
        // In "  F3=Print[N]" the letter comes after eleven characters, hence 11 for F3.
        size_t helpColumn;  // 0-based column of the flag's Y/N on row 25
    };
    const Case cases[] = {
        {scan::F3, &CallerRecord::printerOn, true, false, true, 11},
        {scan::F3, &CallerRecord::printerOn, false, true, false, 11},
        {scan::F4, &CallerRecord::pageBell, false, true, false, 23},
        {scan::F7, &CallerRecord::callerAlarm, true, false, true, 46},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print the scan code as a number; an unsigned char would come
        // out as a character.
        SCOPED_TRACE(testing::Message() << int(c.scanCode) << " from " << c.start);
        door.caller.*c.flag = c.start;
        pressDuringLine({extendedKey(c.scanCode)});
        EXPECT_EQ(door.caller.*c.flag, c.afterOne);
        EXPECT_EQ(door.screenState.helpLineShown, 1);
        EXPECT_EQ(row(25)[c.helpColumn], c.afterOne ? 'Y' : 'N');
        pressDuringLine({extendedKey(c.scanCode)});
        EXPECT_EQ(door.caller.*c.flag, c.afterTwo);
        EXPECT_EQ(row(25)[c.helpColumn], c.afterTwo ? 'Y' : 'N');
    }
}

// The first press replaces the status text on row 25 and the second brings it back. The N in the
// expected text relies on the printer being off when the test starts.
TEST_F(SysopKeysTest, HomeShowsAndHidesTheHelpRows) {
    pressDuringLine({extendedKey(scan::Home)});
    EXPECT_EQ(row(25).substr(0, 13), "  F3=Print[N]");
    pressDuringLine({extendedKey(scan::Home)});
    EXPECT_EQ(row(25).substr(59, 9), "HOME=Help");
}

// A flag key writes its own letter, and the same key pressed again puts a blank there. Another
// letter is replaced, not cleared: AltN turns X into N, and only the next AltN gives the blank.
// With DoorSys neither key changes the flag.
TEST_F(SysopKeysTest, PcboardFlagsSetAndClear) {
    struct Case {
        DropFileKind kind;
        unsigned char scanCode;
        std::string start;
        std::string afterOne;
        std::string afterTwo;
    };
    const Case cases[] = {
        {DropFileKind::PcboardSys, scan::AltX, " ", "X", " "},
        {DropFileKind::UsersSys, scan::AltN, " ", "N", " "},
        {DropFileKind::PcboardSys, scan::AltN, "X", "N", " "},
        {DropFileKind::DoorSys, scan::AltX, "", "", ""},
        {DropFileKind::DoorSys, scan::AltN, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << int(c.scanCode));
        door.caller.dropFileKind = c.kind;
        door.caller.pcbSysopFlag = c.start;
        // Scribbled status rows show whether the key redrew them.
        for (int col = 1; col <= kScreenCols; ++col) fake.console.putCell(24, col, '?', 0x07);
        pressDuringLine({extendedKey(c.scanCode)});
        EXPECT_EQ(door.caller.pcbSysopFlag, c.afterOne);
        // The DoorSys cases expect this too, so the row is redrawn even when the key changes no
        // flag.
        EXPECT_EQ(row(24).substr(0, 2), "1 ");
        pressDuringLine({extendedKey(c.scanCode)});
        EXPECT_EQ(door.caller.pcbSysopFlag, c.afterTwo);
    }
}

// The marks must outlast the key and the rest of the prompt, so with the local display off nothing
// may write to row 24.
TEST_F(SysopKeysTest, FlagKeysLeaveAnUnlitDisplayAlone) {
    door.caller.localDisplay = false;
    for (int col = 1; col <= kScreenCols; ++col) fake.console.putCell(24, col, '?', 0x07);
    pressDuringLine({extendedKey(scan::AltX)});
    EXPECT_EQ(row(24), std::string(80, '?'));
}

TEST_F(SysopKeysTest, UnknownKeysAndCallerBytesReachNoAction) {
    // Esc outside a chat, F6, a letter; the caller sending the bytes of an
    // extended key only types.
    fake.keyboard.pressAfter(500, "\x1b");
    fake.keyboard.pressAfter(600, extendedKey(scan::F6));
    // The length is given because a string built from the bare literal would stop at the zero
    // byte. The zero is dropped from the line and the second byte is typed as a letter: H here,
    // and 0x42, which is B, in the next script.
    link.script(700, std::string("\0H", 2));
    link.script(800, std::string("\0\x42", 2));
    link.script(900, "\r");
    EXPECT_EQ(readLine().text, "HB");
    EXPECT_EQ(door.caller.minutesDeducted, 0);
}

// F8 comes before the caller's last bytes are due, so the prompt has to end without an Enter. Each
// Up before it gives five minutes, so the 60 at the start become the 75 looked for in the file.
TEST_F(SysopKeysTest, F8ThrowsTheCallerOutWithTheTimeGiven) {
    fake.keyboard.pressAfter(1000, extendedKey(scan::Up));
    fake.keyboard.pressAfter(2000, extendedKey(scan::Up));
    fake.keyboard.pressAfter(3000, extendedKey(scan::Up));
    fake.keyboard.pressAfter(4000, extendedKey(scan::F8));
    link.script(5000, "never read\r");
    const std::optional<Ending> ended = readLine().ended;
    // The checks below dereference the optional, so the test must stop here if it is empty.
    ASSERT_TRUE(ended) << "F8 did not end the call";
    EXPECT_EQ(ended->exitCode, 0);
    EXPECT_NE(link.sent().find("Thank you for using"), std::string::npos);
    EXPECT_NE(link.sent().find("TestBBS"), std::string::npos);
    // Line 19 of DOOR.SYS: the minutes left with the 15 given.
    const std::string text = fake.readFile("DOOR.SYS");
    size_t pos = 0;
    for (int i = 1; i < 19; ++i) pos = text.find("\r\n", pos) + 2;
    EXPECT_EQ(text.substr(pos, text.find("\r\n", pos) - pos), "75");
}

TEST_F(SysopKeysTest, LocalDisplayOffAndBackOn) {
    // The check further down looks for an escape sequence after the echoed letter, so ANSI is on
    // for this caller.
    door.caller.ansiEnabled = true;
    printAt(door.screen, std::string_view("OLD CONTENT"), {.foreground = 7}, {.row = 5, .col = 1});
    link.clearSent();
    fake.keyboard.pressAfter(1000, extendedKey(scan::F9));
    link.script(2000, "abc");
    link.script(3000, "\r");
    const InputLine line = readLine();
    EXPECT_EQ(door.caller.localDisplay, 0);
    // The sysop's screen is blank and stays so; the caller got every byte.
    for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    EXPECT_FALSE(fake.console.cursorVisible());
    EXPECT_NE(link.sent().find("a\x1b[0m"), std::string::npos);
    EXPECT_EQ(line.text, "abc");

    // The second F9 redraws the two status rows but not the old text: row 5 stays blank. The text
    // window must still end at row 23, above those rows.
    pressDuringLine({extendedKey(scan::F9)});
    EXPECT_TRUE(door.caller.localDisplay);
    EXPECT_EQ(row(24).substr(0, 2), "1 ");
    EXPECT_EQ(row(25).substr(59, 9), "HOME=Help");
    EXPECT_EQ(row(5), std::string(80, ' '));
    EXPECT_EQ(fake.console.windowBottom(), 23);
}

}  // namespace
}  // namespace wb

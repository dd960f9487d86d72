// The press-Enter prompt in ANSI and plain mode.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "door/door.h"
#include "support/door_rig.h"

namespace wb {
namespace {

using test::endOf;
using test::screenText;

// Puts the door in the middle of a caller's session without running startDoor: the link is opened
// and the caller record filled by hand. Each test can then choose ANSI or plain mode and the
// cursor position, which pressEnterPrompt reads from screenState.
struct Rig : test::DoorRig {
    Rig(bool ansi, int row, int col) {
        link.serialOpen({.port = 1});
        CallerRecord& c = door.caller;
        c.localMode = false;
        c.localDisplay = true;
        c.ansiEnabled = ansi;
        c.graphicsPreferred = true;
        c.minutesLeftAtStart = 60;
        c.minutesLeft = 60;
        c.logonMinute = 12 * 60;
        door.screenState.doorStartMinute = 12 * 60;  // the fake clock starts at noon
        door.state.idleLimitSeconds = 240;
        door.screenState.cursorRow = row;
        door.screenState.cursorCol = col;
        fp.console.setWindow(1, 23);
    }
};

TEST(PressEnterPrompt, AnsiPromptOnRow23IsWipedAndTheCursorPutBack) {
    struct Case {
        int row;
        int col;
        int rowAfter;
        int colAfter;
    };
    const Case cases[] = {
        {10, 7, 10, 7},
        // From the last row the text scrolls first; the cursor is then 23, 1.
        {23, 15, 23, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Rig rig(true, c.row, c.col);
        // The letters come before the Enter so that an echo of them would show up in the sent
        // text.
        rig.link.script(1000, "hidden\r");
        // endOf gives a value when the call ended inside the lambda, so an empty result means the
        // prompt returned normally.
        ASSERT_FALSE(endOf([&] { return pressEnterPrompt(rig.door); }));

        const std::string& sent = rig.link.sent();
        const auto prompt = sent.find("\x1b[23;26f");
        ASSERT_NE(prompt, std::string::npos);
        // " Press <" and "> to Continue " light red, "ENTER" blinking bright white.
        EXPECT_NE(sent.find("\x1b[1;31;40m Press <", prompt), std::string::npos);
        EXPECT_NE(sent.find("\x1b[1;37;40m\x1b[5;37;40mENTER", prompt), std::string::npos);
        EXPECT_EQ(sent.find("hidden"), std::string::npos);  // no echo
        // Checked both ways: a cursor on row 23 must send the line end first, and one on row 10
        // must not send it.
        EXPECT_EQ(sent.starts_with("\r\n"), c.row == 23);
        // Erased again after Enter, on both sides.
        EXPECT_NE(sent.rfind("\x1b[23;1f"), std::string::npos);
        // The last move to 23, 1 has to come after the prompt; one sent before it would not show
        // that the row was wiped.
        EXPECT_GT(sent.rfind("\x1b[23;1f"), prompt);
        EXPECT_EQ(test::consoleRow(rig.fp.console, 23), std::string(80, ' '));

        EXPECT_EQ(rig.door.screenState.cursorRow, c.rowAfter);
        EXPECT_EQ(rig.door.screenState.cursorCol, c.colAfter);
        // With the log emptied, the next bytes are those of printAt alone. They must open with a
        // move to the restored position, ESC[10;7f in the first case, which shows that the next
        // output really lands there.
        rig.link.clearSent();
        printAt(rig.door.screen, std::string_view("x"), {.foreground = 7});
        EXPECT_TRUE(rig.link.sent().starts_with("\x1b[" + std::to_string(c.rowAfter) + ";" +
                                                std::to_string(c.colAfter) + "f"));
    }
}

TEST(PressEnterPrompt, PlainPromptOnANewLineWithoutLineEndAfterEnter) {
    struct Case {
        int row;
        const char* advance;  // from row 23 the line advance sends its extra line end
        int rowAfter;
    };
    // From row 5 one line end leads to row 6. From row 23 two are sent and the recorded row stays
    // 23.
    const Case cases[] = {{5, "\r\n", 6}, {23, "\r\n\r\n", 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Rig rig(false, c.row, 12);
        // This is the only Enter in the test, since the caller sends just "ab". The prompt
        // therefore returns through the local keyboard.
        rig.fp.keyboard.pressAt(1500, "\r");  // the sysop may press Enter too
        rig.link.script(500, "ab");
        ASSERT_FALSE(endOf([&] { return pressEnterPrompt(rig.door); }));
        const std::string prompt = std::string(27, ' ') + " Press <ENTER> to Continue ";
        // The whole output is compared, so an echoed "ab", an erase sequence or a line end after
        // the Enter would each fail here.
        EXPECT_EQ(rig.link.sent(), c.advance + prompt);
        EXPECT_EQ(rig.door.screenState.cursorRow, c.rowAfter);
    }
}

TEST(PressEnterPrompt, CarrierLossWhileWaitingEndsTheCall) {
    Rig rig(true, 10, 1);
    rig.door.caller.dropFileKind = DropFileKind::GtUser;
    // The rig does not go through startDoor, so carrier handling is switched on here before the
    // carrier is dropped.
    enableCarrierHandling(rig.door);
    // No key is scripted, so the prompt cannot return through an Enter.
    rig.link.dropCarrierAt(3000);
    const auto ended = endOf([&] { return pressEnterPrompt(rig.door); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, "endCall");
    EXPECT_EQ(rig.link.closeCount(), 1);
}

}  // namespace
}  // namespace wb

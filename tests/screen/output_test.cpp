/*
 * Checks what the screen output functions send to the caller and what they draw on the local
 * console, together with the cursor position they leave in the shared state. Each test starts from
 * the fixture's ANSI caller on an open link with the local display on, and changes the caller's
 * flags to reach the other modes. The recording link keeps adding to what was sent, so a test that
 * compares the whole output after earlier printing clears it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace wb::test {
namespace {

using OutputTest = ScreenTest;

TEST_F(OutputTest, NoLineAdvanceForZeroOrLess) {
    // A place away from column 1, so that a carriage return by mistake would show as well as a
    // line feed.
    state.cursorRow = 5;
    state.cursorCol = 17;
    newLines(screen, 0);
    newLines(screen, -2);
    EXPECT_EQ(link.sent(), "");
    EXPECT_EQ(state.cursorRow, 5);
    EXPECT_EQ(state.cursorCol, 17);
}

TEST_F(OutputTest, AdvancesPastRow23SendAnExtraLineEndUnlessEnterWasLast) {
    struct Case {
        const char* name;
        bool afterEnter;
        int lineEnds;
    };
    // From row 22 an advance of 3 reaches row 23 with the first line end. The other two would pass
    // it and count double: 1 + 2 + 2 = 5, or plain 3 after Enter alone.
    const Case cases[] = {
        {"nothing read yet, or not Enter alone", false, 5},
        {"Enter alone", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.clearSent();
        state.cursorRow = 22;
        state.cursorCol = 9;
        newLines(screen, 3, c.afterEnter);
        std::string expected;
        for (int i = 0; i < c.lineEnds; ++i) expected += "\r\n";
        EXPECT_EQ(link.sent(), expected);
        EXPECT_EQ(state.cursorRow, 23);
        EXPECT_EQ(state.cursorCol, 1);
    }
}

TEST_F(OutputTest, LocalLineEndScrollsOnlyTheTextWindow) {
    fake.console.setWindow(1, 23);
    printAt(screen, "top", {.foreground = 7}, {.row = 1, .col = 1});
    printAt(screen, "bottom", {.foreground = 7}, {.row = 23, .col = 1});
    fake.console.putCell(24, 1, 'S', 0x70);
    // The console's cursor must stand on the window's last row, or the line end would move down
    // instead of scrolling.
    fake.console.locate(23, 7);
    newLines(screen, 1);
    EXPECT_EQ(consoleText(fake.console, 22, 1, 6), "bottom");
    EXPECT_EQ(consoleText(fake.console, 1, 1, 3), "   ");
    EXPECT_EQ(fake.console.cellAt(24, 1).ch, 'S');
}

TEST_F(OutputTest, ClearScreenNormalisesTheBackground) {
    struct Case {
        int in, out;
        const char* bgPart;
    };
    // The result is the low three bits of the input: 12 gives 4, 19 gives 3, 40 gives 0. The
    // sequence uses ANSI order, so red, 4 here, is sent as 41 and cyan, 3 here, as 46.
    const Case cases[] = {{0, 0, "40"},  {4, 4, "41"},  {7, 7, "47"},  {8, 0, "40"},
                          {12, 4, "41"}, {15, 7, "47"}, {16, 0, "40"}, {19, 3, "46"},
                          {24, 0, "40"}, {31, 7, "47"}, {32, 0, "40"}, {40, 0, "40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        link.clearSent();
        state.cursorRow = 9;
        state.cursorCol = 9;
        EXPECT_EQ(clearScreen(screen, c.in), c.out);
        // The colour goes first because the erase fills the page with the background then in
        // force.
        EXPECT_EQ(link.sent(), sgr("1;37", c.bgPart) + "\x1b[2J");
        EXPECT_EQ(state.cursorRow, 1);
        EXPECT_EQ(state.cursorCol, 1);
    }
}

TEST_F(OutputTest, ClearScreenInRedOnBothSides) {
    printAt(screen, "old text", {.foreground = 7}, {.row = 10, .col = 10});
    clearScreen(screen, 12);

    CallerTerminal term;
    term.feed(link.sent());
    EXPECT_EQ(term.text(10, 10, 8), "        ");
    EXPECT_EQ(term.cell(5, 5).bg, 4);

    const LocalConsole& console = fake.console;
    EXPECT_EQ(consoleText(console, 10, 10, 8), "        ");
    // Background 4 in the high half, bright white 15 in the low half.
    EXPECT_EQ(console.cellAt(5, 5).attr, 0x4F);
    // The status rows are drawn again over the erased page.
    EXPECT_EQ(console.cellAt(24, 40).attr, 0x70);
    EXPECT_EQ(console.windowBottom(), 23);
}

TEST_F(OutputTest, ClearScreenOnAPlainTerminal) {
    caller.ansiEnabled = false;
    printAt(screen, "old text", {.foreground = 7}, {.row = 10, .col = 10});
    fake.console.setWindow(1, 23);
    link.clearSent();
    clearScreen(screen, 0);
    EXPECT_EQ(link.sent(), "\f");
    EXPECT_EQ(consoleText(fake.console, 10, 10, 8), "        ");
    EXPECT_EQ(fake.console.cellAt(25, 1).ch, 'A');
}

TEST_F(OutputTest, ClearScreenWithTheLocalDisplayOffLeavesTheSysopScreen) {
    printAt(screen, "kept", {.foreground = 7}, {.row = 3, .col = 3});
    caller.localDisplay = false;
    clearScreen(screen, 1);
    EXPECT_EQ(consoleText(fake.console, 3, 3, 4), "kept");
    // The printed text is still in the record, so only the tail counts: 10 bytes of colour and 4
    // of erase.
    EXPECT_EQ(link.sent().substr(link.sent().size() - 14), sgr("1;37", "44") + "\x1b[2J");
}

TEST_F(OutputTest, LocalModeSendsNothingButShowsEverything) {
    caller.localMode = true;
    printAt(screen, "one", {.foreground = 7}, {.row = 2, .col = 1, .lineAdvance = true});
    newLines(screen, 2);
    clearToEndOfLine(screen, 2, 2, 0);
    sendToRemote(screen, "direct");
    EXPECT_EQ(link.sent(), "");
    // Counts calls, so even an empty send would be noticed.
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(consoleText(fake.console, 2, 1, 3), "o  ");
}

TEST_F(OutputTest, WriteLocalConsoleHonoursTheDisplayFlag) {
    writeLocalConsole(screen, "\x1b[1;33;44mhere", 4, 6, false);
    EXPECT_EQ(consoleText(fake.console, 4, 6, 4), "here");
    // Bold yellow is 14 and blue is 1 in PC colours, hence 0x1E.
    EXPECT_EQ(fake.console.cellAt(4, 6).attr, 0x1E);
    caller.localDisplay = false;
    writeLocalConsole(screen, "gone", 5, 6, true);
    EXPECT_EQ(consoleText(fake.console, 5, 6, 4), "    ");
}

}  // namespace
}  // namespace wb::test

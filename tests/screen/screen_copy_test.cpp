/*
 * Checks clearing to the end of a line, and saving and restoring a whole screen, against two
 * results: the bytes sent to the caller and the cells on the local console. A test prepares
 * console or buffer, calls the function with the fixture's screen, then compares both sides with
 * text spelled out from sgr and cup. Printing also sends, so the tests that print first for a
 * remote caller empty the link before the call they measure. Two tests feed the sent bytes to an
 * emulated terminal, to see the picture the caller would get.
 */
#include <gtest/gtest.h>

#include <string>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace wb::test {
namespace {

const std::string S7 = sgr("0;37", "40");
// White on black, then the erase, opens a restore for an ANSI caller. Its length is also the
// offset at which the tests below start reading row 1.
const std::string kClearHome = sgr("1;37", "40") + "\x1b[2J";

class ScreenCopyTest : public ScreenTest {
protected:
    // A buffer of one character and attribute throughout.
    static ScreenBuffer filled(unsigned char ch, unsigned char attr) {
        ScreenBuffer buffer{};
        // The character is the low byte and the attribute the high byte: 'x' with 0x07 is stored
        // as 0x0778.
        buffer.fill(static_cast<uint16_t>(ch | (attr << 8)));
        return buffer;
    }
    static void set(ScreenBuffer& buffer, int row, int col, unsigned char ch, unsigned char attr) {
        // Row and column count from 1 while the buffer counts from 0, so row 3, column 1 is word
        // 160. Nothing checks the range.
        buffer[static_cast<size_t>((row - 1) * 80 + col - 1)] =
            static_cast<uint16_t>(ch | (attr << 8));
    }
};

TEST_F(ScreenCopyTest, ClearToEndOfLineOutsideTheWindowDoesNothing) {
    // Nine characters from column 1 leave the cursor at column 10, the position each refused call
    // must leave alone.
    printAt(screen, "keep this", {.foreground = 7}, {.row = 23, .col = 1});
    const auto before = fake.console.cells();
    link.clearSent();
    // Each pair is just outside one edge: below row 23, above row 1, left of column 1, right of
    // column 80.
    for (auto [row, col] : {std::pair{24, 1}, std::pair{0, 5}, std::pair{5, 0}, std::pair{5, 81}}) {
        SCOPED_TRACE(testing::Message() << row << "," << col);
        clearToEndOfLine(screen, row, col, 0);
        EXPECT_EQ(link.sent(), "");
        EXPECT_TRUE(sameCells(fake.console.cells(), before));
        EXPECT_EQ(state.cursorRow, 23);
        EXPECT_EQ(state.cursorCol, 10);
    }
}

TEST_F(ScreenCopyTest, ClearToEndOfLineForAnAnsiCaller) {
    // Row 23 is now the window's last line, so blanks written past column 80 would scroll "first
    // row" off the top.
    fake.console.setWindow(1, 23);
    printAt(screen, "first row", {.foreground = 7}, {.row = 1, .col = 1});
    printAt(screen, "Press Enter prompt", {.foreground = 7}, {.row = 23, .col = 1});
    link.clearSent();
    clearToEndOfLine(screen, 23, 7, 1);
    const std::string black = sgr("0;30", "40");
    // The colour precedes the erase because many terminals fill the erased part with the current
    // background; blue, 1 here, is 44 in ANSI. The position is sent again at the end.
    EXPECT_EQ(link.sent(), cup(23, 7) + black + kReset + sgr("1;37", "44") + "\x1b[0K" +
                               cup(23, 7) + black + kReset);
    EXPECT_EQ(state.cursorRow, 23);
    EXPECT_EQ(state.cursorCol, 7);
    const LocalConsole& console = fake.console;
    EXPECT_EQ(consoleText(console, 23, 1, 8), "Press   ");
    EXPECT_EQ(console.cellAt(23, 7).attr, 0x1F);
    // The sysop's screen has not scrolled away from the caller's.
    EXPECT_EQ(consoleText(console, 1, 1, 9), "first row");
    EXPECT_EQ(console.cursorRow(), 23);
    EXPECT_EQ(console.cursorCol(), 7);

    CallerTerminal term;
    term.feed(cup(23, 1) + "Press Enter prompt" + link.sent());
    EXPECT_EQ(term.text(23, 1, 18), "Press             ");
}

TEST_F(ScreenCopyTest, ClearToEndOfLineInLocalModeClearsOnlyTheLocalLine) {
    caller.localMode = true;
    printAt(screen, "abcdefghij", {.foreground = 7}, {.row = 5, .col = 1});
    // Printing left the console cursor on row 5. Moving only the recorded position shows that the
    // console cursor is put back from the state.
    state.cursorRow = 9;
    state.cursorCol = 30;
    clearToEndOfLine(screen, 5, 4, 0);
    EXPECT_EQ(link.sent(), "");
    EXPECT_EQ(consoleText(fake.console, 5, 1, 10), "abc       ");
    EXPECT_EQ(state.cursorRow, 9);
    EXPECT_EQ(state.cursorCol, 30);
    EXPECT_EQ(fake.console.cursorRow(), 9);
    EXPECT_EQ(fake.console.cursorCol(), 30);
}

TEST_F(ScreenCopyTest, SaveScreenCopiesTheConsoleCells) {
    fake.console.putCell(1, 1, 'A', 0x1E);
    fake.console.putCell(12, 40, 0xC4, 0x8C);
    fake.console.putCell(25, 80, 'z', 0x70);
    ScreenBuffer buffer{};
    saveScreen(screen, buffer);
    EXPECT_EQ(buffer[0], 0x1E41);
    EXPECT_EQ(buffer[11 * 80 + 39], 0x8CC4);
    EXPECT_EQ(buffer[1999], 0x707A);
    // An untouched cell reads as a blank in attribute 7, not as zero.
    EXPECT_EQ(buffer[1], 0x0720);
}

TEST_F(ScreenCopyTest, OneColourIsOneRunPerRow) {
    const ScreenBuffer buffer = filled('x', 0x07);
    restoreScreen(screen, buffer);
    std::string expected = kClearHome;
    for (int row = 1; row <= 23; ++row) {
        expected += cup(row, 1) + S7 + std::string(80, 'x') + kReset;
        // A line end after row 23 would move the caller off the last row in use, so it is left
        // out.
        if (row < 23) expected += "\r\n";
    }
    EXPECT_EQ(link.sent(), expected);
    EXPECT_EQ(state.cursorRow, 23);
    EXPECT_EQ(state.cursorCol, 80);
    // Rows 24 and 25 are the status display, not the buffer.
    EXPECT_EQ(fake.console.cellAt(24, 40).attr, 0x70);
    EXPECT_EQ(consoleText(fake.console, 23, 1, 80), std::string(80, 'x'));
}

TEST_F(ScreenCopyTest, ColourChangeAtColumn40) {
    ScreenBuffer buffer = filled('b', 0x1E);
    for (int col = 1; col <= 39; ++col) set(buffer, 1, col, 'a', 0x07);
    restoreScreen(screen, buffer);
    const std::string yellowOnBlue = sgr("1;33", "44");
    // The cell where the colour changes goes out as a run of its own, and the rest of the row
    // starts again at column 41: 39 + 1 + 40 = 80.
    const std::string row1 = cup(1, 1) + S7 + std::string(39, 'a') + kReset + cup(1, 40) +
                             yellowOnBlue + "b" + kReset + cup(1, 41) + yellowOnBlue +
                             std::string(40, 'b') + kReset + "\r\n";
    const std::string row2 = cup(2, 1) + yellowOnBlue + std::string(80, 'b') + kReset + "\r\n";
    EXPECT_EQ(link.sent().substr(0, kClearHome.size() + row1.size() + row2.size()),
              kClearHome + row1 + row2);

    CallerTerminal term;
    term.feed(link.sent());
    EXPECT_EQ(term.cell(1, 39).bg, 0);
    // Yellow is 14: ANSI 33 is PC colour 6, and bold adds 8.
    EXPECT_EQ(term.cell(1, 40).fg, 14);
    EXPECT_EQ(term.cell(1, 40).bg, 1);
    EXPECT_EQ(term.text(1, 38, 4), "aabb");
}

TEST_F(ScreenCopyTest, BlinkingCellsAndHighCharactersAreReplayed) {
    ScreenBuffer buffer = filled(0xC4, 0x8C);  // box line, light red blinking
    restoreScreen(screen, buffer);
    // Attribute 0x8C is blink (0x80) over light red (12) on black, and takes two sequences: the
    // bright colour, then the blink.
    const std::string blinkRed = sgr("1;31", "40") + sgr("5;31", "40");
    // The 90 bytes are 6 of position, 20 of colour and 64 of the row's 80 line characters.
    EXPECT_EQ(link.sent().substr(kClearHome.size(), 90),
              (cup(1, 1) + blinkRed + std::string(80, '\xC4')).substr(0, 90));
    EXPECT_EQ(fake.console.cellAt(10, 10).ch, 0xC4);
    EXPECT_EQ(fake.console.cellAt(10, 10).attr, 0x8C);
}

TEST_F(ScreenCopyTest, CodeSymbolsOnTheSavedScreenAreOrdinaryCharacters) {
    ScreenBuffer buffer = filled(' ', 0x07);
    const std::string text = "@a@ *}";
    for (size_t i = 0; i < text.size(); ++i) {
        set(buffer, 3, static_cast<int>(i) + 1, static_cast<unsigned char>(text[i]), 0x07);
    }
    restoreScreen(screen, buffer);
    EXPECT_NE(link.sent().find(cup(3, 1) + S7 + text), std::string::npos);
}

TEST_F(ScreenCopyTest, PlainCallerGetsCharactersAndLineEnds) {
    caller.ansiEnabled = false;
    restoreScreen(screen, filled('q', 0x07));
    // Without ANSI a form feed stands in for the colour and erase, and rows are parted by line
    // ends alone.
    std::string expected = "\f";
    for (int row = 1; row <= 23; ++row) {
        expected += std::string(80, 'q');
        if (row < 23) expected += "\r\n";
    }
    EXPECT_EQ(link.sent(), expected);
}

}  // namespace
}  // namespace wb::test

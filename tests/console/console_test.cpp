/*
 * Drives the console's page of 25 rows by 80 columns and reads the cells, cursor and colours back
 * to check them. Text reaches the page in two ways: direct calls such as locate, color and print,
 * and consoleWrite, which takes a byte stream with escape sequences. Both ways share one page, one
 * cursor and one scrolling window, but each has its own colour, read with currentAttr and
 * deviceAttr. RecordingRenderer takes the place of a terminal: once setRenderer attaches it, the
 * console hands it whole frames, and the tests compare its copy and its counters with the model.
 * Holding the drawing delays those frames until a refresh, a bell or the release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"

namespace wb {
namespace {

// Keeps what the console last presented and how often it rang.
class RecordingRenderer : public ConsoleRenderer {
public:
    void present(const std::array<Cell, kScreenRows * kScreenCols>& cells, int cursorRow,
                 int cursorCol, bool cursorVisible) override {
        ++presents;
        // Copies the whole frame, so a test can look at what was last drawn even after the model
        // has moved on.
        last = cells;
        row = cursorRow;
        col = cursorCol;
        visible = cursorVisible;
    }
    void bell() override {
        ++bells;
        // Notes how many frames had been drawn when the bell rang. Comparing it with an expected
        // count shows that pending text was presented before the ring and not after it.
        presentsAtBell = presents;
    }
    void suspend() override {}
    void resume() override {}

    int presents = 0;
    int bells = 0;
    int presentsAtBell = 0;
    // Row by row and counted from 0, while the console counts rows and columns from 1: row r,
    // column c is at (r - 1) * kScreenCols + (c - 1).
    std::array<Cell, kScreenRows * kScreenCols> last{};
    int row = 0, col = 0;
    bool visible = false;
};

// Gives the full width of the row with its trailing blanks, so a completely filled row can be
// compared exactly.
std::string rowText(const LocalConsole& console, int row) {
    std::string text;
    for (int c = 1; c <= kScreenCols; ++c) text += static_cast<char>(console.cellAt(row, c).ch);
    return text;
}

// Row text with trailing blanks removed.
std::string rowTrimmed(const LocalConsole& console, int row) {
    std::string text = rowText(console, row);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps round to 0, so the whole
    // text is erased and the result is "". Leading blanks stay, so the text still shows at which
    // column a word begins.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Compares cells, cursor and both colours, but not the window or whether the cursor is visible. A
// failed ASSERT leaves only this helper, at the first differing cell; the calling test goes on.
void expectSameScreen(const LocalConsole& a, const LocalConsole& b) {
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
            ASSERT_EQ(a.cellAt(r, c).ch, b.cellAt(r, c).ch) << "row " << r << " col " << c;
            ASSERT_EQ(a.cellAt(r, c).attr, b.cellAt(r, c).attr) << "row " << r << " col " << c;
        }
    }
    EXPECT_EQ(a.cursorRow(), b.cursorRow());
    EXPECT_EQ(a.cursorCol(), b.cursorCol());
    EXPECT_EQ(a.currentAttr(), b.currentAttr());
    EXPECT_EQ(a.deviceAttr(), b.deviceAttr());
}

TEST(LocalConsoleTest, StartsAsABlankGreyPageWithTheCursorHome) {
    LocalConsole console;
    for (int r : {1, 13, 25}) {
        for (int c : {1, 40, 80}) {
            EXPECT_EQ(console.cellAt(r, c).ch, ' ');
            EXPECT_EQ(console.cellAt(r, c).attr, 0x07);
        }
    }
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorCol(), 1);
    EXPECT_TRUE(console.cursorVisible());
    EXPECT_FALSE(console.hasTerminal());
}

TEST(LocalConsoleTest, ColorPacksForegroundBackgroundAndBlink) {
    // The attribute is background * 16 + the low four bits of the foreground, and a foreground of
    // 16 or more adds the blink bit 0x80. For 28 on 0: 28 - 16 = 12, which is 0x0C, and with blink
    // 0x8C.
    struct Case {
        int fg, bg;
        unsigned char attr;
    };
    const Case cases[] = {
        {7, 0, 0x07},  {15, 1, 0x1F}, {0, 7, 0x70},  {14, 4, 0x4E},
        {16, 0, 0x80}, {28, 0, 0x8C}, {31, 4, 0xCF},  // bright white blinking on red: 207
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fg " << c.fg << " bg " << c.bg);
        LocalConsole console;
        console.color(c.fg, c.bg);
        EXPECT_EQ(console.currentAttr(), c.attr);
        console.print("A");
        EXPECT_EQ(console.cellAt(1, 1).attr, c.attr);
    }
}

TEST(LocalConsoleTest, PrintWrapsAfterColumn80) {
    LocalConsole console;
    console.locate(3, 79);
    console.print("abc");
    EXPECT_EQ(console.cellAt(3, 79).ch, 'a');
    EXPECT_EQ(console.cellAt(3, 80).ch, 'b');
    EXPECT_EQ(console.cellAt(4, 1).ch, 'c');
    EXPECT_EQ(console.cursorRow(), 4);
    EXPECT_EQ(console.cursorCol(), 2);

    // A line that fills the row and then ends takes one row, not two.
    console.locate(6, 1);
    // The 80th dash leaves the cursor on row 6 with the wrap still to come, so CR LF goes from row
    // 6 to row 7. Wrapping at once would move to row 7 first and put "next" on row 8.
    console.print(std::string(80, '-') + "\r\nnext");
    EXPECT_EQ(rowTrimmed(console, 7), "next");
}

TEST(LocalConsoleTest, AFullLastRowDoesNotScrollUntilTheNextCharacter) {
    LocalConsole console;
    console.putCell(1, 1, 'T', 0x07);
    console.locate(25, 1);
    console.print(std::string(80, '='));
    EXPECT_EQ(console.cellAt(1, 1).ch, 'T');
    EXPECT_EQ(rowText(console, 25), std::string(80, '='));
    EXPECT_EQ(console.cursorRow(), 25);
    // The cursor still reads column 80 although that cell is filled: the wrap is owed, not done.
    // The "x" below pays it, which scrolls the page up one row and then prints at column 1.
    EXPECT_EQ(console.cursorCol(), 80);

    console.print("x");
    EXPECT_EQ(rowText(console, 24), std::string(80, '='));
    EXPECT_EQ(rowTrimmed(console, 25), "x");
    EXPECT_EQ(console.cellAt(1, 1).ch, ' ');  // the top row scrolled away
}

TEST(LocalConsoleTest, ControlCharactersMoveTheCursor) {
    LocalConsole console;
    RecordingRenderer renderer;
    console.setRenderer(&renderer);
    console.locate(5, 1);
    // CR goes back to column 1 without erasing, so "c" replaces only the "a" and the "b" stays.
    console.print("ab\rc");
    EXPECT_EQ(rowTrimmed(console, 5), "cb");
    EXPECT_EQ(console.cursorCol(), 2);

    console.print("\n");  // line feed keeps the column
    EXPECT_EQ(console.cursorRow(), 6);
    EXPECT_EQ(console.cursorCol(), 2);

    console.print("\b\b\b");  // not past column 1
    EXPECT_EQ(console.cursorCol(), 1);

    console.print("\a");
    EXPECT_EQ(renderer.bells, 1);
    EXPECT_EQ(console.cellAt(6, 1).ch, ' ');
    EXPECT_EQ(console.cursorCol(), 1);
}

TEST(LocalConsoleTest, LineEndOnTheWindowsLastRowScrollsOnlyTheWindow) {
    LocalConsole console;
    console.putCell(24, 1, 'S', 0x70);
    console.putCell(25, 1, 'H', 0x70);
    // Rows 24 and 25 are now outside the window. putCell could fill them because it takes page
    // positions and does not depend on the window.
    console.setWindow(1, 23);
    console.locate(1, 1);
    console.print("first\r\nsecond");
    console.locate(23, 1);
    console.color(15, 1);
    // The line feed on row 23 moves the window's rows up by one: "first" is lost, "second" goes
    // from row 2 to row 1 and "last" from row 23 to row 22.
    console.print("last\r\n");

    EXPECT_EQ(rowTrimmed(console, 1), "second");
    EXPECT_EQ(rowTrimmed(console, 22), "last");
    EXPECT_EQ(rowTrimmed(console, 23), "");
    EXPECT_EQ(console.cellAt(23, 40).attr, 0x1F);  // the new row is in the current colour
    EXPECT_EQ(console.cellAt(24, 1).ch, 'S');
    EXPECT_EQ(console.cellAt(25, 1).ch, 'H');
    EXPECT_EQ(console.cursorRow(), 23);
    EXPECT_EQ(console.cursorCol(), 1);
}

TEST(LocalConsoleTest, ClearWindowFillsOnlyTheWindowInTheCurrentColour) {
    LocalConsole console;
    for (int r = 1; r <= kScreenRows; ++r) {
        console.locate(r, 1);
        // Stops at column 79, so no row is full and no wrap is left waiting, not even on row 25.
        // Column 80 keeps its starting blank, which is why it is checked below by colour and not
        // by character.
        console.print(std::string(80, '#').substr(0, 79));
    }
    console.setWindow(5, 10);
    console.color(14, 1);
    // Moves away from the window's top first, so that the cursor found at row 5, column 1
    // afterwards must come from clearWindow.
    console.locate(7, 7);
    console.clearWindow();
    for (int r = 1; r <= kScreenRows; ++r) {
        SCOPED_TRACE(r);
        const bool inside = r >= 5 && r <= 10;
        EXPECT_EQ(console.cellAt(r, 1).ch, inside ? ' ' : '#');
        EXPECT_EQ(console.cellAt(r, 80).attr, inside ? 0x1E : 0x07);
    }
    EXPECT_EQ(console.cursorRow(), 5);
    EXPECT_EQ(console.cursorCol(), 1);
}

TEST(LocalConsoleTest, SetWindowHomesTheCursorAndStaysOnThePage) {
    struct Case {
        int top, bottom, wantTop, wantBottom;
    };
    // The top is held to the page first, then the bottom to the range from the top to row 25. So
    // 0..30 becomes 1..25, and 10..5 becomes the single row 10, never an empty or reversed window.
    const Case cases[] = {{1, 23, 1, 23}, {24, 25, 24, 25}, {0, 30, 1, 25}, {10, 5, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottom);
        LocalConsole console;
        console.locate(20, 20);
        console.setWindow(c.top, c.bottom);
        EXPECT_EQ(console.windowTop(), c.wantTop);
        EXPECT_EQ(console.windowBottom(), c.wantBottom);
        EXPECT_EQ(console.cursorRow(), c.wantTop);
        EXPECT_EQ(console.cursorCol(), 1);
    }
}

TEST(LocalConsoleTest, PutCellWritesOneCellAndLeavesTheCursor) {
    LocalConsole console;
    console.locate(2, 2);
    // The bottom right corner is where a print would leave a wrap waiting and could later scroll;
    // a cell written by position does neither.
    console.putCell(25, 80, 0xDB, 0xCF);
    console.putCell(0, 1, 'x', 0x07);   // off the page: ignored
    console.putCell(1, 81, 'x', 0x07);  // off the page: ignored
    EXPECT_EQ(console.cellAt(25, 80).ch, 0xDB);
    EXPECT_EQ(console.cellAt(25, 80).attr, 0xCF);
    EXPECT_EQ(console.cellAt(25, 1).ch, ' ');  // no scroll, no wrap
    EXPECT_EQ(console.cursorRow(), 2);
    EXPECT_EQ(console.cursorCol(), 2);
    EXPECT_EQ(rowTrimmed(console, 1), "");
    // Reading off the page is allowed too and gives a blank.
    EXPECT_EQ(console.cellAt(26, 1).ch, ' ');
}

TEST(LocalConsoleTest, LocateClampsToThePage) {
    LocalConsole console;
    console.locate(0, 0);
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorCol(), 1);
    console.locate(99, 99);
    EXPECT_EQ(console.cursorRow(), 25);
    EXPECT_EQ(console.cursorCol(), 80);
}

TEST(LocalConsoleTest, EveryChangePresentsTheModelToTheRenderer) {
    LocalConsole console;
    RecordingRenderer renderer;
    console.setRenderer(&renderer);
    EXPECT_TRUE(console.hasTerminal());
    const int atAttach = renderer.presents;
    // Attaching draws the page as it stands, without waiting for the next change. Only a lower
    // bound is checked, so attaching may present more than once.
    EXPECT_GE(atAttach, 1);

    console.locate(4, 6);
    console.print("hi");
    // Row 4, column 6 is index 3 * 80 + 5 = 245. The two letters then leave the cursor at column
    // 8.
    EXPECT_EQ(renderer.last[3 * kScreenCols + 5].ch, 'h');
    EXPECT_EQ(renderer.row, 4);
    EXPECT_EQ(renderer.col, 8);

    console.showCursor(false);
    EXPECT_FALSE(renderer.visible);

    console.consoleWrite("\x1b[10;1Hz");
    EXPECT_EQ(renderer.last[9 * kScreenCols].ch, 'z');

    const int before = renderer.presents;
    console.refresh();
    // While drawing is not held, refresh presents even when nothing has changed. The held case
    // below differs: there a refresh with nothing pending draws nothing.
    EXPECT_EQ(renderer.presents, before + 1);

    console.setRenderer(nullptr);
    EXPECT_FALSE(console.hasTerminal());
    console.print("more");  // nothing to draw on, still kept in the model
    console.bell();
    EXPECT_EQ(renderer.presents, before + 1);
    EXPECT_EQ(renderer.bells, 0);
    // The device left the cursor behind its "z" at row 10, column 1, so the direct print carries
    // on at column 2. This also shows that the model goes on changing after the renderer is
    // detached.
    EXPECT_EQ(console.cellAt(10, 2).ch, 'm');
}

TEST(LocalConsoleTest, HeldDrawingPresentsEveryChangeAtTheNextRefresh) {
    LocalConsole console;
    RecordingRenderer renderer;
    console.setRenderer(&renderer);
    console.holdDrawing(true);
    // Read after holdDrawing, so a frame drawn by that call itself would not upset the counts,
    // which are all relative to this one.
    const int held = renderer.presents;

    // Every kind of write, a page of them: none is drawn while held.
    for (int r = 1; r <= 23; ++r) {
        console.locate(r, 1);
        console.consoleWrite("\x1b[1;33;44mrow " + std::to_string(r));
    }
    console.color(12, 0);
    console.print("direct");
    console.putCell(25, 80, 'x', 0x1f);
    console.showCursor(false);
    console.locate(7, 9);
    EXPECT_EQ(renderer.presents, held);

    console.refresh();
    // All the writes above, direct and through the device, come out as one frame that holds only
    // the final state.
    EXPECT_EQ(renderer.presents, held + 1);
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
            const Cell want = console.cellAt(r, c);
            const Cell got = renderer.last[(r - 1) * kScreenCols + (c - 1)];
            ASSERT_TRUE(want.ch == got.ch && want.attr == got.attr) << r << "," << c;
        }
    }
    EXPECT_EQ(renderer.row, 7);
    EXPECT_EQ(renderer.col, 9);
    EXPECT_FALSE(renderer.visible);
    console.refresh();  // nothing new
    EXPECT_EQ(renderer.presents, held + 1);

    // A bell, direct or through the device, is drawn with what came before it.
    console.print("ring");
    console.bell();
    EXPECT_EQ(renderer.bells, 1);
    // One frame for the pending "ring", and it was already counted when the bell sounded. The
    // device's "again" adds the next one in the same way.
    EXPECT_EQ(renderer.presentsAtBell, held + 2);
    console.consoleWrite("again\a");
    EXPECT_EQ(renderer.bells, 2);
    EXPECT_EQ(renderer.presentsAtBell, held + 3);
    // "ring" began at row 7, column 9 and took columns 9 to 12, so "again" starts at column 13:
    // index 6 * 80 + 8 + 4 = 492.
    EXPECT_EQ(renderer.last[6 * kScreenCols + 8 + 4].ch, 'a');

    // Letting go draws what is pending; from then on every change is drawn.
    console.print("tail");
    console.holdDrawing(false);
    EXPECT_EQ(renderer.presents, held + 4);
    console.print("!");
    EXPECT_EQ(renderer.presents, held + 5);
    console.setRenderer(nullptr);
}

TEST(ConsoleDeviceTest, CursorPositionTakesMissingAsOneAndClamps) {
    struct Case {
        const char* bytes;
        int row, col;
    };
    const Case cases[] = {
        {"\x1b[5;10H", 5, 10},   {"\x1b[5;10f", 5, 10},   {"\x1b[H", 1, 1},
        {"\x1b[;7H", 1, 7},      {"\x1b[12H", 12, 1},     {"\x1b[0;0f", 1, 1},
        {"\x1b[99;99H", 25, 80}, {"\x1b[25;80f", 25, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        LocalConsole console;
        // Starts away from home, so the cases that expect row 1, column 1 pass only if the
        // sequence really moved the cursor.
        console.locate(3, 3);
        console.consoleWrite(c.bytes);
        EXPECT_EQ(console.cursorRow(), c.row);
        EXPECT_EQ(console.cursorCol(), c.col);
        EXPECT_EQ(rowTrimmed(console, c.row), "");  // nothing printed
    }
}

TEST(ConsoleDeviceTest, EraseDisplayClearsTheWholePageInTheCurrentColour) {
    LocalConsole console;
    console.putCell(1, 1, 'a', 0x07);
    console.putCell(24, 5, 'S', 0x70);
    console.putCell(25, 80, 'H', 0x70);
    console.setWindow(1, 23);
    console.locate(10, 10);
    // The erase uses the device's colour as it stands at that moment, so the colour must be sent
    // first: bold white on blue is 0x1F. Unlike clearWindow it also clears rows 24 and 25, while
    // the window's limits stay as they were.
    console.consoleWrite("\x1b[1;37;44m\x1b[2J");
    for (int r : {1, 12, 24, 25}) {
        for (int c : {1, 5, 80}) {
            EXPECT_EQ(console.cellAt(r, c).ch, ' ') << r << "," << c;
            EXPECT_EQ(console.cellAt(r, c).attr, 0x1F) << r << "," << c;
        }
    }
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorCol(), 1);
    EXPECT_EQ(console.windowBottom(), 23);
}

TEST(ConsoleDeviceTest, EraseToEndOfLineKeepsWhatStandsBeforeTheCursor) {
    for (const char* erase : {"\x1b[K", "\x1b[0K"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(erase)));
        LocalConsole console;
        console.locate(7, 1);
        console.print(std::string(80, 'x').substr(0, 79));
        console.putCell(8, 1, 'n', 0x07);
        // Red on green becomes 0x24, since red is 1 in the sequence but 4 in a PC attribute, and
        // green is 2 in both. The cursor stands at column 11, so columns 11 to 80 are erased and
        // the ten before it keep their 0x07.
        console.consoleWrite("\x1b[0;31;42m\x1b[7;11H");
        console.consoleWrite(erase);
        EXPECT_EQ(rowTrimmed(console, 7), std::string(10, 'x'));
        EXPECT_EQ(console.cellAt(7, 10).attr, 0x07);
        EXPECT_EQ(console.cellAt(7, 11).attr, 0x24);
        EXPECT_EQ(console.cellAt(7, 80).attr, 0x24);
        EXPECT_EQ(console.cellAt(8, 1).ch, 'n');
        EXPECT_EQ(console.cursorRow(), 7);
        EXPECT_EQ(console.cursorCol(), 11);
    }
}

// The door's colour sequences: ESC [ b ; 3f ; 4g m, where the blinking form of
// a bright colour is the sequence twice with the second copy's first
// parameter 5.
TEST(ConsoleDeviceTest, SelectGraphicRenditionSetsThePcAttribute) {
    struct Case {
        const char* bytes;
        unsigned char attr;
    };
    // The sequences number red 1 and blue 4, the PC attribute the other way round, so the lowest
    // and highest of the three colour bits change places. For 33;46: 3 becomes 6 and 6 becomes 3,
    // giving 0x36. Bold adds 0x08 and blink 0x80. For 1;33;44 then 5;32: green 2, bold 8, blink
    // 0x80 and the kept blue background 0x10 make 0x9A.
    const Case cases[] = {
        {"\x1b[0;30;40m", 0x00},  // black on black
        {"\x1b[0;34;40m", 0x01},  // blue
        {"\x1b[0;33;46m", 0x36},  // brown on cyan
        {"\x1b[1;31;40m", 0x0C},  // light red
        {"\x1b[1;33;44m", 0x1E},  // yellow on blue
        {"\x1b[1;37;47m", 0x7F},
        {"\x1b[5;32;40m", 0x82},               // green blinking
        {"\x1b[1;36;40m\x1b[5;36;40m", 0x8B},  // light cyan blinking
        {"\x1b[31;1m", 0x0C},                  // bold after the colour too
        {"\x1b[1;35;41m\x1b[0m", 0x07},        // reset
        {"\x1b[1;5;34;43m\x1b[m", 0x07},       // no parameter is a reset
        {"\x1b[0;32;45m\x1b[4;7m", 0x52},      // renditions a PC lacks change nothing
        {"\x1b[1;33;44m\x1b[5;32m", 0x9A},     // builds on what is set: bold stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        LocalConsole console;
        // The added letter proves that the colour reaches a printed cell, and, standing at column
        // 1, that the sequence printed nothing itself.
        console.consoleWrite(std::string(c.bytes) + "Q");
        EXPECT_EQ(console.deviceAttr(), c.attr);
        EXPECT_EQ(console.cellAt(1, 1).ch, 'Q');
        EXPECT_EQ(console.cellAt(1, 1).attr, c.attr);
    }
}

TEST(ConsoleDeviceTest, UnknownAndGarbledSequencesAreDroppedWhole) {
    struct Case {
        std::string bytes;
        std::string row1;
        unsigned char attr;
    };
    // Each case puts text around the sequence, so stray bytes would show between "a" and "b". The
    // ESC before 7 is written in octal because a hex escape would take the 7 in as a further
    // digit. In the last case the CR both ends the sequence and still acts, so the X lands on the
    // "a".
    const Case cases[] = {
        {"a\x1b[?25lb", "ab", 0x07},
        {"a\x1b[12;40xb", "ab", 0x07},
        {"a\x1b(Bb", "ab", 0x07},
        {"a\0337b", "ab", 0x07},
        {"a\x1b[3Jb", "ab", 0x07},  // only 2 clears the page
        {"a\x1b[1Kb", "ab", 0x07},  // only 0 erases to the end of the line
        {"a\x1b[2;3;4Hb", "ab", 0x07},
        {"a\x1b[31:2mb", "ab", 0x07},
        {"a\x1b[" + std::string(100, '3') + "1mb", "ab", 0x07},
        {"a\x1b[\x1b[1;32mb", "ab", 0x0A},  // a new ESC starts over
        {"abc\x1b[1;3\rX", "Xbc", 0x07},    // broken off by a control byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        LocalConsole console;
        console.consoleWrite(c.bytes);
        EXPECT_EQ(rowTrimmed(console, 1), c.row1);
        EXPECT_EQ(console.deviceAttr(), c.attr);
        for (int r = 2; r <= kScreenRows; ++r) EXPECT_EQ(rowTrimmed(console, r), "") << r;
    }
}

// The status rows below the text window never scroll, whichever way the
// device reaches the end of the window's last row.
TEST(ConsoleDeviceTest, PlainBytesPrintAndScrollInTheWindow) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* row22;
        const char* row23;
        int wordCol;  // where "bottom" starts on row 22
    };
    // In the wrap case "bottom" takes columns 75 to 80 of row 23 and the "-" has to wrap. That
    // scrolls the window, so row 22 shows 74 blanks before the word and "-wrapped" starts at
    // column 1 of row 23.
    const Case cases[] = {
        {"CR LF", "\x1b[23;1H\x1b[0;32;40mbottom\r\n", "bottom", "", 1},
        {"LF alone", "\x1b[23;1H\x1b[0;32;40mbottom\n", "bottom", "", 1},
        {"wrap past column 80", "\x1b[23;75H\x1b[0;32;40mbottom-wrapped",
         "                                                                          bottom",
         "-wrapped", 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalConsole console;
        console.putCell(24, 1, 'S', 0x70);
        console.putCell(25, 80, 'H', 0x70);
        console.setWindow(1, 23);
        // A mark on the window's first row: it is gone afterwards only if the window really
        // scrolled.
        console.consoleWrite("\x1b[1;1Htop");
        console.consoleWrite(c.bytes);
        EXPECT_EQ(rowTrimmed(console, 1), "");
        EXPECT_EQ(rowTrimmed(console, 22), c.row22);
        EXPECT_EQ(rowTrimmed(console, 23), c.row23);
        EXPECT_EQ(console.cellAt(22, c.wordCol).ch, 'b');
        // Scrolling carries the colour along with the character: green on black is 0x02.
        EXPECT_EQ(console.cellAt(22, c.wordCol).attr, 0x02);
        EXPECT_EQ(console.cellAt(24, 1).ch, 'S');
        EXPECT_EQ(console.cellAt(25, 80).ch, 'H');
        EXPECT_EQ(console.cursorRow(), 23);
    }
}

TEST(ConsoleDeviceTest, SplitWritesGiveTheSameScreen) {
    // Mixes colours, a page erase, a wrap, an erase to the end of the line and a sequence that is
    // ignored. At the end the position is clamped to the bottom right corner, where "e" fills the
    // cell and "n" must wrap and scroll, so a waiting wrap also has to survive between two writes.
    const std::string stream =
        "\x1b[0;37;44m\x1b[2J\x1b[3;5f\x1b[1;33;41mHello\x1b[0m \xc9\xcd\xbb"
        "\x1b[10;70H\x1b[1;36;40m\x1b[5;36;40mwrapping past the edge\x1b[10;72H\x1b[K"
        "\x1b[?7h\x1b[99;99Hend";
    LocalConsole whole;
    whole.consoleWrite(stream);

    LocalConsole byByte;
    // With one byte per call, a half-read sequence and its parameters must be kept in the console
    // from one consoleWrite to the next.
    for (char c : stream) byByte.consoleWrite(std::string(1, c));
    expectSameScreen(whole, byByte);

    // Tries each cut that leaves both parts non-empty, so every sequence is broken at each of its
    // bytes.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        LocalConsole split;
        split.consoleWrite(stream.substr(0, cut));
        split.consoleWrite(stream.substr(cut));
        expectSameScreen(whole, split);
    }
}

// Bytes of any kind, in escape sequences or not, never put the cursor off
// the page or the window out of shape.
TEST(ConsoleDeviceTest, ArbitraryBytesKeepTheModelSound) {
    const std::string alphabet = "\x1b[;0123456789HfJKm?\r\n\b\a x\xc9";
    LocalConsole console;
    console.setWindow(1, 23);
    uint32_t seed = 12345;
    for (int chunk = 0; chunk < 2000; ++chunk) {
        std::string bytes;
        for (int i = 0; i < 16; ++i) {
            // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes
            // on each run, so a failure can be repeated.
            seed = seed * 1103515245u + 12345u;
            // The alphabet has 26 bytes, so pick runs from 0 to 33. Values up to 25 choose from it
            // and make sequences likely; the other 8 take the top byte of the seed, which can be
            // any value.
            const uint32_t pick = (seed >> 16) % (alphabet.size() + 8);
            bytes += pick < alphabet.size() ? alphabet[pick] : static_cast<char>(seed >> 24);
        }
        console.consoleWrite(bytes);
        ASSERT_GE(console.cursorRow(), 1);
        ASSERT_LE(console.cursorRow(), kScreenRows);
        ASSERT_GE(console.cursorCol(), 1);
        ASSERT_LE(console.cursorCol(), kScreenCols);
    }
    // No byte stream may change the window: only setWindow does, and the erases in the stream
    // leave it alone.
    EXPECT_EQ(console.windowTop(), 1);
    EXPECT_EQ(console.windowBottom(), 23);
}

TEST(ConsoleDeviceTest, BoxCharactersAndSymbolsHaveTheirPcGlyphs) {
    struct Case {
        unsigned char code;
        char32_t glyph;
    };
    // These are the glyphs of PC code page 437. Codes below 32 have pictures here, because a cell
    // can hold them through putCell even though the stream treats some of them as controls.
    const Case cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x1B, U'\u2190'},
        {'A', U'A'},       {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'},
        {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'},
        {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(LocalConsole::glyph(c.code)),
                  static_cast<uint32_t>(c.glyph))
            << "code " << int(c.code);
    }
    // Every code has its own glyph, except 0 and 32 which are both blank.
    std::vector<char32_t> seen;
    // Starts at 1 so that the blank of code 0 is not compared with the blank of code 32. Code 255
    // still counts as different, because its glyph is the no-break space. Each glyph is compared
    // with all those before it, so each pair is checked once.
    for (int code = 1; code < 256; ++code) {
        const char32_t g = LocalConsole::glyph(static_cast<unsigned char>(code));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), g), 0) << "code " << code;
        seen.push_back(g);
    }
}

}  // namespace
}  // namespace wb

namespace wb {
namespace {

// Direct writes and the console device each keep their own colour: a
// colour set for direct writes never leaks into what the device prints,
// and the device's colour sequences never change the direct colour.
TEST(ConsoleDeviceTest, KeepsItsOwnColourApartFromDirectWrites) {
    LocalConsole console;
    console.consoleWrite("\x1b[0m");
    console.color(15, 0);  // bright white for direct writes
    // This sequence sets neither bold nor a reset, so it builds on the device's own 0x07 and gives
    // 0x84. If the bright white of the direct colour had leaked in, the result would be 0x8C.
    console.consoleWrite("\x1b[1;1f\x1b[5;31;40mx");
    EXPECT_EQ(console.cellAt(1, 1).attr, 0x84);  // dark red blinking, as the caller sees it
    EXPECT_EQ(console.currentAttr(), 0x0F);
    console.locate(2, 1);
    console.print("d");
    EXPECT_EQ(console.cellAt(2, 1).attr, 0x0F);
    EXPECT_EQ(console.deviceAttr(), 0x84);
}

// A console told not to keep device writes while unattached leaves the page
// as the direct writes made it until a terminal is attached; by default, or
// with a terminal, the device writes on the page as ever.
TEST(ConsoleDeviceTest, DeviceWritesWithoutATerminalAreKeptOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool kept;
        bool attached;
        char written;  // what the device's write leaves at row 3, column 5
    };
    const Case cases[] = {
        {"kept by default", true, false, 'x'},
        {"not kept, no terminal", false, false, ' '},
        {"not kept, but a terminal attached", false, true, 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalConsole console;
        RecordingRenderer renderer;
        // Set before any renderer is attached, so the third case shows that an attached terminal
        // overrides the setting.
        console.keepDeviceWritesUnattached(c.kept);
        if (c.attached) console.setRenderer(&renderer);
        console.locate(1, 1);
        console.print("direct");
        console.consoleWrite("\x1b[3;5H\x1b[1;32mx");
        EXPECT_EQ(console.cellAt(3, 5).ch, c.written);
        // Direct writes stay on the page in all three cases; the setting concerns only what comes
        // through consoleWrite.
        EXPECT_EQ(rowTrimmed(console, 1), "direct");
        if (c.attached) {
            EXPECT_EQ(renderer.last[2 * kScreenCols + 4].ch, 'x');
        }
    }
}

}  // namespace
}  // namespace wb

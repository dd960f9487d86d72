/*
 * Checks printAt from its arguments to both screens. A print settles its position, works out the
 * coloured and plain text, sends the result to the caller in one piece, draws it locally and moves
 * the cursor in state. Exact byte strings pin down the order of those parts, while CallerTerminal
 * replays the bytes so that the caller's cells can be compared with the console's. The cursor in
 * state carries over from print to print, so several tests set it or depend on the print before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace wb::test {
namespace {

const std::string S12 = sgr("1;31", "40");
const std::string S15 = sgr("1;37", "40");
const std::string B15 = S15 + sgr("5;37", "40");
// 30 characters, of which 27 are shown: "%}" opens a blinking bright white span and the next "}"
// closes it.
const std::string kPrompt = " Press <%}ENTER}> to Continue ";

using PrintAtTest = ScreenTest;

TEST_F(PrintAtTest, CentredPromptIsOneSendWithItsThreeSpans) {
    // Centring overrides the given column and counts only the plain text: (80 - 27) / 2 = 26 after
    // rounding down. Counting the codes as well would give (80 - 30) / 2 = 25.
    printAt(screen, kPrompt, {.foreground = 12, .colorCodes = true},
            {.row = 23, .col = 1, .centred = true});
    EXPECT_EQ(link.sent(), cup(23, 26) + S12 + " Press <" + kReset + B15 + "ENTER" + kReset + S12 +
                               "> to Continue " + kReset);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(state.cursorRow, 23);
    EXPECT_EQ(state.cursorCol, 26 + 27);

    // The caller's terminal and the sysop's screen show it at the same place.
    CallerTerminal term;
    term.feed(link.sent());
    const LocalConsole& console = fake.console;
    for (int col = 26; col < 26 + 27; ++col) {
        SCOPED_TRACE(col);
        // ENTER follows the eight characters of " Press <", so it covers columns 34 to 38.
        const bool enter = col >= 34 && col < 39;
        const TermCell cell = term.cell(23, col);
        EXPECT_EQ(cell.fg, enter ? 15 : 12);
        EXPECT_EQ(cell.bg, 0);
        EXPECT_EQ(cell.blink, enter);
        const Cell local = console.cellAt(23, col);
        EXPECT_EQ(local.ch, static_cast<unsigned char>(cell.ch));
        // Both screens must agree on blink too: 0x8F is bright white with the blink bit, 0x0C
        // steady bright red.
        EXPECT_EQ(local.attr, enter ? 0x8F : 0x0C);
    }
    EXPECT_EQ(term.text(23, 26, 27), " Press <ENTER> to Continue ");
    EXPECT_EQ(consoleText(console, 23, 26, 27), " Press <ENTER> to Continue ");
    EXPECT_EQ(console.cellAt(23, 25).ch, ' ');
}

TEST_F(PrintAtTest, PositionsAreClampedAndTheColumnCappedAt80) {
    // Row 30 is held at 23 and column 99 at 80. Two more letters would put the cursor at column
    // 82, so it is capped at 80 again.
    printAt(screen, "Hi", {.foreground = 7}, {.row = 30, .col = 99});
    EXPECT_EQ(link.sent(), cup(23, 80) + sgr("0;37", "40") + "Hi" + kReset);
    EXPECT_EQ(state.cursorRow, 23);
    EXPECT_EQ(state.cursorCol, 80);

    link.clearSent();
    // With no position given, the print takes the cursor from state, and values below 1 are raised
    // to 1 before use.
    state.cursorRow = -4;
    state.cursorCol = 0;
    const std::string longText(3000, 'x');
    printAt(screen, longText, {.foreground = 7});
    EXPECT_EQ(link.sent().rfind(cup(1, 1), 0), 0u);
    // Even 3000 characters do not move the tracked row; only the column changes, up to its cap.
    EXPECT_EQ(state.cursorRow, 1);
    EXPECT_EQ(state.cursorCol, 80);
}

TEST_F(PrintAtTest, ZeroRowAndColumnPrintWhereTheLastPrintEnded) {
    printAt(screen, "abc", {.foreground = 7}, {.row = 5, .col = 10});
    link.clearSent();
    printAt(screen, "de", {.foreground = 7});
    // "abc" began at column 10, so the next print goes to column 13, and the position is sent
    // again even though the cursor is already there.
    EXPECT_EQ(link.sent(), cup(5, 13) + sgr("0;37", "40") + "de" + kReset);
    EXPECT_EQ(consoleText(fake.console, 5, 10, 5), "abcde");
}

TEST_F(PrintAtTest, CentringUsesHalfTheFreeRoom) {
    struct Case {
        size_t length;
        int col;
    };
    // Column 7 is where the cursor stands before each print.
    const Case cases[] = {{0, 40}, {1, 39}, {30, 25}, {77, 1}, {78, 1},
                          {79, 1}, {80, 1}, {81, 7},  {200, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        link.clearSent();
        state.cursorCol = 7;
        printAt(screen, std::string(c.length, 'a'), {.foreground = 7}, {.row = 4, .centred = true});
        EXPECT_EQ(link.sent(),
                  cup(4, c.col) + sgr("0;37", "40") + std::string(c.length, 'a') + kReset);
    }
}

TEST_F(PrintAtTest, WhatTheCallerGetsInEachTerminalMode) {
    struct Case {
        const char* name;
        int ansi, graphics, blink, beep;
        std::string expected;
    };
    // The flags are 16-bit numbers, and the cases use -1 as well as 1 for true. Without ANSI
    // neither position nor reset is sent. With ANSI but no graphics the plain text goes out
    // between the two, with no colour sequence. The blinking case ends with the print's colour
    // restored after the span and then the final reset, although no text follows.
    const Case cases[] = {
        {"plain terminal: text and bell only", 0, -1, 0, 1, "Hi you\a"},
        {"ANSI without graphics: plain text", -1, 0, 0, 0, cup(3, 5) + "Hi you" + kReset},
        {"blink with a bright colour: the sequence twice", -1, -1, 1, 0,
         cup(3, 5) + S12 + sgr("5;31", "40") + "Hi " + kReset + S15 + "you" + kReset + S12 +
             sgr("5;31", "40") + kReset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.clearSent();
        caller.ansiEnabled = static_cast<int16_t>(c.ansi);
        caller.graphicsPreferred = static_cast<int16_t>(c.graphics);
        printAt(screen, "Hi }you}",
                {.foreground = 12, .blink = c.blink != 0, .bell = c.beep != 0, .colorCodes = true},
                {.row = 3, .col = 5});
        EXPECT_EQ(link.sent(), c.expected);
        // The cursor counts the six characters shown, not the two symbols, and does so in plain
        // mode too.
        EXPECT_EQ(state.cursorCol, 5 + 6);
    }
}

TEST_F(PrintAtTest, BlinkWithoutCodesAndAnEmptyBeep) {
    printAt(screen, "x", {.foreground = 12, .blink = true}, {.row = 2, .col = 2});
    EXPECT_EQ(link.sent(), cup(2, 2) + S12 + sgr("5;31", "40") + "x" + kReset);
    link.clearSent();
    printAt(screen, "", {.foreground = 7, .bell = true});
    // An empty text still sends position, colour and reset, and the bell comes last. Column 3 is
    // where the "x" before it ended.
    EXPECT_EQ(link.sent(), cup(2, 3) + sgr("0;37", "40") + kReset + "\a");
    EXPECT_EQ(fake.console.cellAt(2, 3).ch, ' ');
}

TEST_F(PrintAtTest, ColourOutsideTheTablesIsBrightWhiteOnBlack) {
    printAt(screen, "x", {.foreground = 16, .background = 9}, {.row = 1, .col = 1});
    EXPECT_EQ(link.sent(), cup(1, 1) + S15 + "x" + kReset);
}

TEST_F(PrintAtTest, CaseChangeIsWrittenBack) {
    // The text has to be a variable, because the changed letters are written back into it. Each
    // later print therefore starts from the result of the one before.
    std::string text = "MiXed";
    printAt(screen, text, {.foreground = 7, .letters = LetterCase::Lower}, {.row = 1, .col = 1});
    EXPECT_EQ(text, "mixed");
    printAt(screen, text, {.foreground = 7, .letters = LetterCase::Upper}, {.row = 1, .col = 1});
    EXPECT_EQ(text, "MIXED");
    printAt(screen, text, {.foreground = 7, .letters = LetterCase::AsIs}, {.row = 1, .col = 1});
    EXPECT_EQ(text, "MIXED");
}

TEST_F(PrintAtTest, LineAdvanceAfterTheText) {
    printAt(screen, "ab", {.foreground = 7}, {.row = 5, .col = 3, .lineAdvance = true});
    // The reset goes out before the line end, and the cursor then moves to column 1 of the next
    // row.
    EXPECT_EQ(link.sent(), cup(5, 3) + sgr("0;37", "40") + "ab" + kReset + "\r\n");
    EXPECT_EQ(state.cursorRow, 6);
    EXPECT_EQ(state.cursorCol, 1);
}

TEST_F(PrintAtTest, EachSideCanBeSwitchedOff) {
    caller.localMode = true;
    printAt(screen, "local", {.foreground = 7, .bell = true}, {.row = 4, .col = 4});
    EXPECT_EQ(link.sent(), "");
    EXPECT_EQ(sends, 0);
    // The cursor is tracked even when nothing is sent: column 4 plus five letters. The bell is
    // held back along with the text.
    EXPECT_EQ(state.cursorCol, 9);
    EXPECT_EQ(consoleText(fake.console, 4, 4, 5), "local");

    caller.localMode = false;
    caller.localDisplay = false;
    printAt(screen, "remote", {.foreground = 7}, {.row = 6, .col = 4});
    EXPECT_EQ(link.sent(), cup(6, 4) + sgr("0;37", "40") + "remote" + kReset);
    EXPECT_EQ(consoleText(fake.console, 6, 1, 80), std::string(80, ' '));
}

TEST_F(PrintAtTest, PlainModeStillPositionsTheLocalScreen) {
    caller.ansiEnabled = false;
    // A plain terminal gets no position and prints wherever its cursor is, but the local copy
    // still goes to row 10, column 30.
    printAt(screen, "@Hello@", {.foreground = 11, .colorCodes = true}, {.row = 10, .col = 30});
    EXPECT_EQ(link.sent(), "Hello");
    EXPECT_EQ(consoleText(fake.console, 10, 30, 5), "Hello");
}

TEST_F(PrintAtTest, CodeSymbolsAreOrdinaryWithoutTheCodesArgument) {
    printAt(screen, "a@b@", {.foreground = 7}, {.row = 1, .col = 1});
    EXPECT_EQ(link.sent(), cup(1, 1) + sgr("0;37", "40") + "a@b@" + kReset);
    // Without the codes argument both @ symbols count as text, so four characters end at column 5.
    EXPECT_EQ(state.cursorCol, 5);
}

TEST_F(PrintAtTest, CallerAndSysopSeeTheSameColouredCells) {
    struct Expect {
        int col;
        char ch;
        int fg;
        bool blink;
    };
    struct Case {
        const char* name;
        std::string text;
        int fg, bg, blink;
        std::vector<Expect> cells;
    };
    // The expected cells follow the coloured text. In "x*}y" the unclosed prefix and symbol are
    // therefore visible, although the plain text drops them.
    const Case cases[] = {
        {"bright span then dark span",
         "a@b@*@c@d",
         7,
         0,
         0,
         {{10, 'a', 7, false}, {11, 'b', 11, false}, {12, 'c', 3, false}, {13, 'd', 7, false}}},
        {"nested span ends the outer colour",
         "@a^b^c@d",
         7,
         0,
         0,
         {{10, 'a', 11, false}, {11, 'b', 12, false}, {12, 'c', 7, false}, {13, 'd', 7, false}}},
        {"blinking print with a steady span",
         "a{b{c",
         12,
         0,
         1,
         {{10, 'a', 12, true}, {11, 'b', 14, false}, {12, 'c', 12, true}}},
        {"prefixed symbol never closed",
         "x*}y",
         2,
         0,
         0,
         {{10, 'x', 2, false}, {11, '*', 2, false}, {12, '}', 2, false}, {13, 'y', 2, false}}},
        {"span on a blue background", "%~z~", 7, 1, 0, {{10, 'z', 9, true}}},
        // After the bright prints above, a dark blinking one stays dark on
        // the sysop's screen too.
        {"dark blinking print after bright ones", "x", 4, 0, 1, {{10, 'x', 4, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.clearSent();
        printAt(screen, c.text,
                {.foreground = c.fg, .background = c.bg, .blink = c.blink != 0, .colorCodes = true},
                {.row = 8, .col = 10});
        // The terminal is new for each case, so the bytes of a single print must set every colour
        // they need. The console is kept from case to case, so brightness left over from an
        // earlier print would show there.
        CallerTerminal term;
        term.feed(link.sent());
        for (const Expect& e : c.cells) {
            SCOPED_TRACE(e.col);
            const TermCell cell = term.cell(8, e.col);
            EXPECT_EQ(cell.ch, static_cast<char32_t>(e.ch));
            EXPECT_EQ(cell.fg, e.fg);
            EXPECT_EQ(cell.bg, c.bg);
            EXPECT_EQ(cell.blink, e.blink);
            const Cell local = fake.console.cellAt(8, e.col);
            EXPECT_EQ(local.ch, static_cast<unsigned char>(e.ch));
            // packAttribute takes blink as 16 added to the foreground: a blinking 12 on black is
            // passed as 28 and gives 0x8C.
            EXPECT_EQ(local.attr, packAttribute(e.fg + (e.blink ? 16 : 0), c.bg));
        }
    }
}

TEST_F(PrintAtTest, ThousandsOfCodeSymbolsAreClampedNotFatal) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "{x";
    printAt(screen, text, {.foreground = 7, .colorCodes = true},
            {.row = 1, .col = 70, .centred = true});
    // 3000 plain characters: too long to centre, the column is kept and
    // then capped.
    EXPECT_EQ(state.cursorCol, 80);
    // The 3000 symbols close 1500 spans with none left over, so no brace is sent, and the whole
    // text still goes out in one send.
    EXPECT_EQ(state.cursorRow, 1);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(std::count(link.sent().begin(), link.sent().end(), 'x'), 3000);
    EXPECT_EQ(link.sent().find('{'), std::string::npos);
}

}  // namespace
}  // namespace wb::test

/*
 * Checks the last report of a program that fails: the banner and message on the local screen, the
 * beep, the pause, the line added to the log, and then the end of the program. That end arrives as
 * a thrown ProgramEnded, which the helpers report and trap catch and hand back for inspection.
 * Other tests send different exceptions through reportCurrentFailure to see which error number
 * each gets. The rest check drawBanner cell by cell and the packing of colours into attribute
 * bytes. Screen, clock, keyboard and files are the fixture's fakes, so times and contents are
 * exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace wb::test {
namespace {

// Turns the exception that ends the program into a return value, and fails the test if a report
// comes back normally.
class FatalErrorTest : public ScreenTest {
protected:
    // Runs the report and returns how the program ended.
    ProgramEnded report(int number, int location) {
        try {
            reportFatalError(screen, number, location);
        } catch (const ProgramEnded& ended) {
            return ended;
        }
        ADD_FAILURE() << "reportFatalError returned";
        return {};
    }
    // Runs a module trap on whatever body throws.
    template <class Body>
    ProgramEnded trap(int location, Body body) {
        try {
            // Two try blocks are needed: an exception thrown inside a handler is not caught by the
            // other handlers of the same try, so ProgramEnded has to be caught one level further
            // out. The report is called inside catch (...) because it gets no exception as an
            // argument and depends on the one being handled.
            try {
                body();
            } catch (...) {
                reportCurrentFailure(screen, location);
            }
        } catch (const ProgramEnded& ended) {
            return ended;
        }
        ADD_FAILURE() << "the trap did not end the program";
        return {};
    }
    std::string log() const { return fake.readFile("PORVAN.ERR"); }
};

TEST_F(FatalErrorTest, MissingDropFileReport) {
    drawStatusLine(screen);
    // This stray character lies inside the text window, so its absence afterwards shows that the
    // window was cleared.
    fake.console.putCell(5, 5, 'x', 0x07);
    const ProgramEnded ended = report(53, 30);
    EXPECT_EQ(ended.reason, "reportFatalError");
    EXPECT_EQ(ended.exitCode, 0);

    const LocalConsole& console = fake.console;
    EXPECT_EQ(console.cellAt(5, 5).ch, ' ');
    // Only the text window is cleared: the status rows stay as they were.
    EXPECT_EQ(consoleText(console, 25, 60, 9), "HOME=Help");
    EXPECT_EQ(console.cellAt(24, 40).attr, 0x70);
    EXPECT_EQ(fake.speaker.beeps, 1);
    // The limits start outside the page, so the first banner cell replaces them. With no banner at
    // all the lower limits would still pass, which is why the cell count is checked as well.
    int bannerCells = 0, minCol = 99, maxCol = 0, minRow = 99, maxRow = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const Cell cell = console.cellAt(row, col);
            if (cell.ch != '#') continue;
            ++bannerCells;
            // 207 is blinking bright white on red: 15 for the colour, 4 * 16 for the background
            // and 128 for blink.
            EXPECT_EQ(cell.attr, 207);
            minRow = std::min(minRow, row), maxRow = std::max(maxRow, row);
            minCol = std::min(minCol, col), maxCol = std::max(maxCol, col);
        }
    }
    EXPECT_GT(bannerCells, 100);
    EXPECT_GE(minRow, 8);
    EXPECT_LE(maxRow, 15);
    EXPECT_GE(minCol, 20);
    EXPECT_LE(maxCol, 67);
    // "E" has its upright on the left of its first cell block, "!" sits in
    // the sixth block.
    EXPECT_EQ(console.cellAt(9, 21).ch, '#');
    EXPECT_GE(maxCol, 60);

    EXPECT_EQ(consoleText(console, 20, 20, 31), "File not found  Aborting.......");
    // The 14 letters of the message fill columns 20 to 33 in blinking bright red, 0x80 + 0x0C.
    // From column 34 on, the blanks and "Aborting" are steady bright white.
    EXPECT_EQ(console.cellAt(20, 20).attr, 0x8C);
    EXPECT_EQ(console.cellAt(20, 33).attr, 0x8C);
    EXPECT_EQ(console.cellAt(20, 34).attr, 0x0F);
    EXPECT_EQ(console.cursorRow(), 21);
    EXPECT_EQ(console.cursorCol(), 1);

    // Logged after the two-second pause.
    EXPECT_EQ(fake.clock.waitedMs(), 2000);
    // The fake clock reads 12:00:00 at the start, so two seconds in the stamp prove that the line
    // is written after the pause.
    EXPECT_EQ(log(), "Porvane: ERROR #  53  in Line 30  ON 12-23-2026 AT 12:00:02\r\n");
    // Nothing goes to the caller and no other file is written.
    EXPECT_EQ(link.sent(), "");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(fake.dir())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(FatalErrorTest, TextsAndLogLinesForOtherNumbers) {
    struct Case {
        int number, location;
        const char* text;
        const char* logPart;
    };
    const Case cases[] = {
        {99, 20, "Undefined error", "ERROR #  99  in Line 20  ON"},
        {62, -5, "Input Past End", "ERROR #  62  in Line-5  ON"},
        {-1, 0, "Undefined error", "ERROR # -1  in Line 0  ON"},
        {5, 10, "Illegal Function Call", "ERROR #  5  in Line 10  ON"},
        {76, 32767, "Path not found", "ERROR #  76  in Line 32767  ON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Reports append to the log, so without this a search could match a line from an earlier
        // case. Removing a file that does not exist is no error.
        std::filesystem::remove(fake.path("PORVAN.ERR"));
        report(c.number, c.location);
        // Reading two cells more than the text catches letters left over from a longer message of
        // the case before.
        EXPECT_EQ(consoleText(fake.console, 20, 20, static_cast<int>(std::strlen(c.text)) + 2),
                  std::string(c.text) + "  ");
        EXPECT_NE(log().find(c.logPart), std::string::npos) << log();
    }
}

TEST_F(FatalErrorTest, ShownWithTheLocalDisplayOffToo) {
    caller.localDisplay = false;
    report(53, 30);
    EXPECT_EQ(consoleText(fake.console, 20, 20, 14), "File not found");
}

TEST_F(FatalErrorTest, LocalKeyCutsThePauseShort) {
    // A key after half a second ends the pause there, so the stamp still shows second 00.
    fake.keyboard.pressAfter(500, "x");
    report(53, 30);
    EXPECT_EQ(fake.clock.waitedMs(), 500);
    EXPECT_NE(log().find(" AT 12:00:00\r\n"), std::string::npos);
}

TEST_F(FatalErrorTest, LinesAccumulate) {
    fake.writeFile("PORVAN.ERR", "earlier line\r\n");
    report(53, 30);
    report(57, 515);
    const std::string text = log();
    EXPECT_EQ(text.rfind("earlier line\r\nPorvane: ERROR #  53  in Line 30  ON", 0), 0u);
    // Each report waits two seconds on the same clock, so the second line is stamped 12:00:04.
    EXPECT_NE(text.find("\r\nPorvane: ERROR #  57  in Line 515  ON 12-23-2026 AT 12:00:04\r\n"),
              std::string::npos);
}

TEST_F(FatalErrorTest, EndsEvenWhenTheLogCannotBeWritten) {
    // The hook gives an error number for any path containing PORVAN and 0 for the rest, so only
    // the log fails. The report must still reach its end.
    fake.files->setFaultHook([](FileOp, const std::string& path) {
        return path.find("PORVAN") != std::string::npos ? EACCES : 0;
    });
    const ProgramEnded ended = report(53, 30);
    EXPECT_EQ(ended.reason, "reportFatalError");
    fake.files->setFaultHook(nullptr);
    EXPECT_FALSE(fake.fileExists("PORVAN.ERR"));
}

TEST_F(FatalErrorTest, TrapsClassifyFailures) {
    struct Case {
        const char* name;
        void (*fail)();
        const char* logPart;
    };
    // The failures are lambdas without captures, so they fit a plain function pointer.
    // overflow_error and system_error both derive from std::runtime_error, so the trap must go by
    // the derived type to get 6 and 61. The blanks in the expected parts keep 5 from matching 53
    // and 45 from matching 450.
    const Case cases[] = {
        {"run-time error keeps its own location", [] { throw RunTimeError(53, 45); },
         "#  53  in Line 45 "},
        {"run-time error without one takes the trap's", [] { throw RunTimeError(62); },
         "#  62  in Line 600 "},
        {"no memory", [] { throw std::bad_alloc(); }, "#  7  in Line 600 "},
        {"string too long", [] { throw std::length_error("x"); }, "#  14  in Line 600 "},
        {"index out of range", [] { throw std::out_of_range("x"); }, "#  9  in Line 600 "},
        {"argument out of range", [] { throw std::invalid_argument("x"); }, "#  5  in Line 600 "},
        {"overflow", [] { throw std::overflow_error("x"); }, "#  6  in Line 600 "},
        {"full disk", [] { throw std::system_error(ENOSPC, std::generic_category()); },
         "#  61  in Line 600 "},
        {"anything else", [] { throw 42; }, "#  51  in Line 600 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(fake.path("PORVAN.ERR"));
        const ProgramEnded ended = trap(600, c.fail);
        EXPECT_EQ(ended.reason, "reportFatalError");
        EXPECT_NE(log().find(c.logPart), std::string::npos) << log();
    }
    // The screen still shows the last case: 51, given to a thrown int, has no text of its own.
    EXPECT_EQ(consoleText(fake.console, 20, 20, 15), "Undefined error");
}

// endProgram throws ProgramEnded, which also lands in the trap's catch (...). The trap must pass
// it on, or an ordinary end of the program would be logged as error 51.
TEST_F(FatalErrorTest, TrapPassesTheEndOfTheProgramThrough) {
    const ProgramEnded ended = trap(600, [] { endProgram("endCall"); });
    EXPECT_EQ(ended.reason, "endCall");
    EXPECT_FALSE(fake.fileExists("PORVAN.ERR"));
}

TEST_F(FatalErrorTest, FailureInsideOutputGoesToTheReport) {
    // The error carries no location, so the line in the log comes from the trap inside printAt,
    // and the test leaves its number open.
    link.failure = [] { throw RunTimeError(57); };
    try {
        printAt(screen, "x", {.foreground = 7}, {.row = 1, .col = 1});
        ADD_FAILURE() << "printAt returned";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.reason, "reportFatalError");
    }
    EXPECT_NE(log().find("#  57  in Line"), std::string::npos);
}

TEST_F(FatalErrorTest, BannerBitOrderAndFill) {
    // "L": its upright is the leftmost column of the glyph, its foot the
    // bottom row; the lowest glyph row is blank.
    drawBanner(screen, "L", "", 3, 10, 0x1F);
    const LocalConsole& console = fake.console;
    // An empty fill text draws with character 219, the solid block. Row 3 and column 10 are the
    // top left corner of the first 8 by 8 glyph.
    EXPECT_EQ(console.cellAt(3, 10).ch, 219);
    EXPECT_EQ(console.cellAt(3, 10).attr, 0x1F);
    EXPECT_EQ(console.cellAt(3, 17).ch, ' ');
    // With the bit order reversed, column 11 would trade places with column 16 and the upright
    // would stand on the right.
    for (int row = 3; row <= 9; ++row) EXPECT_EQ(console.cellAt(row, 11).ch, 219) << row;
    for (int col = 10; col <= 17; ++col) EXPECT_EQ(console.cellAt(10, col).ch, ' ') << col;
    EXPECT_EQ(console.cellAt(9, 16).ch, 219);

    // Cells whose bit is clear are not touched; an empty text draws nothing.
    fake.console.putCell(4, 17, 'k', 0x07);
    drawBanner(screen, "L", "*", 3, 10, 0x1F);
    EXPECT_EQ(console.cellAt(4, 17).ch, 'k');
    EXPECT_EQ(console.cellAt(4, 11).ch, '*');
    const auto before = console.cells();
    drawBanner(screen, "", "*", 1, 1, 0x1F);
    EXPECT_TRUE(sameCells(console.cells(), before));
}

TEST_F(FatalErrorTest, BannerOffThePageIsCut) {
    // The letters would need 160 columns, but only columns 75 to 80 of rows 22 to 25 are on the
    // page. Blank rows above show that nothing wraps round to the top.
    drawBanner(screen, std::string(20, 'W'), "#", 22, 75, 0x4F);
    for (int row = 1; row <= 21; ++row) {
        EXPECT_EQ(consoleRow(fake.console, row), std::string(80, ' ')) << row;
    }
    EXPECT_EQ(fake.console.cellAt(22, 75).ch, '#');
}

TEST(PackAttributeTest, PacksAndUnpacksThePcCellFormat) {
    struct Case {
        int fg, bg, attr;
    };
    // Blink travels as 16 added to the foreground but sits in the top bit of the attribute. Colour
    // 28 on 0 is 12 plus 16, so it packs to 0x0C + 0x80 = 0x8C, and unpacking gives 28 back.
    const Case cases[] = {{31, 4, 207}, {15, 0, 0x0F}, {28, 0, 0x8C}, {0, 7, 0x70}, {14, 1, 0x1E}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(packAttribute(c.fg, c.bg), c.attr);
        const CellColors back = unpackAttribute(c.attr);
        EXPECT_EQ(back.foreground, c.fg);
        EXPECT_EQ(back.background, c.bg);
    }
}

}  // namespace
}  // namespace wb::test

// The sysop's terminal while the door runs: the console is drawn once per
// flush of the caller's output and before each wait, never piece by piece,
// and every drawing shows the console cell for cell.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "door/door.h"
#include "door/remote_caller.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using test::FakeLink;
using test::FakePlatform;

// Counts the drawings and keeps the last one.
class CountingTerminal : public ConsoleRenderer {
public:
    void present(const std::array<Cell, kScreenRows * kScreenCols>& cells, int cursorRow,
                 int cursorCol, bool) override {
        ++draws;
        last = cells;
        row = cursorRow;
        col = cursorCol;
    }
    void bell() override { ++bells; }
    void suspend() override {}
    void resume() override {}

    int draws = 0;
    int bells = 0;
    std::array<Cell, kScreenRows * kScreenCols> last{};
    int row = 0, col = 0;
};

// The last drawing is the console model, cells and cursor.
::testing::AssertionResult drawnAsModel(const CountingTerminal& terminal,
                                        const LocalConsole& console) {
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
            const Cell want = console.cellAt(r, c);
            const Cell got = terminal.last[(r - 1) * kScreenCols + (c - 1)];
            if (want.ch != got.ch || want.attr != got.attr) {
                return ::testing::AssertionFailure() << "cell " << r << "," << c << " differs";
            }
        }
    }
    if (terminal.row != console.cursorRow() || terminal.col != console.cursorCol()) {
        return ::testing::AssertionFailure() << "cursor differs";
    }
    return ::testing::AssertionSuccess();
}

class ConsoleDrawingTest : public test::RemoteCallerTest {
protected:
    void SetUp() override {
        startRemoteCaller();
        door.caller.ansiEnabled = true;
        fake.console.setRenderer(&terminal);
        door.link.serialFlush();
        link.clearSent();
    }
    void TearDown() override { fake.console.setRenderer(nullptr); }

    // A full page in colour, every row through printAt, as the list view
    // writes one.
    void writePage(const std::string& word) {
        for (int r = 1; r <= 23; ++r) {
            printAt(door.screen, word + " " + std::to_string(r) + " with a ^red^ *@word@",
                    {.foreground = 14, .background = 1, .colorCodes = true}, {.row = r, .col = 3});
        }
    }

    CountingTerminal terminal;
};

TEST_F(ConsoleDrawingTest, APageIsDrawnOnceAtTheFlushOfTheCallersOutput) {
    const int before = terminal.draws;
    writePage("Line");
    // Written to the model and gathered for the caller; nothing drawn yet.
    EXPECT_EQ(terminal.draws, before);
    EXPECT_NE(test::consoleRow(fake.console, 23).find("Line 23 with a red word"),
              std::string::npos);

    door.link.serialFlush();
    EXPECT_EQ(terminal.draws, before + 1);
    EXPECT_TRUE(drawnAsModel(terminal, fake.console));
    EXPECT_EQ(link.flushedSize(), link.sent().size());

    // Nothing new: neither a flush nor a wait draws again.
    door.link.serialFlush();
    fake.clock.sleepMs(100);
    EXPECT_EQ(terminal.draws, before + 1);
}

TEST_F(ConsoleDrawingTest, EveryKindOfWaitDrawsWhatIsPendingFirst) {
    std::array<InputSource*, 1> keyboard = {&fake.keyboard};
    const struct {
        const char* name;
        std::function<void()> wait;
    } waits[] = {
        {"a plain wait", [&] { fake.clock.sleepMs(500); }},
        {"a wait for the sysop's keys", [&] { fake.clock.waitForInput(500, keyboard); }},
        {"a look for a key", [&] { ASSERT_FALSE(pollKey(door).ended); }},
    };
    for (const auto& w : waits) {
        writePage(w.name);
        const int before = terminal.draws;
        w.wait();
        EXPECT_EQ(terminal.draws, before + 1) << w.name;
        EXPECT_TRUE(drawnAsModel(terminal, fake.console)) << w.name;
    }
}

TEST_F(ConsoleDrawingTest, ABellShowsWhatItRingsAbout) {
    printAt(door.screen, std::string_view("Look here"), {.foreground = 12}, {.row = 5, .col = 1});
    const int before = terminal.draws;
    fake.console.bell();
    EXPECT_EQ(terminal.bells, 1);
    EXPECT_EQ(terminal.draws, before + 1);
    EXPECT_TRUE(drawnAsModel(terminal, fake.console));
}

TEST(ConsoleDrawingEnd, TheEndOfTheRunDrawsTheRestAndTheConsoleDrawsAtOnceAgain) {
    FakePlatform fake;
    FakeLink link{fake.clock};
    CountingTerminal terminal;
    fake.console.setRenderer(&terminal);
    int before = 0;
    {
        Door door{fake.platform(), link};
        door.caller.localMode = true;
        door.caller.localDisplay = true;
        before = terminal.draws;
        printAt(door.screen, std::string_view("Goodbye"), {.foreground = 15},
                {.row = 10, .col = 1});
        EXPECT_EQ(terminal.draws, before);
    }
    EXPECT_EQ(terminal.draws, before + 1);
    EXPECT_TRUE(drawnAsModel(terminal, fake.console));
    // Without a door nothing holds the drawing, and no wait calls into the
    // door that has gone.
    fake.console.print("!");
    EXPECT_EQ(terminal.draws, before + 2);
    fake.clock.sleepMs(10);
    EXPECT_EQ(terminal.draws, before + 2);
    fake.console.setRenderer(nullptr);
}

}  // namespace
}  // namespace wb

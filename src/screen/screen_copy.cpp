/*
 * Saves the local text page as one word per cell and replays it as ordinary output. The replay
 * clears the screen and prints stretches of equal colour in reading order through printAt, relying
 * on the shared cursor to carry on where the last one ended. Only rows 1 to 23 are replayed; the
 * status rows are left to the clear.
 */
#include <string>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

void saveScreen(Screen& screen, ScreenBuffer& buffer) {
    trapped(screen, location::SaveScreen, [&] {
        const auto& cells = screen.platform.console.cells();
        for (size_t i = 0; i < buffer.size(); ++i) {
            // For example, 'A' with attribute 0x1F is stored as 0x1F41.
            buffer[i] = static_cast<uint16_t>(cells[i].ch | (cells[i].attr << 8));
        }
    });
}

namespace {

struct RunColors {
    int foreground = 0;
    int background = 0;
    int blink = 0;
    bool operator==(const RunColors&) const = default;
};

RunColors colorsOfCell(uint16_t cell) {
    const CellColors colors = unpackAttribute(cell >> 8);
    RunColors run{colors.foreground, colors.background, 0};
    // Foreground 30 becomes 14 with blink set.
    if (run.foreground > 15) {
        run.foreground -= 16;
        run.blink = 1;
    }
    return run;
}

void printRun(Screen& screen, const std::string& run, const RunColors& colors, int lineAdvance) {
    std::string text = run;
    printAt(screen, text,
            {.foreground = colors.foreground,
             .background = colors.background,
             .blink = colors.blink != 0},
            {.lineAdvance = lineAdvance != 0});
}

}  // namespace

void restoreScreen(Screen& screen, const ScreenBuffer& buffer) {
    trapped(screen, location::RestoreScreen, [&] {
        clearScreen(screen, 0);
        RunColors previous = colorsOfCell(buffer[0]);
        std::string run;
        constexpr int kReplayedRows = 23;
        for (int row = 1; row <= kReplayedRows; ++row) {
            for (int col = 1; col <= kScreenCols; ++col) {
                const uint16_t cell =
                    buffer[static_cast<size_t>((row - 1) * kScreenCols + col - 1)];
                const char ch = static_cast<char>(cell & 0xFF);
                const RunColors colors = colorsOfCell(cell);
                if (colors == previous) {
                    run += ch;
                } else {
                    // The first cell of a new colour is printed alone and the rest of its stretch
                    // is collected: xxYYY goes out as xx, Y, YY.
                    printRun(screen, run, previous, 0);
                    printRun(screen, std::string(1, ch), colors, 0);
                    run.clear();
                }
                previous = colors;
                if (col == kScreenCols) {
                    // Done even when run is empty, for the sake of the line advance. Row 23 gets
                    // none, as that would scroll the page.
                    printRun(screen, run, colors, row < kReplayedRows ? 1 : 0);
                    run.clear();
                }
            }
        }
    });
}

}  // namespace wb

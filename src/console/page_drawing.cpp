#include <algorithm>
#include <array>

#include "console/console.h"
#include "console/cp437_internal.h"

namespace wb {
namespace {

// PC colour numbers (blue before red) to ANSI colour numbers (red first).
constexpr std::array<short, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Colour pair of an 8-colour terminal, which often has exactly 64 pairs:
// pair 0 (fixed as white on black) is grey on black, the most common cell,
// and black on black takes its place in the table.
short pairOf8(int fg, int bg) {
    if (bg == 0 && fg == 7) return 0;
    if (bg == 0 && fg == 0) return 7;
    return static_cast<short>(bg * 8 + fg);
}

bool sameCell(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

}  // namespace

std::vector<ColorPair> colorPairs(ColorMode mode) {
    std::vector<ColorPair> pairs;
    if (mode == ColorMode::Bright16) {
        for (short bg = 0; bg < 8; ++bg) {
            for (short fg = 0; fg < 16; ++fg) {
                const short bright = fg >= 8 ? 8 : 0;
                pairs.push_back({static_cast<short>(1 + bg * 16 + fg),
                                 static_cast<short>(kPcToAnsi[fg & 7] + bright), kPcToAnsi[bg]});
            }
        }
    } else if (mode == ColorMode::Bold8) {
        for (short bg = 0; bg < 8; ++bg) {
            for (short fg = 0; fg < 8; ++fg) {
                const short pair = pairOf8(fg, bg);
                if (pair != 0) pairs.push_back({pair, kPcToAnsi[fg], kPcToAnsi[bg]});
            }
        }
    }
    return pairs;
}

// The character in Unicode (or '?' where the terminal has no Unicode) and
// the colours as a pair or, without enough colours, bold and reverse.
CellLook lookOf(Cell cell, ColorMode mode, bool unicode) {
    const int fg = cell.attr & 15;
    const int bg = (cell.attr >> 4) & 7;
    CellLook look{cp437::toUnicode(cell.ch), 0, (cell.attr & 0x80) != 0, false, false};
    if (!unicode && look.ch >= 128) look.ch = U'?';
    switch (mode) {
        case ColorMode::Bright16:
            look.pair = static_cast<short>(1 + bg * 16 + fg);
            break;
        case ColorMode::Bold8:
            look.pair = pairOf8(fg & 7, bg);
            look.bold = fg >= 8;
            break;
        case ColorMode::None:
            look.bold = fg >= 8;
            look.reverse = bg != 0;
            break;
    }
    return look;
}

std::vector<ChangedRun> changedRuns(const CellPage& cells, const CellPage* drawn, int rows,
                                    int cols) {
    std::vector<ChangedRun> runs;
    rows = std::min(rows, kScreenRows);
    cols = std::min(cols, kScreenCols);
    for (int r = 0; r < rows; ++r) {
        const Cell* line = &cells[static_cast<size_t>(r) * kScreenCols];
        const Cell* was = drawn != nullptr ? &(*drawn)[static_cast<size_t>(r) * kScreenCols] : nullptr;
        const auto unchanged = [&](int c) { return was != nullptr && sameCell(line[c], was[c]); };
        int c = 0;
        while (c < cols) {
            if (unchanged(c)) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < cols && !unchanged(c)) ++c;
            runs.push_back({r, start, c - start});
        }
    }
    return runs;
}

}  // namespace wb

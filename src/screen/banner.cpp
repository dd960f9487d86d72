/*
 * Draws text as large letters on the local console, one character cell for each set bit of an 8 x
 * 8 glyph. The drawing goes row by row across the whole text, clips at the page edges and leaves
 * the cursor on the last cell drawn.
 */
#include <string_view>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

void drawBannerCells(LocalConsole& console, std::string_view text, std::string_view fill, int row,
                     int col, int attribute) {
    if (text.empty()) return;
    const unsigned char brush = fill.empty() ? 219 : static_cast<unsigned char>(fill[0]);
    const auto attr = static_cast<unsigned char>(attribute);
    // Page rows start at 1, so 0 still means that no cell was drawn and the cursor stays put.
    int lastRow = 0, lastCol = 0;
    for (int r = 0; r < 8; ++r) {
        for (size_t i = 0; i < text.size(); ++i) {
            const uint8_t bits = bannerGlyphRow(static_cast<unsigned char>(text[i]), r);
            for (int b = 0; b < 8; ++b) {
                if ((bits & (0x80 >> b)) == 0) continue;
                const long long y = row + r;
                // Each letter is 8 columns wide: from column 1 the second starts at 9 and the
                // tenth ends at 80.
                const long long x = col + 8LL * static_cast<long long>(i) + b;
                // Cells off the page are skipped; the rest of the text still shows.
                if (y < 1 || y > kScreenRows || x < 1 || x > kScreenCols) continue;
                console.putCell(static_cast<int>(y), static_cast<int>(x), brush, attr);
                lastRow = static_cast<int>(y);
                lastCol = static_cast<int>(x);
            }
        }
    }
    if (lastRow != 0) console.locate(lastRow, lastCol);
}

void drawBanner(Screen& screen, std::string_view text, std::string_view fill, int row, int col,
                int attribute) {
    trapped(screen, location::Banner,
            [&] { drawBannerCells(screen.platform.console, text, fill, row, col, attribute); });
}

}  // namespace wb

// Helpers shared by the output routines of this folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace wb {

constexpr char kEsc = '\x1b';
constexpr std::string_view kResetSequence = "\x1b[0m";

// The 10-character colour sequence of (foreground, background).
std::string colorSequence(Screen& screen, int foreground, int background);
// The blinking form: the third character made "5" for a dark foreground,
// or the sequence twice with the second copy's third character "5".
std::string blinkingColorSequence(Screen& screen, int foreground, int background);
// colorSequence or blinkingColorSequence as blink asks.
std::string colorSequenceFor(Screen& screen, int foreground, int background, int blink);

// Numbers as the status rows print them.
std::string trimmedNumber(long long n);
// Sign position (blank when not negative), the digits, one blank.
std::string plainNumber(long long n);
// Right-aligned in a field of width characters, with a comma between
// thousands when commas is set ("#,###", "##,###").
std::string patternNumber(long long n, int width, bool commas);

// One row of the 8 x 8 banner glyph of code (0..127), leftmost cell in the
// most significant bit; 0 for codes above 127.
uint8_t bannerGlyphRow(unsigned char code, int row);

// drawBanner without the error trap, for the error report itself.
void drawBannerCells(LocalConsole& console, std::string_view text, std::string_view fill, int row,
                     int col, int attribute);

// Runs body inside this folder's error trap: a run-time failure goes to the
// fatal error report with the step's location number.
template <class Body>
void trapped(Screen& screen, int location, Body&& body) {
    try {
        body();
    } catch (...) {
        reportCurrentFailure(screen, location);
    }
}

}  // namespace wb

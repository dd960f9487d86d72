/*
 * Turns PC colour numbers into ANSI sequences, and packs a colour pair into one attribute number
 * and back. A foreground part ends in a semicolon and a background part in "m", so only the two
 * joined make a complete sequence. Blinking is patched into the joined text, which relies on every
 * foreground part having its one-digit first parameter at index 2.
 */
#include <array>
#include <string>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

namespace {

// Foreground parts in PC colour order; 15 also stands for every value
// outside 0..15.
constexpr std::array<std::string_view, 16> kForegroundParts = {
    "\x1b[0;30;", "\x1b[0;34;", "\x1b[0;32;", "\x1b[0;36;", "\x1b[0;31;", "\x1b[0;35;",
    "\x1b[0;33;", "\x1b[0;37;", "\x1b[1;30;", "\x1b[1;34;", "\x1b[1;32;", "\x1b[1;36;",
    "\x1b[1;31;", "\x1b[1;35;", "\x1b[1;33;", "\x1b[1;37;",
};

// Background parts 0..7; 0 also stands for every value outside 1..7.
constexpr std::array<std::string_view, 8> kBackgroundParts = {
    "40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m",
};

}  // namespace

AnsiColor ansiColorSequence(Screen& screen, int foreground, int background) {
    // A caller without graphics gets bright white on black, whatever was asked for.
    if (!screen.caller.graphicsPreferred) {
        return {std::string(kForegroundParts[15]), std::string(kBackgroundParts[0])};
    }
    const bool fgKnown = foreground >= 0 && foreground <= 15;
    const bool bgKnown = background >= 1 && background <= 7;
    return {std::string(kForegroundParts[fgKnown ? foreground : 15]),
            std::string(kBackgroundParts[bgKnown ? background : 0])};
}

std::string colorSequence(Screen& screen, int foreground, int background) {
    AnsiColor parts = ansiColorSequence(screen, foreground, background);
    return parts.foreground + parts.background;
}

std::string blinkingColorSequence(Screen& screen, int foreground, int background) {
    const std::string once = colorSequence(screen, foreground, background);
    std::string result;
    if (foreground <= 7) {
        result = once;
        // Blue on black becomes ESC[5;34;40m. The 5 replaces the resetting 0, so bold already on
        // stays on; renderColorCodes sends a reset before a span for this reason.
        result[2] = '5';
    } else {
        // The first copy sets the bright colour, the second adds blinking
        // without resetting it.
        result = once + once;
        result[once.size() + 2] = '5';
    }
    return result;
}

std::string colorSequenceFor(Screen& screen, int foreground, int background, int blink) {
    return blink != 0 ? blinkingColorSequence(screen, foreground, background)
                      : colorSequence(screen, foreground, background);
}

// Foreground 16..31 means blinking, kept in bit 7: 30 on 1 packs to 16 + 128 + 14 = 158 and
// unpacks to the same pair. Background must be 0..7, or it spills into the blink bit.
int packAttribute(int foreground, int background) {
    return background * 16 + ((foreground & 16) != 0 ? 128 : 0) + (foreground & 15);
}

CellColors unpackAttribute(int attribute) {
    return {(attribute & 15) + ((attribute & 128) != 0 ? 16 : 0), (attribute >> 4) & 7};
}

}  // namespace wb

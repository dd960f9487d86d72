// A Screen on the fake platform and a recording link, and the caller's
// terminal drawn by libvterm, for the output tests.
#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "screen/screen.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb::test {

// The colour sequence of (fg, bg) spelled out for expectations.
inline std::string sgr(std::string_view fgPart, std::string_view bgPart) {
    return "\x1b[" + std::string(fgPart) + ";" + std::string(bgPart) + "m";
}
inline const std::string kReset = "\x1b[0m";
inline std::string cup(int row, int col) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f";
}

// The recording link, counting the sends; failure, when set, runs after
// each send (a link that fails while it sends).
class CountingLink : public FakeLink {
public:
    using FakeLink::FakeLink;
    void serialSendString(std::string_view text) override {
        FakeLink::serialSendString(text);
        ++sends;
        if (failure) failure();
    }
    int sends = 0;
    std::function<void()> failure;
};

// An ANSI caller on an open link with the local display on.
class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() {
        caller.localMode = false;
        caller.localDisplay = true;
        caller.ansiEnabled = true;
        caller.graphicsPreferred = true;
        link.serialOpen({.port = 1});
    }

    FakePlatform fake;
    CountingLink link{fake.clock};
    CallerRecord caller;
    ScreenState state;
    Screen screen{fake.platform(), link, caller, state};
    const int& sends = link.sends;
};

// One cell of the caller's terminal in PC colour numbers.
struct TermCell {
    char32_t ch;
    int fg;  // 0..15, bright when bold
    int bg;  // 0..7
    bool blink;
};

// The caller's terminal: an 80 x 25 libvterm screen fed with what was sent.
class CallerTerminal {
public:
    CallerTerminal() : vt_(vterm_new(25, 80)) {
        vterm_set_utf8(vt_, 0);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~CallerTerminal() { vterm_free(vt_); }
    CallerTerminal(const CallerTerminal&) = delete;
    CallerTerminal& operator=(const CallerTerminal&) = delete;

    void feed(std::string_view bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }

    TermCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        return {c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]),
                pcColor(c.fg, 7) + (c.attrs.bold && pcColor(c.fg, 7) < 8 ? 8 : 0), pcColor(c.bg, 0),
                c.attrs.blink != 0};
    }

    std::string text(int row, int col, int length) const {
        std::string out;
        for (int i = 0; i < length; ++i) out += static_cast<char>(cell(row, col + i).ch);
        return out;
    }

    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    // ANSI palette order to PC colour numbers.
    static int pcColor(const VTermColor& color, int fallback) {
        static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if (!VTERM_COLOR_IS_INDEXED(&color) || VTERM_COLOR_IS_DEFAULT_FG(&color) ||
            VTERM_COLOR_IS_DEFAULT_BG(&color)) {
            return fallback;
        }
        const int idx = color.indexed.idx;
        return idx < 8 ? kAnsiToPc[idx] : kAnsiToPc[idx - 8] + 8;
    }

    VTerm* vt_;
    VTermScreen* screen_;
};

// The row of the console model from col, length characters.
inline std::string consoleText(const LocalConsole& console, int row, int col, int length) {
    return consoleRow(console, row)
        .substr(static_cast<size_t>(col - 1), static_cast<size_t>(length));
}

// Whether two pictures of the console page hold the same cells.
inline bool sameCells(const std::array<Cell, kScreenRows * kScreenCols>& a,
                      const std::array<Cell, kScreenRows * kScreenCols>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
    }
    return true;
}

}  // namespace wb::test

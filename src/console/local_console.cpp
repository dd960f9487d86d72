#include <algorithm>
#include <array>
#include <string>

#include "console/console.h"

namespace wb {
namespace {

constexpr unsigned char kEsc = 27;
// Longest parameter text of a console-device sequence worth keeping; a
// longer one is garbage and is swallowed up to its final byte.
constexpr size_t kMaxAnsiParams = 32;
// ANSI colour order (black red green yellow blue magenta cyan white) to the
// PC's colour numbers.
constexpr std::array<unsigned char, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Parameters of a control sequence; an empty field is -1 (missing). Held
// in place: a text of kMaxAnsiParams characters has at most one more field
// than it has characters.
struct Params {
    std::array<int, kMaxAnsiParams + 1> values{};
    size_t count = 0;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    int operator[](size_t i) const { return values[i]; }
    const int* begin() const { return values.data(); }
    const int* end() const { return values.data() + count; }
};

Params parseParams(std::string_view text) {
    Params params;
    int value = -1;
    for (char c : text) {
        if (c == ';') {
            params.values[params.count++] = value;
            value = -1;
        } else {
            value = std::min(9999, std::max(value, 0) * 10 + (c - '0'));
        }
    }
    if (!text.empty()) params.values[params.count++] = value;
    return params;
}

int paramOr(const Params& params, size_t index, int fallback) {
    return index < params.size() && params[index] > 0 ? params[index] : fallback;
}

using esc::Action;
using esc::State;

// The console device's reader. After ESC: "[" opens a control sequence, a
// new ESC starts over, intermediates wait for the final byte, a control code
// ends the sequence and counts as text, and any other final byte drops the
// sequence this device does not know. Inside a control sequence: digits and
// ";" are its parameters; private markers, sub-parameters and intermediates
// make it one that is not ours; a byte that cannot stand in a sequence ends
// it unfinished, and that byte counts as text.
constexpr esc::Transition kDeviceTable[] = {
    {State::Ground, kEsc, kEsc, Action::Begin, State::Escape},
    {State::Ground, 0x00, 0xFF, Action::Print, State::Ground},

    {State::Escape, '[', '[', Action::Ignore, State::Csi},
    {State::Escape, kEsc, kEsc, Action::Ignore, State::Escape},
    {State::Escape, 0x20, 0x2F, Action::Ignore, State::Escape},
    {State::Escape, 0x00, 0x1F, Action::Ignore, State::Ground, true},
    {State::Escape, 0x00, 0xFF, Action::Ignore, State::Ground},

    {State::Csi, '0', '9', Action::Collect, State::Csi},
    {State::Csi, ';', ';', Action::Collect, State::Csi},
    {State::Csi, 0x20, 0x3F, Action::Spoil, State::Csi},
    {State::Csi, 0x40, 0x7E, Action::Dispatch, State::Ground},
    {State::Csi, kEsc, kEsc, Action::Ignore, State::Escape},
    {State::Csi, 0x00, 0xFF, Action::Ignore, State::Ground, true},
};
static_assert(esc::coversEveryByte(kDeviceTable));

}  // namespace

LocalConsole::LocalConsole() : device_(kDeviceTable, kMaxAnsiParams) {}

void LocalConsole::setRenderer(ConsoleRenderer* renderer) {
    renderer_ = renderer;
    present();
}

void LocalConsole::present() {
    if (renderer_ == nullptr) return;
    if (held_) {
        changed_ = true;
        return;
    }
    renderer_->present(cells_, row_, col_, cursorVisible_);
}

void LocalConsole::locate(int row, int col) {
    row_ = std::clamp(row, 1, kScreenRows);
    col_ = std::clamp(col, 1, kScreenCols);
    wrapPending_ = false;
    present();
}

void LocalConsole::showCursor(bool visible) {
    cursorVisible_ = visible;
    present();
}

void LocalConsole::color(int fg, int bg) {
    // Bit 4 of the foreground (16..31) is the blink bit of the attribute.
    attr_ = static_cast<unsigned char>(((fg & 16) != 0 ? 0x80 : 0) | ((bg & 7) << 4) | (fg & 15));
}

void LocalConsole::print(std::string_view text) {
    for (char c : text) putChar(static_cast<unsigned char>(c), attr_);
    present();
}

void LocalConsole::clearWindow() {
    for (int r = winTop_; r <= winBottom_; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) at(r, c) = Cell{' ', attr_};
    }
    row_ = winTop_;
    col_ = 1;
    wrapPending_ = false;
    present();
}

void LocalConsole::setWindow(int top, int bottom) {
    winTop_ = std::clamp(top, 1, kScreenRows);
    winBottom_ = std::clamp(bottom, winTop_, kScreenRows);
    row_ = winTop_;
    col_ = 1;
    wrapPending_ = false;
    present();
}

void LocalConsole::putCell(int row, int col, unsigned char ch, unsigned char attr) {
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
    at(row, col) = Cell{ch, attr};
    present();
}

Cell LocalConsole::cellAt(int row, int col) const {
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return Cell{};
    return cells_[(row - 1) * kScreenCols + (col - 1)];
}

void LocalConsole::refresh() {
    if (renderer_ == nullptr || (held_ && !changed_)) return;
    changed_ = false;
    renderer_->present(cells_, row_, col_, cursorVisible_);
}

void LocalConsole::holdDrawing(bool held) {
    held_ = held;
    if (!held) refresh();
}

void LocalConsole::bell() {
    if (renderer_ == nullptr) return;
    // The sysop sees what the bell is about as it rings, also the text
    // before it in the same write.
    if (held_) {
        changed_ = true;
        refresh();
    }
    renderer_->bell();
}

void LocalConsole::scrollWindow(unsigned char attr) {
    for (int r = winTop_; r < winBottom_; ++r) {
        std::copy_n(&at(r + 1, 1), kScreenCols, &at(r, 1));
    }
    for (int c = 1; c <= kScreenCols; ++c) at(winBottom_, c) = Cell{' ', attr};
}

void LocalConsole::lineFeed(unsigned char attr) {
    if (row_ == winBottom_) {
        scrollWindow(attr);
    } else if (row_ < kScreenRows) {
        ++row_;
    }
}

void LocalConsole::putChar(unsigned char ch, unsigned char attr) {
    switch (ch) {
        case '\r':
            col_ = 1;
            wrapPending_ = false;
            return;
        case '\n':
            lineFeed(attr);
            wrapPending_ = false;
            return;
        case 7:
            bell();
            return;
        case 8:
            col_ = std::max(1, col_ - 1);
            wrapPending_ = false;
            return;
        default:
            break;
    }
    if (wrapPending_) {
        col_ = 1;
        lineFeed(attr);
        wrapPending_ = false;
    }
    at(row_, col_) = Cell{ch, attr};
    if (col_ == kScreenCols) {
        wrapPending_ = true;
    } else {
        ++col_;
    }
}

void LocalConsole::consoleWrite(std::string_view bytes) {
    if (renderer_ == nullptr && !deviceKeptUnattached_) return;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Outside a sequence every byte but ESC is text: it goes straight to
        // the page, without a look at the reader's table.
        if (b != kEsc && !device_.inSequence()) {
            putChar(b, deviceAttr_);
            continue;
        }
        device_.feed(b, [this](esc::Action action, unsigned char ch) { deviceAction(action, ch); });
    }
    present();
}

// What the device's reader found in a byte: text, or the end of a control
// sequence.
void LocalConsole::deviceAction(esc::Action action, unsigned char ch) {
    if (action == Action::Print) {
        putChar(ch, deviceAttr_);
    } else if (action == Action::Dispatch && !device_.spoilt()) {
        runCsi(ch);
    }
}

void LocalConsole::runCsi(unsigned char final) {
    const Params params = parseParams(device_.sequence());
    switch (final) {
        case 'H':
        case 'f':
            if (params.size() > 2) return;
            row_ = std::clamp(paramOr(params, 0, 1), 1, kScreenRows);
            col_ = std::clamp(paramOr(params, 1, 1), 1, kScreenCols);
            wrapPending_ = false;
            return;
        case 'J':
            if (params.size() != 1 || params[0] != 2) return;
            cells_.fill(Cell{' ', deviceAttr_});
            row_ = 1;
            col_ = 1;
            wrapPending_ = false;
            return;
        case 'K':
            if (params.size() > 1 || (params.size() == 1 && params[0] > 0)) return;
            for (int c = col_; c <= kScreenCols; ++c) at(row_, c) = Cell{' ', deviceAttr_};
            wrapPending_ = false;
            return;
        case 'm':
            if (params.empty()) {
                deviceAttr_ = 0x07;
                return;
            }
            for (int p : params) setRendition(p);
            return;
        default:
            return;
    }
}

void LocalConsole::setRendition(int p) {
    if (p <= 0) {
        deviceAttr_ = 0x07;
    } else if (p == 1) {
        deviceAttr_ |= 0x08;
    } else if (p == 5) {
        deviceAttr_ |= 0x80;
    } else if (p >= 30 && p <= 37) {
        deviceAttr_ = static_cast<unsigned char>((deviceAttr_ & ~0x07) | kAnsiToPc[p - 30]);
    } else if (p >= 40 && p <= 47) {
        deviceAttr_ = static_cast<unsigned char>((deviceAttr_ & ~0x70) | (kAnsiToPc[p - 40] << 4));
    }
    // Other renditions (underline, reverse, ...) have no PC meaning here.
}

}  // namespace wb

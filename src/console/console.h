// The sysop's console as pure data: the PC text page and its console
// device, the sums behind drawing that page on a terminal, the key decoder
// of the sysop's terminal and the escape-sequence tokenizer that every
// reader of terminal bytes shares. Nothing here makes a system call; the
// platform folder puts it on a real terminal.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// How long an Esc waits for the rest of an escape sequence before it is the
// Esc key by itself (the sysop's terminal and the caller's line alike).
constexpr int64_t kEscapeTimeoutMs = 75;

// CR LF, and CR NUL as a telnet client sends Enter, are one Enter: the LF or
// NUL right after a CR is dropped, also when it comes in a later read.
class CrLfFold {
public:
    // True when the byte is the second half of an Enter already taken.
    bool drops(unsigned char b) {
        if (afterCr_ && (b == '\n' || b == '\0')) {
            afterCr_ = false;
            return true;
        }
        afterCr_ = b == '\r';
        return false;
    }
    void reset() { afterCr_ = false; }

private:
    bool afterCr_ = false;
};

namespace esc {

enum class State : unsigned char {
    Ground,    // text
    Escape,    // after ESC
    CsiEntry,  // after ESC [
    Csi,       // inside the parameters of ESC [ (or of ESC O where a reader allows them)
    LastByte,  // one more byte ends it (ESC O x, ESC [ [ x)
};

enum class Action : unsigned char {
    Ignore,       // nothing but the move
    Begin,        // an ESC starts a sequence
    Print,        // a byte of text
    Collect,      // a byte kept in the sequence (beyond the capacity it spoils it)
    Spoil,        // a byte that makes the sequence one not to act on
    Dispatch,     // the final byte of a sequence
    EscDispatch,  // the byte after ESC that ends a two-byte sequence
    LoneEsc,      // the ESC before this byte stands alone: the Esc key
};

// One row of a reader's table: in state, a byte from first to last does
// action and moves to next; with reread the byte is then looked up again in
// the new state (a byte that cuts a sequence short counts by itself).
struct Transition {
    State state;
    unsigned char first;
    unsigned char last;
    Action action;
    State next;
    bool reread = false;
};

// True when every state the table uses has a row for every byte.
constexpr bool coversEveryByte(std::span<const Transition> table) {
    for (const Transition& row : table) {
        // From byte 0 up, each step to just past the longest row that
        // covers the byte; a byte no row covers ends the walk short.
        int b = 0;
        while (b < 256) {
            int past = b;
            for (const Transition& other : table) {
                if (other.state == row.state && other.first <= b && b <= other.last) {
                    past = std::max(past, other.last + 1);
                }
            }
            if (past == b) return false;
            b = past;
        }
    }
    return true;
}

}  // namespace esc

// Splits terminal bytes into text and escape sequences by a table of
// transitions (first matching row wins). Each reader brings its own table
// and acts on what the tokenizer reports; the tokenizer keeps the state and
// the bytes collected since the last ESC.
class EscapeTokenizer {
public:
    // The most bytes any reader's sequence keeps.
    static constexpr size_t kMostKept = 32;
    // capacity: the most bytes a sequence keeps (at most kMostKept); more
    // spoil it.
    EscapeTokenizer(std::span<const esc::Transition> table, size_t capacity);

    // Runs one byte; handle(action, byte) hears what it was, after the move.
    template <class Handler>
    void feed(unsigned char b, Handler&& handle) {
        const esc::Transition& row = take(b);
        handle(row.action, b);
        if (row.reread) handle(take(b).action, b);
    }

    esc::State state() const { return state_; }
    bool inSequence() const { return state_ != esc::State::Ground; }
    // The bytes collected since the last ESC (the ESC itself not among them).
    std::string_view sequence() const { return {sequence_.data(), kept_}; }
    bool spoilt() const { return spoilt_; }
    // Back to text; what was collected is forgotten.
    void reset();

private:
    const esc::Transition& take(unsigned char b);

    static constexpr size_t kStates = static_cast<size_t>(esc::State::LastByte) + 1;
    static constexpr unsigned char kNoRow = 0xFF;

    std::span<const esc::Transition> table_;
    size_t capacity_;
    // The first row of the table for each state and byte (kNoRow: none),
    // worked out once so a byte costs one look rather than a walk.
    std::array<unsigned char, kStates * 256> rowOf_{};
    esc::State state_ = esc::State::Ground;
    std::array<char, kMostKept> sequence_{};
    size_t kept_ = 0;
    bool spoilt_ = false;
};

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct Cell {
    unsigned char ch = ' ';
    unsigned char attr = 0x07;  // bits 0-3 fg, 4-6 bg, 7 blink
};

using CellPage = std::array<Cell, kScreenRows * kScreenCols>;

// What the local console draws on when a sysop's terminal is attached.
class ConsoleRenderer {
public:
    virtual ~ConsoleRenderer() = default;
    virtual void present(const CellPage& cells, int cursorRow, int cursorCol,
                         bool cursorVisible) = 0;
    virtual void bell() = 0;
    // Hands the terminal to another program (shell) and takes it back.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

// The PC text page model: the one record of what the sysop sees.
// Rows and columns are 1-based.
// Appends a Unicode character to out in UTF-8.
void appendUtf8(std::string& out, char32_t ch);

class LocalConsole {
public:
    LocalConsole();
    void setRenderer(ConsoleRenderer* renderer);
    bool hasTerminal() const { return renderer_ != nullptr; }

    // Direct writes.
    void locate(int row, int col);
    int cursorRow() const { return row_; }
    int cursorCol() const { return col_; }
    void showCursor(bool visible);
    bool cursorVisible() const { return cursorVisible_; }
    // Foreground 0..31 (16..31 blinking), background 0..7.
    void color(int fg, int bg);
    unsigned char currentAttr() const { return attr_; }
    // Text at the cursor in the current colour; CR, LF and the end of the
    // window's last row scroll the window as a PC text screen does.
    void print(std::string_view text);
    // Clears the text window in the current colour, cursor to its top left.
    void clearWindow();
    // Text window (scrolling region) rows top..bottom; (1, 25) is the whole page.
    void setWindow(int top, int bottom);
    int windowTop() const { return winTop_; }
    int windowBottom() const { return winBottom_; }
    void putCell(int row, int col, unsigned char ch, unsigned char attr);
    Cell cellAt(int row, int col) const;
    const CellPage& cells() const { return cells_; }

    // The console device: interprets ESC [ row ; col H / f, ESC [ 2 J,
    // ESC [ K and ESC [ ... m (0, 1, 5, 30-37, 40-47); other bytes print.
    // A sequence split across calls works the same.
    // The device keeps a colour of its own, set only by its colour
    // sequences, as the PC's console driver does: direct writes neither
    // change it nor take it.
    void consoleWrite(std::string_view bytes);
    // Whether consoleWrite changes the page while no terminal is attached
    // (it does unless told otherwise). A program whose sysop can only see
    // the page, and only press the keys that save it, on an attached
    // terminal turns it off and spares itself the work; direct writes are
    // kept either way.
    void keepDeviceWritesUnattached(bool keep) { deviceKeptUnattached_ = keep; }
    unsigned char deviceAttr() const { return deviceAttr_; }

    // Redraws changed cells on the attached terminal.
    void refresh();
    // While held, changes are drawn only at refresh() (the door draws at
    // each flush of the caller's output and before each wait rather than
    // after every write); otherwise each change is drawn at once. A bell
    // draws what is pending first.
    void holdDrawing(bool held);
    void bell();

    // The Unicode character the PC shows for a code page 437 code (0 as a
    // blank, 1..31 as their symbols).
    static char32_t glyph(unsigned char code);

private:
    void scrollWindow(unsigned char attr);
    void lineFeed(unsigned char attr);
    void putChar(unsigned char ch, unsigned char attr);
    void deviceAction(esc::Action action, unsigned char ch);
    void runCsi(unsigned char final);
    void setRendition(int param);
    void present();
    Cell& at(int row, int col) { return cells_[(row - 1) * kScreenCols + (col - 1)]; }
    CellPage cells_{};
    int row_ = 1, col_ = 1;
    // A character written in column 80 leaves the cursor there; the next one
    // goes to the start of the next row (so a full row never scrolls early).
    bool wrapPending_ = false;
    bool cursorVisible_ = true;
    unsigned char attr_ = 0x07;
    unsigned char deviceAttr_ = 0x07;
    int winTop_ = 1, winBottom_ = kScreenRows;
    ConsoleRenderer* renderer_ = nullptr;
    bool held_ = false;
    bool changed_ = false;  // while held: something not drawn yet
    bool deviceKeptUnattached_ = true;
    EscapeTokenizer device_;
};

// How a terminal shows the PC's 16 colours: not at all (bold and reverse),
// eight colours and bold for the bright ones, or all sixteen.
enum class ColorMode { None, Bold8, Bright16 };

// One colour pair a renderer sets up: foreground and background as ANSI
// colour numbers (0 black, 1 red, ... 7 white; 8..15 bright).
struct ColorPair {
    short number;
    short fg;
    short bg;
};

// The pairs a terminal in that mode needs (none for ColorMode::None; pair 0
// is the terminal's own and never among them).
std::vector<ColorPair> colorPairs(ColorMode mode);

// A cell as a terminal draws it.
struct CellLook {
    char32_t ch;  // the glyph in Unicode, '?' above ASCII without Unicode
    short pair;
    bool blink;
    bool bold;
    bool reverse;
};

CellLook lookOf(Cell cell, ColorMode mode, bool unicode);

// A run of cells in one row that differs from what was drawn (0-based).
struct ChangedRun {
    int row;
    int col;
    int length;
};

// The runs of cells to draw on a terminal of rows x cols (the page is cut
// to it); all cells when nothing was drawn before (drawn is null).
std::vector<ChangedRun> changedRuns(const CellPage& cells, const CellPage* drawn, int rows,
                                    int cols);

// A BIOS key: one character, or a zero byte followed by the scan code.
// Empty when no key is waiting.
using BiosKey = std::string;

namespace scan {
constexpr unsigned char Up = 0x48, Down = 0x50, Left = 0x4B, Right = 0x4D, Home = 0x47;
constexpr unsigned char F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41, F8 = 0x42,
                        F9 = 0x43, F10 = 0x44;
constexpr unsigned char AltX = 0x2D, AltN = 0x31;
}  // namespace scan

// Terminal bytes to BIOS keys: a table-driven decoder for xterm and linux
// console sequences. A sequence split across feeds decodes the same; a
// lone ESC becomes key 27 when flushPending() is called after a pause.
class KeyDecoder {
public:
    KeyDecoder();
    void feed(std::string_view bytes);
    // Gives a pending lone ESC (or an unfinished sequence) as keys.
    void flushPending();
    bool hasKey() const { return !keys_.empty(); }
    bool hasPending() const { return tokens_.inSequence() || !utf8_.empty(); }
    BiosKey nextKey();
    void clear();

private:
    void take(unsigned char b);
    void act(esc::Action action, unsigned char b);
    void text(unsigned char b);
    void sequenceEnd(unsigned char final);
    void flushSequence();
    void utf8Start(unsigned char lead);
    void utf8More(unsigned char b);
    void utf8Break();

    EscapeTokenizer tokens_;
    CrLfFold fold_;
    // A UTF-8 character (or a meta-bit Alt key) begun: its bytes so far and
    // how many it takes.
    std::string utf8_;
    size_t utf8Length_ = 0;
    std::vector<BiosKey> keys_;
};

}  // namespace wb

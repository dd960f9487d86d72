#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>

#define NCURSES_NOMACROS
#include <ncursesw/curses.h>
#include <ncursesw/termcap.h>

#include "platform/cp437_internal.h"
#include "platform/terminal_internal.h"

namespace wb {
namespace {

// PC colour numbers (blue before red) to curses colour numbers.
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// ncursesw writes wide characters in the character set of LC_CTYPE: use the
// sysop's own locale when it is UTF-8, else C.UTF-8.
bool chooseUtf8Locale() {
    if (localeIsUtf8()) return true;
    if (std::setlocale(LC_CTYPE, "") != nullptr && localeIsUtf8()) return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && localeIsUtf8();
}

std::FILE* openStream(int fd, const char* mode) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return nullptr;
    std::FILE* stream = fdopen(copy, mode);
    if (stream == nullptr) close(copy);
    return stream;
}

// Looks the terminal type up first: newterm on an unknown type fails but
// keeps memory it allocated.
bool knownTerminal(const std::string& termType) {
    return !termType.empty() && tgetent(nullptr, termType.c_str()) == 1;
}

bool sameCell(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

// Colour pair of an 8-colour terminal, which often has exactly 64 pairs:
// pair 0 (fixed as white on black) is grey on black, the most common cell,
// and black on black takes its place in the table.
short pairOf8(int fg, int bg) {
    if (bg == 0 && fg == 7) return 0;
    if (bg == 0 && fg == 0) return 7;
    return static_cast<short>(bg * 8 + fg);
}

// The cell as curses draws it: the character in Unicode (or '?' where the
// terminal has no Unicode) and the colours as a pair or, without enough
// colours, bold and reverse.
cchar_t glyphOf(Cell cell, CursesRenderer::ColorMode colorMode, bool unicode) {
    const int fg = cell.attr & 15;
    const int bg = (cell.attr >> 4) & 7;
    attr_t attrs = (cell.attr & 0x80) != 0 ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (colorMode) {
        case CursesRenderer::ColorMode::Bright16:
            pair = static_cast<short>(1 + bg * 16 + fg);
            break;
        case CursesRenderer::ColorMode::Bold8:
            pair = pairOf8(fg & 7, bg);
            if (fg >= 8) attrs |= A_BOLD;
            break;
        case CursesRenderer::ColorMode::None:
            if (fg >= 8) attrs |= A_BOLD;
            if (bg != 0) attrs |= A_REVERSE;
            break;
    }
    char32_t ch = cp437::toUnicode(cell.ch);
    if (!unicode && ch >= 128) ch = U'?';
    const wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    return cc;
}

}  // namespace

std::unique_ptr<CursesRenderer> CursesRenderer::open(int inFd, int outFd,
                                                     const std::string& termType) {
    if (!knownTerminal(termType)) return nullptr;
    std::unique_ptr<CursesRenderer> r(new CursesRenderer());
    r->unicode_ = chooseUtf8Locale();
    r->out_ = openStream(outFd, "w");
    r->in_ = openStream(inFd, "r");
    if (r->out_ == nullptr || r->in_ == nullptr) return nullptr;
    r->screen_ = newterm(termType.c_str(), r->out_, r->in_);
    if (r->screen_ == nullptr) return nullptr;
    set_term(r->screen_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // the key decoder reads the terminal itself
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    // No look for typed keys in the middle of a drawing: the keyboard reads
    // the terminal itself, and the drawing goes out whole.
    typeahead(-1);
    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS > 128) {
            r->colorMode_ = ColorMode::Bright16;
            for (short bg = 0; bg < 8; ++bg) {
                for (short fg = 0; fg < 16; ++fg) {
                    const short bright = fg >= 8 ? 8 : 0;
                    init_pair(static_cast<short>(1 + bg * 16 + fg),
                              static_cast<short>(kPcToCurses[fg & 7] + bright), kPcToCurses[bg]);
                }
            }
        } else if (COLOR_PAIRS >= 64) {
            r->colorMode_ = ColorMode::Bold8;
            for (short bg = 0; bg < 8; ++bg) {
                for (short fg = 0; fg < 8; ++fg) {
                    const short pair = pairOf8(fg, bg);
                    if (pair != 0) init_pair(pair, kPcToCurses[fg], kPcToCurses[bg]);
                }
            }
        }
    }
    return r;
}

CursesRenderer::~CursesRenderer() {
    if (screen_ != nullptr) {
        set_term(screen_);
        if (!suspended_) endwin();
        delscreen(screen_);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
}

// Each run of changed cells in a row goes to the window in one call, which
// neither moves the cursor nor wraps.
void CursesRenderer::drawChanged(const std::array<Cell, kScreenRows * kScreenCols>& cells) {
    const int rows = std::min(kScreenRows, LINES);  // the terminal may be smaller than the page
    const int cols = std::min(kScreenCols, COLS);
    std::array<cchar_t, kScreenCols> run;
    for (int r = 0; r < rows; ++r) {
        const Cell* line = &cells[static_cast<size_t>(r) * kScreenCols];
        const Cell* was = &drawn_[static_cast<size_t>(r) * kScreenCols];
        int c = 0;
        while (c < cols) {
            if (drawnValid_ && sameCell(line[c], was[c])) {
                ++c;
                continue;
            }
            const int start = c;
            int n = 0;
            while (c < cols && !(drawnValid_ && sameCell(line[c], was[c]))) {
                run[static_cast<size_t>(n++)] = glyphOf(line[c], colorMode_, unicode_);
                ++c;
            }
            mvwadd_wchnstr(stdscr, r, start, run.data(), n);
        }
    }
}

void CursesRenderer::placeCursor() {
    if (cursorShown_) curs_set(*cursorShown_ ? 1 : 0);
    if (cursorRow_ <= LINES && cursorCol_ <= COLS) wmove(stdscr, cursorRow_ - 1, cursorCol_ - 1);
}

void CursesRenderer::present(const std::array<Cell, kScreenRows * kScreenCols>& cells,
                             int cursorRow, int cursorCol, bool cursorVisible) {
    if (suspended_) return;
    set_term(screen_);
    drawChanged(cells);
    drawn_ = cells;
    drawnValid_ = true;
    if (cursorShown_ != cursorVisible) {
        cursorShown_ = cursorVisible;
        curs_set(cursorVisible ? 1 : 0);
    }
    cursorRow_ = cursorRow;
    cursorCol_ = cursorCol;
    if (cursorRow_ <= LINES && cursorCol_ <= COLS) wmove(stdscr, cursorRow_ - 1, cursorCol_ - 1);
    wnoutrefresh(stdscr);
    doupdate();
}

void CursesRenderer::bell() {
    if (suspended_) return;
    set_term(screen_);
    beep();
}

void CursesRenderer::suspend() {
    if (suspended_) return;
    set_term(screen_);
    endwin();
    suspended_ = true;
}

void CursesRenderer::resume() {
    if (!suspended_) return;
    set_term(screen_);
    suspended_ = false;
    // Whatever the other program left on the terminal goes: draw it all.
    reset_prog_mode();
    clearok(curscr, TRUE);
    placeCursor();
    wrefresh(stdscr);
}

void TerminalKeyboard::attach(int fd) {
    fd_ = fd;
    decoder_.clear();
}

// Takes what the terminal has ready without waiting, and lets a lone ESC
// that has waited long enough become the Esc key.
void TerminalKeyboard::pump() {
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if ((p.revents & POLLIN) == 0) {
            // Hung up or closed: no more keys, and nothing to poll on.
            fd_ = -1;
            break;
        }
        char buf[256];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            fd_ = -1;
            break;
        }
        decoder_.feed(std::string_view(buf, static_cast<size_t>(n)));
        lastByteAtMs_ = nowMs_();
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    if (decoder_.hasPending() && nowMs_() - lastByteAtMs_ >= kEscapeWaitMs) {
        decoder_.flushPending();
    }
}

BiosKey TerminalKeyboard::readKey() {
    pump();
    return decoder_.nextKey();
}

bool TerminalKeyboard::hasBufferedInput() {
    pump();
    return decoder_.hasKey();
}

void TerminalKeyboard::flush() {
    if (fd_ >= 0) {
        tcflush(fd_, TCIFLUSH);
        pump();
    }
    decoder_.clear();
}

}  // namespace wb

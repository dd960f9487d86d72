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

#include "platform/terminal_internal.h"

namespace wb {
namespace {

// The console's colour pairs speak ANSI colour numbers, which are curses' own.
static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 &&
              COLOR_BLUE == 4 && COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7);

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

cchar_t glyphOf(Cell cell, ColorMode colorMode, bool unicode) {
    const CellLook look = lookOf(cell, colorMode, unicode);
    attr_t attrs = look.blink ? A_BLINK : A_NORMAL;
    if (look.bold) attrs |= A_BOLD;
    if (look.reverse) attrs |= A_REVERSE;
    const wchar_t text[2] = {static_cast<wchar_t>(look.ch), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, look.pair, nullptr);
    return cc;
}

// The colours the terminal has: all sixteen, eight with bold, or none.
ColorMode startColors() {
    if (!has_colors() || start_color() != OK) return ColorMode::None;
    if (COLORS >= 16 && COLOR_PAIRS > 128) return ColorMode::Bright16;
    if (COLOR_PAIRS >= 64) return ColorMode::Bold8;
    return ColorMode::None;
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
    r->colorMode_ = startColors();
    for (const ColorPair& p : colorPairs(r->colorMode_)) init_pair(p.number, p.fg, p.bg);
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
// neither moves the cursor nor wraps. The terminal may be smaller than the page.
void CursesRenderer::drawChanged(const CellPage& cells) {
    std::array<cchar_t, kScreenCols> run;
    for (const ChangedRun& changed : changedRuns(cells, drawnValid_ ? &drawn_ : nullptr, LINES, COLS)) {
        const Cell* line = &cells[static_cast<size_t>(changed.row) * kScreenCols];
        for (int i = 0; i < changed.length; ++i) {
            run[static_cast<size_t>(i)] = glyphOf(line[changed.col + i], colorMode_, unicode_);
        }
        mvwadd_wchnstr(stdscr, changed.row, changed.col, run.data(), changed.length);
    }
}

void CursesRenderer::placeCursor() {
    if (cursorShown_) curs_set(*cursorShown_ ? 1 : 0);
    if (cursorRow_ <= LINES && cursorCol_ <= COLS) wmove(stdscr, cursorRow_ - 1, cursorCol_ - 1);
}

void CursesRenderer::present(const CellPage& cells, int cursorRow, int cursorCol,
                             bool cursorVisible) {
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
    if (decoder_.hasPending() && nowMs_() - lastByteAtMs_ >= kEscapeTimeoutMs) {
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

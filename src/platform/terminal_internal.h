// The sysop's terminal: the ncurses renderer of the console model, the
// keyboard read from the same terminal, and the speaker and shell that use
// it. Private to the platform folder and its tests.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

struct screen;

namespace wb {

// Draws the 80 x 25 page at the top left of a terminal with ncurses.
class CursesRenderer : public ConsoleRenderer {
public:
    // Takes the terminal on inFd and outFd, of type termType (as in $TERM).
    // Empty when ncurses cannot drive that terminal. The descriptors stay
    // the caller's.
    static std::unique_ptr<CursesRenderer> open(int inFd, int outFd, const std::string& termType);
    ~CursesRenderer() override;
    CursesRenderer(const CursesRenderer&) = delete;
    CursesRenderer& operator=(const CursesRenderer&) = delete;

    void present(const CellPage& cells, int cursorRow, int cursorCol,
                 bool cursorVisible) override;
    void bell() override;
    void suspend() override;
    void resume() override;

private:
    CursesRenderer() = default;
    void drawChanged(const CellPage& cells);
    void placeCursor();

    ::screen* screen_ = nullptr;
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    ColorMode colorMode_ = ColorMode::None;
    bool unicode_ = true;
    bool suspended_ = false;
    CellPage drawn_{};
    bool drawnValid_ = false;
    int cursorRow_ = 1, cursorCol_ = 1;
    std::optional<bool> cursorShown_;
};

// Keys typed on the sysop's terminal, read without waiting. A lone ESC that
// stays alone for kEscapeTimeoutMs is the Esc key.
class TerminalKeyboard : public LocalKeyboard {
public:
    // nowMs: a steady clock in milliseconds, for the lone-ESC wait.
    explicit TerminalKeyboard(std::function<int64_t()> nowMs) : nowMs_(std::move(nowMs)) {}
    // Reads from fd from now on; -1: no terminal.
    void attach(int fd);

    BiosKey readKey() override;
    void flush() override;
    bool hasBufferedInput() override;
    int pollDescriptor() const override { return fd_; }

private:
    void pump();
    int fd_ = -1;
    KeyDecoder decoder_;
    std::function<int64_t()> nowMs_;
    int64_t lastByteAtMs_ = 0;
};

// The descriptors of the sysop's terminal and what draws on it.
struct SysopTerminal {
    int inFd = -1;
    int outFd = -1;
    ConsoleRenderer* renderer = nullptr;
};

// The bell: a BEL to the sysop's terminal, nothing without one.
class TerminalSpeaker : public Speaker {
public:
    explicit TerminalSpeaker(LocalConsole& console) : console_(console) {}
    void beep() override;

private:
    LocalConsole& console_;
};

// A process forked before the door confines itself, holding only the
// sysop's terminal and a socket to the door: when the door asks, it runs
// the shell there and answers once the shell has ended, so the shell keeps
// the rights the door gave up. It ends when the door closes the socket.
class ShellHelper {
public:
    // Empty when no helper could be made.
    static std::unique_ptr<ShellHelper> start(const SysopTerminal& terminal, std::string shell);
    ~ShellHelper();
    ShellHelper(const ShellHelper&) = delete;
    ShellHelper& operator=(const ShellHelper&) = delete;
    // Runs the shell and waits for it; false when the helper is gone.
    bool run();

private:
    ShellHelper(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_;
    int fd_;
};

// Runs $SHELL (or /bin/sh) on the sysop's terminal and waits for it.
class TerminalShell : public CommandInterpreter {
public:
    explicit TerminalShell(const Environment& env) : env_(env) {}
    void attach(const SysopTerminal& terminal) { terminal_ = terminal; }
    void runShell() override;
    // From now on the shell is run by a helper made here, before the door
    // gives up its right to run programs; nothing without a terminal.
    void keepOutsideConfinement();

private:
    std::string shellPath() const;
    const Environment& env_;
    SysopTerminal terminal_;
    std::unique_ptr<ShellHelper> helper_;
};

}  // namespace wb

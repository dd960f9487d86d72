// End-to-end harness: runs the built program (or any command) as a BBS
// would, in a fresh node directory, with the caller on a socket pair or a
// pty and the sysop on a pty of its own. What the program sends is drawn by
// a real terminal emulator (libvterm), so tests look at rendered screens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wb::e2e {

// A fresh temporary directory, removed with everything in it at destruction.
class NodeDir {
public:
    NodeDir();
    // A new directory under base instead of TMPDIR.
    explicit NodeDir(const std::string& base);
    // A directory that is there already, such as the same directory seen
    // through a second mount: used as it is and left in place at the end.
    struct Existing {
        std::string path;
    };
    explicit NodeDir(Existing existing);
    ~NodeDir();
    NodeDir(const NodeDir&) = delete;
    NodeDir& operator=(const NodeDir&) = delete;

    const std::string& path() const { return path_; }
    std::string pathOf(std::string_view name) const { return path_ + "/" + std::string(name); }
    // name is relative to the directory; missing subdirectories are made.
    void write(std::string_view name, std::string_view bytes) const;
    // The file's bytes; empty (and a test failure) when it cannot be read.
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;

private:
    std::string path_;
    bool owned_ = true;
};

// One cell of a rendered screen. Colours are palette indexes 0..15 in ANSI
// order (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white, 8..15 the bright ones; bold with 30..37 counts as bright, as a
// PC shows it); the terminal's default colours read as 7 on 0.
struct ScreenCell {
    char32_t ch = U' ';
    int fg = 7;
    int bg = 0;
    bool bold = false;
    bool blink = false;
};

struct CursorPos {
    int row = 1;  // 1-based
    int col = 1;
};

// A terminal screen fed with bytes. The caller's screen takes code page 437
// as a BBS terminal does: NUL, BEL, BS, TAB, LF, CR and ESC act as controls,
// form feed clears the screen, every other byte shows as its PC glyph. The
// sysop's screen takes UTF-8, as ncurses writes it.
class Screen {
public:
    enum class Encoding { Cp437, Utf8 };
    explicit Screen(Encoding encoding, int rows = 25, int cols = 80);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(std::string_view bytes);
    // What the terminal would answer (cursor reports and the like) since the
    // last call.
    std::string takeReplies();

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Row r (1-based) as UTF-8, trailing blanks removed.
    std::string rowText(int r) const;
    ScreenCell cell(int r, int c) const;
    CursorPos cursor() const;
    // text (UTF-8) appears within one row.
    bool contains(std::string_view text) const;
    // All rows with their numbers, for failure messages.
    std::string dump() const;
    // Every byte fed so far, as received.
    const std::string& received() const { return received_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Encoding encoding_;
    int rows_, cols_;
    std::string received_;
};

using CallerScreen = Screen;

// The Unicode character a PC shows for a code page 437 byte (0x00-0x1F and
// 0x7F as their symbols, as in a text page).
char32_t cp437Glyph(unsigned char code);
// UTF-8 of a code page 437 text, each byte as its glyph.
std::string cp437ToUtf8(std::string_view bytes);
// The text of /proc/PID/NAME ("status", "syscall"), empty when unreadable.
std::string procFile(pid_t pid, const std::string& name);
// The first word of a field of /proc/PID/status ("NoNewPrivs"), empty when absent.
std::string statusField(pid_t pid, const std::string& name);

// Renders a LocalConsole-like 80 x 25 screen from what a sysop's terminal
// received (UTF-8 with the terminal's control sequences).
std::unique_ptr<Screen> renderSysopScreen(std::string_view utf8Bytes);

struct DoorOptions {
    enum class Caller {
        Socket,  // a socket pair; the door's end inherited as WISHBOARD_COM<port>=fd:N
        // A pty as standard input and output (for /FD) and the controlling
        // terminal, left in the kernel's default (cooked, echoing) mode as a
        // BBS's pty would be until the program sets it raw; hangUp() sends
        // the program's session SIGHUP.
        Pty,
        None,  // a local call: standard input /dev/null
        // The door connects back: the harness listens on a loopback port named
        // in WISHBOARD_COM<port>=tcp:127.0.0.1:P and takes the door's connection
        // as the caller's end.
        Tcp,
    };
    Caller caller = Caller::Socket;
    // How the caller's terminal reads what it gets.
    Screen::Encoding callerEncoding = Screen::Encoding::Cp437;
    // With Caller::Socket: the door's end of the line is this descriptor
    // instead of a new socket pair, and the harness has no caller end (the
    // test talks to the other end itself).
    int lineFd = -1;
    // Arguments after the program's name.
    std::vector<std::string> args;
    // Extra environment (TERM=xterm-256color and LANG=C.UTF-8 are always
    // set; PATH and HOME too unless given here).
    std::map<std::string, std::string> env;
    // A second pty for the sysop, named in WISHBOARD_CONSOLE.
    bool sysopPty = false;
    // The harness answers ESC[6n (and other terminal queries) like a terminal.
    bool answerQueries = true;
    int comPort = 1;
    // Descriptor number (3..99) the door's end of the socket pair gets.
    int callerFd = 3;
    // Run this instead of the built program (argv[0] is looked up in PATH).
    std::vector<std::string> command;
};

// A call from the BBS with the given arguments (door.cfg alone unless told),
// the door's clock starting at noon on a fixed day and running twenty times
// as fast.
inline DoorOptions fastClockVisit(std::vector<std::string> args = {"door.cfg"}) {
    DoorOptions options;
    options.args = std::move(args);
    options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "20";
    return options;
}

// One run of the program with its caller and sysop sides.
class DoorRun {
public:
    DoorRun(const NodeDir& node, DoorOptions options);
    // Runs any command the same way (used to check the harness itself).
    static std::unique_ptr<DoorRun> command(const NodeDir& node, std::vector<std::string> argv,
                                            DoorOptions options = {});
    ~DoorRun();  // kills the child if it still runs
    DoorRun(const DoorRun&) = delete;
    DoorRun& operator=(const DoorRun&) = delete;

    pid_t pid() const { return pid_; }
    Screen& caller() { return *caller_; }
    Screen& sysop() { return *sysop_; }
    // Standard error (and standard output when it is not the caller).
    const std::string& output() const { return output_; }

    // Bytes from the caller's side; from the sysop's keyboard.
    void send(std::string_view bytes);
    void sendSysop(std::string_view bytes);

    // Pumps both sides until the predicate holds; false (with the screens
    // printed) on timeout.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
    // Text (UTF-8) on the caller's screen.
    bool waitFor(std::string_view text, int timeoutMs = 20000);
    bool waitForSysop(std::string_view text, int timeoutMs = 20000);
    // Pumps both sides for a while, for tests that something does not happen.
    void pumpFor(int ms);

    // The program has read every byte sent from the caller's side so far
    // (a socket caller only; false for the others).
    bool callerInputTaken() const;
    // Closes the caller's end: the line hangs up.
    void hangUp();
    void sigterm();
    void sighup();
    // Exit code; 128 + signal when a signal ended it; -1 on timeout.
    int waitExit(int timeoutMs = 20000);
    bool exited() const { return exitStatus_.has_value(); }
    // User plus system CPU time of the child so far.
    int64_t cpuTimeMs() const;
    // Screens and output, for failure messages.
    std::string diagnostics() const;

private:
    void start(const NodeDir& node, std::vector<std::string> argv);
    // One round of poll over every side; false when the deadline passed.
    bool pumpOnce(int timeoutMs);
    void reap(bool block);

    DoorOptions options_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int callerFd_ = -1;    // our end of the caller's line
    int listenFd_ = -1;    // Caller::Tcp until the door has connected
    int sysopFd_ = -1;     // the sysop pty's master
    int sysopSlave_ = -1;  // held open so the master never sees a hang-up
    int outputFd_ = -1;
    std::unique_ptr<Screen> caller_;
    std::unique_ptr<Screen> sysop_;
    std::string output_;
    std::optional<int> exitStatus_;
};

}  // namespace wb::e2e

// Stand-ins for the DOS and PC services the door relies on: clock, files,
// environment, local text screen, local keyboard, speaker and command
// interpreter. Everything above this folder reaches the machine only
// through these interfaces, so a test can run a whole door on fakes.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// ---------------------------------------------------------------------------
// Failures and the end of the program

// A run-time failure: the error number of the fatal error table and the
// location (line) number where it happened. Each trapped module catches it
// and hands it to the fatal error report.
class RunTimeError : public std::exception {
public:
    RunTimeError(int errorNumber, int location = 0) : number(errorNumber), line(location) {}
    const char* what() const noexcept override { return "run-time failure"; }
    int number;
    int line;
};

// Thrown by the one path that ends the program; main() catches it and
// returns the exit code. Tests catch it to see how a flow ended.
struct ProgramEnded {
    int exitCode = 0;
    std::string reason;  // short tag for tests and diagnostics, e.g. "endCall"
};

[[noreturn]] void endProgram(std::string reason, int exitCode = 0);

// Error number of the fatal error table for a failed system call.
int errorNumberForErrno(int err);

// ---------------------------------------------------------------------------
// Waiting for input without spinning

// Something that can have input: the link, the local keyboard.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Input already buffered in user space (read without blocking).
    virtual bool hasBufferedInput() = 0;
    // Descriptor to poll for readiness, or -1 when there is none.
    virtual int pollDescriptor() const = 0;
    // Fakes only: the virtual time (Clock::monotonicMs) at which the next
    // scripted input becomes available; empty when none is scheduled.
    virtual std::optional<int64_t> nextScriptedInputAt() const { return std::nullopt; }
};

// ---------------------------------------------------------------------------
// Clock

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay timeOfDay() = 0;
    // "mm-dd-yyyy"
    virtual std::string dateText() = 0;
    // "hh:mm:ss"
    virtual std::string timeText() = 0;
    // Milliseconds on a clock that never goes back (virtual in tests).
    virtual int64_t monotonicMs() = 0;
    // Plain wait that nothing ends early.
    virtual void sleepMs(int64_t ms) = 0;
    // Blocks until one of the sources has input or timeoutMs has passed
    // (timeoutMs < 0: no limit). Returns true when input is there.
    // Real clock: poll(2). Virtual clock: advances time to the next
    // scripted input or to the deadline.
    virtual bool waitForInput(int64_t timeoutMs, std::span<InputSource* const> sources) = 0;

    // Runs at the start of every sleepMs and waitForInput, before anything
    // blocks: the door draws the sysop's console there. Empty: nothing runs.
    void setBeforeWait(std::function<void()> hook) { beforeWait_ = std::move(hook); }

protected:
    void beforeWait() {
        if (beforeWait_) beforeWait_();
    }

private:
    std::function<void()> beforeWait_;
};

// Wait of n x 18 ticks of the 18.2 Hz PC clock, which no key ends.
void delaySeconds(Clock& clock, int n);

// ---------------------------------------------------------------------------
// Environment

class Environment {
public:
    virtual ~Environment() = default;
    // Empty when the variable is not set.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// ---------------------------------------------------------------------------
// Files
//
// Paths may come from DOS programs: '\' is a separator and "X:" maps to the
// directory in WISHBOARD_DRIVE_X. Existing files are found by the exact path
// first, then case-blind per path component. New files keep the spelling
// given. Every operation goes through FileSystem so a test can make any
// chosen operation fail with a chosen errno. Failures throw RunTimeError with
// the fatal-table number (location 0; callers set theirs).

enum class FileOp { Open, Read, Write, Sync, Rename, Remove, Lock, Stat, ReadDir };

class TextReader {
public:
    virtual ~TextReader() = default;
    // Next line without its CR LF or LF; false at end of file.
    virtual bool readLine(std::string& line) = 0;
    virtual bool atEnd() = 0;
};

class TextWriter {
public:
    virtual ~TextWriter() = default;
    // Writes text + CR LF.
    virtual void writeLine(std::string_view text) = 0;
    // Writes bytes as they are.
    virtual void write(std::string_view bytes) = 0;
    // Flushes to disk and puts the file in place (for a replacing writer:
    // renames the temporary file over the target and flushes the directory).
    // Without commit() a replacing writer leaves the old file untouched.
    virtual void commit() = 0;
};

class RecordFile {
public:
    virtual ~RecordFile() = default;
    virtual int64_t length() = 0;
    // Reads record n (1-based) of recordLength bytes; RunTimeError 62 past end.
    virtual std::string readRecord(int64_t n, size_t recordLength) = 0;
    // Reads up to count bytes at offset; shorter at end of file.
    virtual std::string readAt(int64_t offset, size_t count) = 0;
    // The same into the caller's memory; returns how many bytes it read.
    virtual size_t readInto(int64_t offset, char* into, size_t count) = 0;
    virtual void writeRecord(int64_t n, std::string_view bytes) = 0;
    virtual void sync() = 0;
};

// Held exclusive lock on a lock file; released on destruction.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// Decides whether a file operation fails; used by tests.
using FaultHook = std::function<int(FileOp op, const std::string& path)>;  // errno or 0

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // DOS path to Linux path (separators, drive letter); no lookup.
    virtual std::string mapPath(std::string_view path) const = 0;
    // The existing file or directory the path names (exact, then
    // case-blind); empty when there is none.
    virtual std::optional<std::string> findExisting(std::string_view path) = 0;
    // Path to use for creating: an existing match if there is one, else the
    // mapped path with the existing directories found case-blind.
    virtual std::string pathForCreate(std::string_view path) = 0;

    // -1 when the file can be opened for reading, 0 otherwise (empty path too).
    virtual int fileCanOpen(std::string_view path) = 0;
    virtual bool exists(std::string_view path) = 0;

    // Reads in blocks of 64 KiB; a line may be of any length.
    virtual std::unique_ptr<TextReader> openText(std::string_view path) = 0;
    virtual std::string readAll(std::string_view path) = 0;
    // Appending writer (created when missing); commit() flushes.
    virtual std::unique_ptr<TextWriter> openAppend(std::string_view path) = 0;
    // Writer that replaces path in one step: writes tempName (default: a
    // unique name beside path), keeps the old file's permissions, and on
    // commit() flushes, renames over path and flushes the directory. A path
    // that is a symbolic link is replaced where the link points, beside it
    // and always under a unique name; the link stays. Only a regular file is
    // replaced, and not one that the door may not write or whose mode lets
    // nobody write it (70).
    // Output is gathered in a buffer of 64 KiB and written one buffer per
    // write(2), so a failing write(2) shows at a later write or at commit();
    // the fault hook sees each write call and each write(2) as
    // FileOp::Write. After a failed step every later step fails the same
    // way, and a writer dropped without commit() removes its temporary file.
    virtual std::unique_ptr<TextWriter> openReplace(std::string_view path,
                                                    std::string_view tempName = {}) = 0;
    virtual std::unique_ptr<RecordFile> openRecords(std::string_view path, bool writable) = 0;
    // Exclusive lock on a lock file (created when missing, never removed);
    // waits for the holder.
    virtual std::unique_ptr<FileLock> lockExclusive(std::string_view lockPath) = 0;
    // The same without waiting: nothing when another holder has the lock.
    virtual std::unique_ptr<FileLock> tryLockExclusive(std::string_view lockPath) = 0;
    virtual void remove(std::string_view path) = 0;
    virtual void rename(std::string_view from, std::string_view to) = 0;

    virtual void setFaultHook(FaultHook hook) = 0;
};

// ---------------------------------------------------------------------------
// Local text screen (80 x 25)

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct Cell {
    unsigned char ch = ' ';
    unsigned char attr = 0x07;  // bits 0-3 fg, 4-6 bg, 7 blink
};

// What the local console draws on when a sysop's terminal is attached.
class ConsoleRenderer {
public:
    virtual ~ConsoleRenderer() = default;
    virtual void present(const std::array<Cell, kScreenRows * kScreenCols>& cells, int cursorRow,
                         int cursorCol, bool cursorVisible) = 0;
    virtual void bell() = 0;
    // Hands the terminal to another program (shell) and takes it back.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

// The PC text page model: the one record of what the sysop sees.
// Rows and columns are 1-based.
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
    const std::array<Cell, kScreenRows * kScreenCols>& cells() const { return cells_; }

    // The console device: interprets ESC [ row ; col H / f, ESC [ 2 J,
    // ESC [ K and ESC [ ... m (0, 1, 5, 30-37, 40-47); other bytes print.
    // A sequence split across calls works the same.
    // The device keeps a colour of its own, set only by its colour
    // sequences, as the PC's console driver does: direct writes neither
    // change it nor take it.
    void consoleWrite(std::string_view bytes);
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
    enum class AnsiState : unsigned char { Text, Escape, Csi };
    void scrollWindow(unsigned char attr);
    void lineFeed(unsigned char attr);
    void putChar(unsigned char ch, unsigned char attr);
    void deviceByte(unsigned char ch);
    void runCsi(unsigned char final);
    void present();
    Cell& at(int row, int col) { return cells_[(row - 1) * kScreenCols + (col - 1)]; }
    std::array<Cell, kScreenRows * kScreenCols> cells_{};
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
    // console-device parser state
    AnsiState ansiState_ = AnsiState::Text;
    std::string ansiParams_;
    bool ansiMalformed_ = false;
};

// ---------------------------------------------------------------------------
// Local keyboard

// A BIOS key: one character, or a zero byte followed by the scan code.
// Empty when no key is waiting.
using BiosKey = std::string;

namespace scan {
constexpr unsigned char Up = 0x48, Down = 0x50, Left = 0x4B, Right = 0x4D, Home = 0x47;
constexpr unsigned char F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41, F8 = 0x42,
                        F9 = 0x43, F10 = 0x44;
constexpr unsigned char AltX = 0x2D, AltN = 0x31;
}  // namespace scan

class LocalKeyboard : public InputSource {
public:
    // Next key without waiting; empty when none.
    virtual BiosKey readKey() = 0;
    // Empties the type-ahead.
    virtual void flush() = 0;
};

// Terminal bytes to BIOS keys: a table-driven decoder for xterm and linux
// console sequences. A sequence split across feeds decodes the same; a
// lone ESC becomes key 27 when flushPending() is called after a pause.
class KeyDecoder {
public:
    void feed(std::string_view bytes);
    // Gives a pending lone ESC (or an unfinished sequence) as keys.
    void flushPending();
    bool hasKey() const { return !keys_.empty(); }
    bool hasPending() const { return !pending_.empty(); }
    BiosKey nextKey();
    void clear();

private:
    void decodePending(bool final);
    std::string pending_;
    std::vector<BiosKey> keys_;
    // The last byte taken was CR, so an LF right after it is the same Enter.
    bool afterCr_ = false;
};

// ---------------------------------------------------------------------------
// Speaker and command interpreter

class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void beep() = 0;
};

class CommandInterpreter {
public:
    virtual ~CommandInterpreter() = default;
    // Runs the sysop's shell on the sysop's terminal and waits for it.
    virtual void runShell() = 0;
};

// ---------------------------------------------------------------------------
// The whole platform, handed by reference to the door.

struct Platform {
    Clock& clock;
    FileSystem& files;
    Environment& env;
    LocalConsole& console;
    LocalKeyboard& keyboard;
    Speaker& speaker;
    CommandInterpreter& shell;
    int dosMajorVersion = 7;  // the stand-in always reports a modern DOS
    std::string commandLine;  // arguments joined by single blanks
    // Attaches the sysop's terminal once the door knows the kind of call
    // (see RealPlatform::attachConsoleTerminal); empty in tests.
    std::function<void(bool localCall, bool linkOnStdio)> chooseConsoleTerminal;
};

// Real implementations. The real clock reads WISHBOARD_TEST_CLOCK
// ("yyyy-mm-ddThh:mm:ss", the time of day to start from) and
// WISHBOARD_TEST_CLOCK_RATE (virtual seconds per real second) so that
// whole-program tests can run across midnight and through long pauses.
std::unique_ptr<Environment> makeRealEnvironment();
std::unique_ptr<Clock> makeRealClock(const Environment& env);
std::unique_ptr<FileSystem> makeRealFileSystem(const Environment& env);

// The real machine. Owns the real implementations; the sysop's terminal is
// attached by attachConsoleTerminal once the door knows what the call is.
class RealPlatform {
public:
    RealPlatform(int argc, char** argv);
    ~RealPlatform();
    RealPlatform(const RealPlatform&) = delete;
    RealPlatform& operator=(const RealPlatform&) = delete;
    Platform& platform();
    // Chooses the sysop's terminal: WISHBOARD_CONSOLE=/dev/... or "none";
    // otherwise standard input when it is a terminal and either the call is
    // local or the link is not standard input.
    void attachConsoleTerminal(bool localCall, bool linkOnStdio);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wb

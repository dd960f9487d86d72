/*
 * Drives the curses renderer, the keyboard decoder, the speaker, the sysop shell and the platform
 * set-up against a pseudo-terminal pair instead of a real screen. What the tested code writes on
 * the slave is drained from the master and fed to a libvterm screen, whose cells, colours and
 * cursor are then compared with what was drawn. Keys travel the other way, from a write on the
 * master to the decoder reading the slave. Terminal modes are compared before and after use, to
 * show that the terminal is handed back as it was found.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal_internal.h"
#include "support/fake_platform.h"
#include "support/stdio_swap.h"

namespace wb {
namespace {

// A pseudo-terminal made for the test: the code under test gets the slave,
// the test plays the terminal on the master.
class Pty {
public:
    // A failure at any step leaves slave_ at -1, so callers test ok() before using the pair.
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        name_ = ptsname(master_);
        slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
        resize(kScreenRows, kScreenCols);
    }
    // closeMaster() may have run before, in the hang-up test; it does nothing the second time.
    ~Pty() {
        if (slave_ >= 0) close(slave_);
        closeMaster();
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int slave() const { return slave_; }
    const std::string& name() const { return name_; }
    // A size set on the master holds for the slave too. The kernel sends SIGWINCH just to the
    // foreground process group of that terminal, which the tests are not in.
    void resize(int rows, int cols) const {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    // Closing the master hangs up the slave. The -1 keeps a later call from closing a descriptor
    // number that has been reused meanwhile.
    void closeMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    // Everything the slave side has written so far.
    std::string drain() const {
        std::string out;
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        // Output has no end mark, so 200 ms of silence counts as the end. Each call therefore
        // waits at least that long after the last bytes, and a program that pauses longer has its
        // output split over two calls.
        while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN) != 0) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // Keys typed on the terminal.
    void type(std::string_view bytes) const {
        // A fatal assertion leaves just this method: the test is marked as failed but carries on
        // with its next statement.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Waits (briefly) until what was typed has reached the slave.
    bool slaveReadable() const {
        // In line mode the slave becomes readable once a whole line has been typed, so waiting for
        // a single key needs a slave in raw mode.
        pollfd p{slave_, POLLIN, 0};
        return poll(&p, 1, 2000) > 0;
    }
    termios slaveModes() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    // Raw mode turns off line buffering, echo and the translation of carriage return to newline,
    // so the decoder gets the very bytes that were typed, each without waiting for Enter.
    void makeSlaveRaw() const {
        termios t = slaveModes();
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// The sysop's terminal as libvterm renders what it receives.
class VirtualTerminal {
public:
    // UTF-8 has to be on, or each byte of a box character would land in a cell of its own. The
    // callbacks are set before the reset, which brings the screen into its defined starting state.
    VirtualTerminal() : vt_(vterm_new(kScreenRows, kScreenCols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) {
                static_cast<VirtualTerminal*>(user)->cursorVisible_ = val->boolean != 0;
            }
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~VirtualTerminal() { vterm_free(vt_); }
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    // 1-based, as the console model.
    VTermScreenCell cell(int row, int col) const {
        // libvterm counts from 0, so cell(3, 5) reads its row 2, column 4.
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
    std::pair<int, int> cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return {pos.row + 1, pos.col + 1};
    }
    bool cursorVisible() const { return cursorVisible_; }

private:
    VTerm* vt_;
    VTermScreen* screen_ = nullptr;
    // libvterm keeps a pointer to this table and to the object itself, so the table must live as
    // long as vt_ and the object must not be copied or moved.
    VTermScreenCallbacks callbacks_{};
    bool cursorVisible_ = true;
};

// Gives the palette number of a colour, or nothing for a direct RGB or default colour. The
// defaults are ruled out separately because a default colour can carry an index as well, and would
// then pass for one the renderer had set.
std::optional<int> indexedColor(const VTermColor& color) {
    if (!VTERM_COLOR_IS_INDEXED(&color) || VTERM_COLOR_IS_DEFAULT_FG(&color) ||
        VTERM_COLOR_IS_DEFAULT_BG(&color)) {
        return std::nullopt;
    }
    return color.indexed.idx;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // An empty optional removes the variable, while an empty string sets it to nothing; the tests
    // treat these as different cases. The old value is copied first, because setenv may invalidate
    // the pointer from getenv.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A sample page: a box corner and line in yellow on blue, a blinking light red
// letter, a smiley.
void drawSample(LocalConsole& console) {
    // The high half of the attribute holds the background and the blink bit, the low half the
    // foreground: 0x1E is background 1 (blue) with foreground 14 (yellow), and 0x8C is blink
    // (0x80), background 0 and foreground 12 (light red).
    console.putCell(3, 5, 0xC9, 0x1E);
    console.putCell(3, 6, 0xCD, 0x1E);
    console.putCell(4, 5, 'A', 0x8C);
    console.putCell(5, 1, 0x01, 0x07);
    console.locate(10, 20);
}

// A console drawn by the curses renderer on a pty of its own, the set-up
// every renderer case shares. The pty's modes from before the renderer took
// it are kept for the cases that look at what it gives back.
struct RenderedConsole {
    // An unusable pty and a terminal type that curses does not know both leave renderer null, so
    // ready() covers the two.
    explicit RenderedConsole(const char* term = "xterm-256color") {
        if (!pty.ok()) return;
        modesBefore = pty.slaveModes();
        renderer = CursesRenderer::open(pty.slave(), pty.slave(), term);
    }
    // The console holds a plain pointer to the renderer, so it lets go of it before the members
    // are destroyed.
    ~RenderedConsole() { console.setRenderer(nullptr); }
    RenderedConsole(const RenderedConsole&) = delete;
    RenderedConsole& operator=(const RenderedConsole&) = delete;

    bool ready() const { return renderer != nullptr; }
    // Attaches the renderer to the console, after drawing the sample page on
    // it when asked to.
    void attach(bool withSample) {
        // Drawing before attaching means the page exists only in the console's memory at first, so
        // the sample shows up on the terminal only if attaching sends the existing contents.
        if (withSample) drawSample(console);
        console.setRenderer(renderer.get());
    }

    // Members are destroyed from last to first. The pty comes first here so that its slave is
    // still open when the renderer goes and puts the modes back.
    Pty pty;
    termios modesBefore{};
    std::unique_ptr<CursesRenderer> renderer;
    LocalConsole console;
};

TEST(TerminalRendererTest, DrawsCodePage437AsUnicodeWithColoursAndBlink) {
    struct Case {
        const char* term;
        int yellow;       // index the bright colour arrives as
        bool boldBright;  // bright by bold (8-colour terminal)
        int lightRed;
    };
    // Yellow is colour 14, that is 8 + 6. The terminal orders its colours with red and blue
    // swapped, so 6 becomes 3: 8 + 3 = 11 with 256 colours, or 3 with bold on eight. Light red, 12
    // = 8 + 4, becomes 9 or bold 1 in the same way.
    const Case cases[] = {{"xterm-256color", 11, false, 9}, {"xterm", 3, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        RenderedConsole t(c.term);
        ASSERT_TRUE(t.ready());
        t.attach(true);
        VirtualTerminal vt;
        vt.feed(t.pty.drain());

        const VTermScreenCell corner = vt.cell(3, 5);
        EXPECT_EQ(corner.chars[0], 0x2554u);
        EXPECT_EQ(vt.cell(3, 6).chars[0], 0x2550u);
        EXPECT_EQ(indexedColor(corner.fg), c.yellow);
        EXPECT_EQ(corner.attrs.bold != 0, c.boldBright);
        // Blue is 1 in the attribute byte but 4 in the terminal's palette.
        EXPECT_EQ(indexedColor(corner.bg), 4);  // blue
        EXPECT_EQ(corner.attrs.blink, 0u);

        const VTermScreenCell letter = vt.cell(4, 5);
        EXPECT_EQ(letter.chars[0], static_cast<uint32_t>('A'));
        EXPECT_EQ(letter.attrs.blink, 1u);
        EXPECT_EQ(indexedColor(letter.fg), c.lightRed);
        EXPECT_EQ(indexedColor(letter.bg), 0);

        EXPECT_EQ(vt.cell(5, 1).chars[0], 0x263Au);
        EXPECT_EQ(vt.cursor(), std::make_pair(10, 20));
    }
}

TEST(TerminalRendererTest, SendsOnlyWhatChanged) {
    RenderedConsole t;
    ASSERT_TRUE(t.ready());
    t.attach(false);
    t.console.locate(1, 1);
    // 80 * 20 characters fill rows 1 to 20 exactly, so the last x falls on row 20, column 80.
    t.console.print(std::string(80 * 20, 'x'));
    VirtualTerminal vt;
    const std::string full = t.pty.drain();
    vt.feed(full);
    EXPECT_EQ(vt.cell(20, 80).chars[0], static_cast<uint32_t>('x'));

    t.console.refresh();
    // Nothing has changed since the last drawing, so a few control bytes are the most that may be
    // sent.
    EXPECT_LE(t.pty.drain().size(), 8u);

    t.console.putCell(12, 40, 0xDB, 0x0F);
    const std::string oneCell = t.pty.drain();
    vt.feed(oneCell);
    EXPECT_EQ(vt.cell(12, 40).chars[0], 0x2588u);
    EXPECT_EQ(vt.cell(12, 41).chars[0], static_cast<uint32_t>('x'));
    // Fewer than 80 bytes leaves no room for sending the whole row again, as each of its columns
    // takes at least one byte.
    EXPECT_LT(oneCell.size(), 80u) << testing::PrintToString(oneCell);
    EXPECT_GT(full.size(), 1600u);
}

TEST(TerminalRendererTest, CursorVisibilityAndBellReachTheTerminal) {
    RenderedConsole t;
    ASSERT_TRUE(t.ready());
    t.attach(false);
    VirtualTerminal vt;
    vt.feed(t.pty.drain());
    EXPECT_TRUE(vt.cursorVisible());

    t.console.showCursor(false);
    // Moves the cursor while it is hidden: its position must still reach the terminal, even in the
    // last column of the last row.
    t.console.locate(25, 80);
    vt.feed(t.pty.drain());
    EXPECT_FALSE(vt.cursorVisible());
    EXPECT_EQ(vt.cursor(), std::make_pair(25, 80));

    t.console.showCursor(true);
    t.console.bell();
    const std::string out = t.pty.drain();
    vt.feed(out);
    EXPECT_TRUE(vt.cursorVisible());
    // The bell leaves no trace on the emulated screen, so it is looked for in the bytes
    // themselves.
    EXPECT_NE(out.find('\a'), std::string::npos);
}

TEST(TerminalRendererTest, SuspendGivesTheTerminalBackAndResumeRedrawsEverything) {
    RenderedConsole t;
    ASSERT_TRUE(t.ready());
    const termios before = t.modesBefore;
    // The terminal must start in line mode, or the checks for raw mode and for the modes coming
    // back would prove nothing.
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    t.attach(true);
    t.pty.drain();
    EXPECT_EQ(t.pty.slaveModes().c_lflag & (ICANON | ECHO), 0u);  // raw while drawing

    t.renderer->suspend();
    EXPECT_EQ(t.pty.slaveModes().c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    t.console.print("hidden");  // drawn later, not while another program has the terminal
    const std::string whileSuspended = t.pty.drain();
    EXPECT_EQ(whileSuspended.find("hidden"), std::string::npos);

    t.renderer->resume();
    EXPECT_EQ(t.pty.slaveModes().c_lflag & (ICANON | ECHO), 0u);
    VirtualTerminal fresh;  // sees only what was sent after the resume
    fresh.feed(t.pty.drain());
    EXPECT_EQ(fresh.cell(3, 5).chars[0], 0x2554u);
    EXPECT_EQ(fresh.cell(4, 5).attrs.blink, 1u);
    // The console must drop its pointer before the renderer is destroyed below.
    t.console.setRenderer(nullptr);

    // Destroying the renderer has to restore the local modes completely, though it was resumed and
    // had made the terminal raw again.
    t.renderer.reset();
    EXPECT_EQ(t.pty.slaveModes().c_lflag, before.c_lflag);
}

TEST(TerminalRendererTest, RedrawsThePageWhenTheTerminalIsResized) {
    RenderedConsole t;
    ASSERT_TRUE(t.ready());
    t.attach(true);
    t.pty.drain();

    t.pty.resize(40, 132);
    // raise() returns after a handler in this thread has run, so the refresh that follows already
    // knows of the new size.
    raise(SIGWINCH);  // the pty is not this process's terminal: no signal of its own
    t.console.refresh();
    t.console.refresh();
    // The emulator keeps the normal screen size, which is enough to see that the page is still
    // drawn from the top left corner. Being blank at first, it shows the sample only if the page
    // was sent again.
    VirtualTerminal fresh;
    fresh.feed(t.pty.drain());
    EXPECT_EQ(fresh.cell(3, 5).chars[0], 0x2554u);
    EXPECT_EQ(fresh.cell(5, 1).chars[0], 0x263Au);
}

TEST(TerminalRendererTest, UnknownTerminalTypeGivesNoRenderer) {
    RenderedConsole t("no-such-terminal-type");
    ASSERT_TRUE(t.pty.ok());
    EXPECT_EQ(t.renderer, nullptr);
    // A failed open must leave the terminal in line mode.
    EXPECT_NE(t.pty.slaveModes().c_lflag & ICANON, 0u);
}

class TerminalKeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        pty.makeSlaveRaw();
        keyboard.attach(pty.slave());
    }
    // Keys typed, read as they arrive.
    std::vector<BiosKey> readKeys(size_t count) {
        std::vector<BiosKey> keys;
        while (keys.size() < count && pty.slaveReadable()) {
            for (BiosKey k = keyboard.readKey(); !k.empty(); k = keyboard.readKey()) {
                keys.push_back(k);
            }
        }
        return keys;
    }

    Pty pty;
    // The keyboard asks for the time through this member, so a test moves the clock by changing it
    // and never has to sleep.
    int64_t nowMs = 1000;
    TerminalKeyboard keyboard{[this] { return nowMs; }};
};

TEST_F(TerminalKeyboardTest, ReadsDecodedKeys) {
    EXPECT_EQ(keyboard.pollDescriptor(), pty.slave());
    // Twelve bytes make four keys: x, the Up sequence, the F8 sequence and Enter, where the line
    // feed after the carriage return adds no key. Keys without a character come as a zero byte
    // followed by the scan code.
    pty.type("x\x1b[A\x1b[19~\r\n");
    EXPECT_EQ(readKeys(4), (std::vector<BiosKey>{"x", BiosKey{'\0', char(scan::Up)},
                                                 BiosKey{'\0', char(scan::F8)}, "\r"}));
}

TEST_F(TerminalKeyboardTest, ALoneEscIsTheEscKeyAfterTheEscapeTimeout) {
    pty.type("\x1b");
    ASSERT_TRUE(pty.slaveReadable());
    EXPECT_FALSE(keyboard.hasBufferedInput());
    // With the Esc first seen at 1000, it is still undecided at 1000 + kEscapeTimeoutMs - 1, as it
    // could begin a sequence, and becomes a key one millisecond later. Reading it uses it up.
    nowMs += kEscapeTimeoutMs - 1;
    EXPECT_FALSE(keyboard.hasBufferedInput());
    nowMs += 1;
    EXPECT_TRUE(keyboard.hasBufferedInput());
    EXPECT_EQ(keyboard.readKey(), "\x1b");
    EXPECT_EQ(keyboard.readKey(), "");
}

TEST_F(TerminalKeyboardTest, FlushDropsTypeAhead) {
    pty.type("abc\x1b");
    ASSERT_TRUE(pty.slaveReadable());
    keyboard.flush();
    // Gives an Esc left behind in the decoder time to turn into a key. The d typed afterwards must
    // also arrive alone, not joined to that Esc.
    nowMs += 1000;
    EXPECT_FALSE(keyboard.hasBufferedInput());
    EXPECT_EQ(keyboard.readKey(), "");
    pty.type("d");
    EXPECT_EQ(readKeys(1), std::vector<BiosKey>{"d"});
}

TEST_F(TerminalKeyboardTest, AHungUpTerminalIsNoLongerPolled) {
    pty.closeMaster();
    EXPECT_FALSE(keyboard.hasBufferedInput());
    EXPECT_EQ(keyboard.readKey(), "");
    // A hung-up descriptor reports ready on every poll, so a loop that went on waiting for it
    // would never sleep. The reads above are what let the keyboard notice the hang-up.
    EXPECT_EQ(keyboard.pollDescriptor(), -1);
}

TEST(TerminalKeyboardDetachedTest, WithoutATerminalThereAreNoKeys) {
    TerminalKeyboard keyboard([] { return int64_t{0}; });
    EXPECT_EQ(keyboard.pollDescriptor(), -1);
    EXPECT_FALSE(keyboard.hasBufferedInput());
    EXPECT_EQ(keyboard.readKey(), "");
    // Flushing with nothing attached must simply return.
    keyboard.flush();
}

TEST(TerminalSpeakerTest, RingsOnlyWithATerminal) {
    struct CountingRenderer : ConsoleRenderer {
        void present(const std::array<Cell, kScreenRows * kScreenCols>&, int, int, bool) override {}
        void bell() override { ++bells; }
        void suspend() override {}
        void resume() override {}
        int bells = 0;
    } renderer;
    LocalConsole console;
    TerminalSpeaker speaker(console);
    speaker.beep();
    console.setRenderer(&renderer);
    speaker.beep();
    // The beep made before the renderer was attached is lost, not saved up for later, so the count
    // is 1 and not 2.
    EXPECT_EQ(renderer.bells, 1);
    console.setRenderer(nullptr);
}

// Records the order of suspend and resume around the shell.
struct ShellRenderer : ConsoleRenderer {
    void present(const std::array<Cell, kScreenRows * kScreenCols>&, int, int, bool) override {}
    void bell() override {}
    void suspend() override { events += "S"; }
    void resume() override { events += "R"; }
    std::string events;
};

class TerminalShellTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    // Makes an executable script in the fake platform's files and returns its full path, fit to be
    // used as SHELL.
    std::string writeScript(const std::string& name, const std::string& body) {
        fake.writeFile(name, "#!/bin/sh\n" + body);
        chmod(fake.path(name).c_str(), 0755);
        return fake.path(name);
    }

    Pty pty;
    test::FakePlatform fake;
    test::FakeEnvironment env;
    TerminalShell shell{env};
    ShellRenderer renderer;
};

// Takes the 16 hex digits of a signal mask from a line such as SigBlk, colon, tab, digits: the
// value starts two characters after the name. Returns an empty string when the field is missing,
// which fails the comparisons.
std::string statusField(const std::string& text, const std::string& field) {
    const size_t at = text.find(field + ":\t");
    if (at == std::string::npos) return {};
    return text.substr(at + field.size() + 2, 16);
}

// The door blocks hang-up and termination for its link and ignores broken
// pipes; the shell gets none of that, and the terminal for all three streams.
TEST_F(TerminalShellTest, RunsTheShellOnTheTerminalWithPlainSignals) {
    // The probe uses each stream once: grep writes to standard output, read takes standard input,
    // and the echo goes to standard error. grep reports its own masks, which it inherits from the
    // shell.
    env.set("SHELL", writeScript("probe",
                                 "grep -E '^Sig(Blk|Ign):' /proc/self/status\n"
                                 "read line\necho \"got:$line\" >&2\n"));
    shell.attach(SysopTerminal{pty.slave(), pty.slave(), &renderer});
    // Typed ahead, because runShell() returns only when the shell has ended; the pty holds the
    // line until the script reads it.
    pty.type("hello\n");

    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &oldMask);
    struct sigaction ignore {};
    struct sigaction oldPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    shell.runShell();
    // The process gets its own signal settings back before any check, so a failing assertion
    // cannot leave them changed for later tests.
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);

    const std::string out = pty.drain();
    EXPECT_NE(out.find("got:hello"), std::string::npos) << out;
    EXPECT_EQ(statusField(out, "SigBlk"), "0000000000000000") << out;
    const std::string ignored = statusField(out, "SigIgn");
    ASSERT_EQ(ignored.size(), 16u) << out;
    // Signal n is bit n - 1 of the mask. Other bits are left alone, as signals ignored by whatever
    // started the tests stay ignored across exec.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << out;
    EXPECT_EQ(renderer.events, "SR");
}

TEST_F(TerminalShellTest, FallsBackToBinShWithoutShell) {
    shell.attach(SysopTerminal{pty.slave(), pty.slave(), nullptr});
    // The terminal echoes the typed line, so searching for plain text would find the echo. The sum
    // appears as 42 only if a shell has worked it out.
    pty.type("echo via-sh-$((6*7))\nexit\n");
    shell.runShell();
    EXPECT_NE(pty.drain().find("via-sh-42"), std::string::npos);
}

TEST_F(TerminalShellTest, DoesNothingWithoutATerminal) {
    env.set("SHELL", writeScript("mark", "touch \"" + fake.path("ran") + "\"\n"));
    shell.runShell();
    EXPECT_FALSE(fake.fileExists("ran"));
    // The same script must run once a terminal is attached, which shows that the missing file
    // above was due to the missing terminal and not to a broken script.
    shell.attach(SysopTerminal{pty.slave(), pty.slave(), &renderer});
    shell.runShell();
    EXPECT_TRUE(fake.fileExists("ran"));
}

TEST(RealPlatformTest, CommandLineIsTheArgumentsJoinedByBlanks) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"wishboard"}, ""},
        {{"wishboard", "door.cfg"}, "door.cfg"},
        {{"wishboard", "/bbs/Door.Cfg", "LOCAL", "/FD"}, "/bbs/Door.Cfg LOCAL /FD"},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The pointers refer to the strings in the case table, which outlives the platform object.
        // The closing null is not counted in the number of arguments.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        RealPlatform real(static_cast<int>(c.args.size()), argv.data());
        EXPECT_EQ(real.platform().commandLine, c.line);
    }
}

TEST(RealPlatformTest, NamedConsoleTerminalIsDrawnOnAndGivenBack) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const termios before = pty.slaveModes();
    ScopedEnv term("TERM", "xterm-256color");
    ScopedEnv console("WISHBOARD_CONSOLE", pty.name());
    char name[] = "wishboard";
    char* argv[] = {name, nullptr};
    {
        RealPlatform real(1, argv);
        Platform& p = real.platform();
        EXPECT_FALSE(p.console.hasTerminal());
        // The terminal named in the environment is used even though standard input belongs to the
        // caller.
        p.chooseConsoleTerminal(false, true);  // a remote call on standard input
        ASSERT_TRUE(p.console.hasTerminal());
        EXPECT_GE(p.keyboard.pollDescriptor(), 0);
        p.console.locate(2, 3);
        p.console.print("Wishboard \xcd");
        p.console.consoleWrite("\x1b[3;1Hcaller");
        VirtualTerminal vt;
        vt.feed(pty.drain());
        EXPECT_EQ(vt.cell(2, 3).chars[0], static_cast<uint32_t>('W'));
        // The text starts in column 3 and has ten characters before the line character, which
        // therefore lands in column 13.
        EXPECT_EQ(vt.cell(2, 13).chars[0], 0x2550u);
        EXPECT_EQ(vt.cell(3, 1).chars[0], static_cast<uint32_t>('c'));

        pty.type("q");
        ASSERT_TRUE(pty.slaveReadable());
        EXPECT_EQ(p.keyboard.readKey(), "q");
    }
    // Checked after the block, since it is the end of the platform object that gives the terminal
    // back.
    EXPECT_EQ(pty.slaveModes().c_lflag, before.c_lflag);
}

// A named console may be of another type than the door's own TERM.
TEST(RealPlatformTest, NamedConsoleTakesItsOwnTerminalType) {
    struct Case {
        const char* own;  // WISHBOARD_CONSOLE_TERM, or null
        bool drawn;
    };
    // Unset and empty count alike: neither names a type, which leaves the unknown one in TERM, and
    // nothing can be drawn.
    const Case cases[] = {{nullptr, false}, {"", false}, {"xterm-256color", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own ? c.own : "(unset)");
        Pty pty;
        ASSERT_TRUE(pty.ok());
        ScopedEnv term("TERM", "no-such-terminal-type");
        ScopedEnv console("WISHBOARD_CONSOLE", pty.name());
        ScopedEnv own("WISHBOARD_CONSOLE_TERM",
                      c.own ? std::optional<std::string>(c.own) : std::nullopt);
        char name[] = "wishboard";
        char* argv[] = {name, nullptr};
        RealPlatform real(1, argv);
        real.platform().chooseConsoleTerminal(false, true);
        EXPECT_EQ(real.platform().console.hasTerminal(), c.drawn);
    }
}

using test::StdioSwap;

// Without WISHBOARD_CONSOLE the sysop's terminal is the one on standard
// input, for a local call or a link elsewhere, drawn on even when standard
// output goes somewhere else.
TEST(RealPlatformTest, StandardInputTerminalIsTheSysopsUnlessTheCallerIsOnIt) {
    enum Stream { ThePty, DevNull };
    struct Case {
        const char* name;
        Stream in, out;
        bool localCall, linkOnStdio;
        bool drawn;
    };
    // The terminal is drawn on when standard input is a terminal and either the call is local or
    // the link is not on standard input and output. Where standard output goes makes no
    // difference.
    const Case cases[] = {
        {"local call in a terminal", ThePty, ThePty, true, false, true},
        {"local drop file under /FD", ThePty, ThePty, true, true, true},
        {"remote call on another descriptor", ThePty, ThePty, false, false, true},
        {"caller on standard input", ThePty, ThePty, false, true, false},
        {"standard output redirected", ThePty, DevNull, true, false, true},
        {"standard input not a terminal", DevNull, ThePty, true, false, false},
    };
    ScopedEnv term("TERM", "xterm-256color");
    ScopedEnv console("WISHBOARD_CONSOLE", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(devNull, 0);
        // Results are kept and checked after the block: inside it, standard output is the pty or
        // /dev/null, where a failure message would be lost or mixed into the drained output.
        bool attached = false;
        std::string key;
        {
            StdioSwap swap(c.in == ThePty ? pty.slave() : devNull,
                           c.out == ThePty ? pty.slave() : devNull);
            char name[] = "wishboard";
            char* argv[] = {name, nullptr};
            RealPlatform real(1, argv);
            Platform& p = real.platform();
            p.chooseConsoleTerminal(c.localCall, c.linkOnStdio);
            attached = p.console.hasTerminal();
            p.console.locate(4, 7);
            p.console.print("sysop");
            if (attached) {
                pty.type("k");
                if (pty.slaveReadable()) key = p.keyboard.readKey();
            }
            swap.restore();
        }
        close(devNull);
        EXPECT_EQ(attached, c.drawn);
        VirtualTerminal vt;
        vt.feed(pty.drain());
        // Text must be there exactly when the terminal was taken; on a caller's own terminal
        // nothing of the sysop's page may show.
        EXPECT_EQ(vt.cell(4, 7).chars[0] == static_cast<uint32_t>('s'), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(key, "k");
        }
    }
}

TEST(RealPlatformTest, NoConsoleTerminalUnlessOneCanBeUsed) {
    // A word that turns the console off, a device that opens but is not a terminal, and a path
    // that cannot be opened.
    const std::string names[] = {"none", "/dev/null", "/nonexistent/tty"};
    for (const std::string& named : names) {
        SCOPED_TRACE(named);
        ScopedEnv console("WISHBOARD_CONSOLE", named);
        char name[] = "wishboard";
        char* argv[] = {name, nullptr};
        RealPlatform real(1, argv);
        real.attachConsoleTerminal(true, false);
        EXPECT_FALSE(real.platform().console.hasTerminal());
        EXPECT_EQ(real.platform().keyboard.pollDescriptor(), -1);
        real.platform().console.print("kept in memory");
        // The console model works without a terminal: printed text is stored in its cells.
        EXPECT_EQ(real.platform().console.cellAt(1, 1).ch, 'k');
        // Nobody sees what the console device would draw there.
        real.platform().console.consoleWrite("\x1b[1;1Hcaller's text");
        EXPECT_EQ(real.platform().console.cellAt(1, 1).ch, 'k');
    }
}

}  // namespace
}  // namespace wb

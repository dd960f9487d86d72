// Checks the end-to-end harness itself against small shell children, so
// that a failing whole-program test points at the program, not the harness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"

namespace wb::e2e {
namespace {

// Runs the script under /bin/sh in the node's directory. With the default socket caller the script
// reaches the caller's line through descriptor 3, as the &3 redirections show; a pty caller is on
// standard input and output instead.
std::unique_ptr<DoorRun> shell(const NodeDir& node, const std::string& script,
                               DoorOptions options = {}) {
    return DoorRun::command(node, {"/bin/sh", "-c", script}, std::move(options));
}

TEST(HarnessScreen, RendersColoursAndCodePage437) {
    NodeDir node;
    // Bright yellow on blue box-drawing bar, then blinking red, then reset.
    auto run = shell(node,
                     "printf '\\033[2J\\033[1;1H\\033[1;33;44m\\263\\315\\033[0;5;31m\\002x"
                     "\\033[0m plain\\033[3;5H\\204' >&3; cat <&3 >/dev/null");
    ASSERT_TRUE(run->waitFor("plain"));
    struct Expect {
        int row, col;
        char32_t ch;
        int fg, bg;
        bool bold, blink;
    };
    // Bold adds 8 to a foreground colour: 33 is yellow, 3, and with bold it is expected as 11. The
    // reset before the red drops the bold, so 31 stays 1, and after the last reset the cells are 7
    // on 0.
    const Expect cases[] = {
        {1, 1, U'\u2502', 11, 4, true, false},  // 0xB3 box vertical
        {1, 2, U'\u2550', 11, 4, true, false},  // 0xCD double horizontal
        {1, 3, U'\u263B', 1, 0, false, true},   // 0x02 shows as its symbol
        {1, 4, U'x', 1, 0, false, true},       {1, 6, U'p', 7, 0, false, false},
        {3, 5, U'\u00E4', 7, 0, false, false},  // 0x84
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE("row " + std::to_string(e.row) + " col " + std::to_string(e.col));
        ScreenCell c = run->caller().cell(e.row, e.col);
        EXPECT_EQ(c.ch, e.ch);
        EXPECT_EQ(c.fg, e.fg);
        EXPECT_EQ(c.bg, e.bg);
        EXPECT_EQ(c.bold, e.bold);
        EXPECT_EQ(c.blink, e.blink);
    }
    EXPECT_EQ(run->caller().rowText(1), "\u2502\u2550\u263Bx plain");
    EXPECT_EQ(run->caller().rowText(3), "    \u00E4");
    EXPECT_EQ(run->caller().cursor().row, 3);
    // The single character written at column 5 leaves the cursor one column further on.
    EXPECT_EQ(run->caller().cursor().col, 6);
    run->hangUp();
    EXPECT_EQ(run->waitExit(), 0);
}

TEST(HarnessScreen, FormFeedClearsAndControlsAct) {
    Screen screen(Screen::Encoding::Cp437);
    // The literal is split after \x0c and \x08 because a hex escape takes in every hex digit that
    // follows, and A and C are hex digits. The backspace puts C over B, then the tab goes from
    // column 2 to column 9, which leaves seven blanks before D.
    screen.feed(
        "old text\r\n\x0c"
        "A\r\nB\x08"
        "C\tD");
    EXPECT_FALSE(screen.contains("old"));
    EXPECT_EQ(screen.rowText(1), "A");
    EXPECT_EQ(screen.rowText(2), "C       D");
}

TEST(HarnessScreen, SysopScreenTakesUtf8) {
    // Colour 93 is bright by itself, so 11 is expected here without a bold attribute.
    auto screen = renderSysopScreen("\x1b[?1049h\x1b[2;3H\x1b[93;41m\xe2\x95\x94ok");
    EXPECT_EQ(screen->rowText(2), "  \u2554ok");
    ScreenCell c = screen->cell(2, 3);
    EXPECT_EQ(c.ch, U'\u2554');
    EXPECT_EQ(c.fg, 11);
    EXPECT_EQ(c.bg, 1);
}

// The child reports what it read back on the line, made visible.
TEST(HarnessQueries, CursorReportAnsweredOrNot) {
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answering" : "silent");
        NodeDir node;
        DoorOptions options;
        options.answerQueries = answer;
        // The dd ends after exactly seven bytes, the length of the report ESC [5;10R, and tr makes
        // its ESC a visible E. The report gives the position at the query, before "ready" moved
        // the cursor on.
        auto run = shell(node,
                         "printf '\\033[5;10H\\033[6nready' >&3;"
                         "c=$(dd bs=1 count=7 <&3 2>/dev/null | tr '\\033' E);"
                         "printf '\\033[1;1H[%s]' \"$c\" >&3; cat <&3 >/dev/null",
                         options);
        ASSERT_TRUE(run->waitFor("ready"));
        // Seven bytes again, so that dd can end without a report. An unwanted report would come
        // first and push these out of the brackets.
        if (!answer) run->send("x123456");
        ASSERT_TRUE(run->waitFor("]"));
        EXPECT_EQ(run->caller().rowText(1), answer ? "[E[5;10R]" : "[x123456]");
        run->hangUp();
        EXPECT_EQ(run->waitExit(), 0);
    }
}

TEST(HarnessRun, RunsInNodeDirWithChosenEnvironment) {
    NodeDir node;
    node.write("in/DOOR.SYS", "COM1:\r\n");
    DoorOptions options;
    options.env = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T23:58:00"}, {"TERM", "vt100"}};
    // TERM is expected as xterm-256color although the options ask for vt100, while the clock
    // setting does get through.
    auto run = shell(node,
                     "printf '%s|%s|%s|%s|' \"$TERM\" \"$LANG\" \"$WISHBOARD_TEST_CLOCK\""
                     " \"$WISHBOARD_COM1\" >&3; head -c 5 in/DOOR.SYS >&3; printf made >out.txt;"
                     " exit 7",
                     options);
    EXPECT_EQ(run->waitExit(), 7);
    EXPECT_EQ(run->caller().rowText(1), "xterm-256color|C.UTF-8|2026-12-23T23:58:00|fd:3|COM1:");
    EXPECT_EQ(node.read("out.txt"), "made");
    EXPECT_TRUE(node.exists("in/DOOR.SYS"));
    EXPECT_FALSE(node.exists("missing"));
}

TEST(HarnessRun, HangUpIsSeenOnSocketAndPty) {
    {
        SCOPED_TRACE("socket: end of file");
        NodeDir node;
        auto run = shell(node, "printf hi >&3; cat <&3 >/dev/null; exit 4");
        ASSERT_TRUE(run->waitFor("hi"));
        run->hangUp();
        EXPECT_EQ(run->waitExit(), 4);
    }
    {
        SCOPED_TRACE("pty: SIGHUP to the session");
        NodeDir node;
        DoorOptions options;
        options.caller = DoorOptions::Caller::Pty;
        // The shell runs its HUP trap only once the foreground cat has ended, and exit status 5
        // shows that the trap ran.
        auto run =
            shell(node, "trap 'exit 5' HUP; stty raw -echo; printf hi; cat >/dev/null", options);
        ASSERT_TRUE(run->waitFor("hi"));
        run->hangUp();
        EXPECT_EQ(run->waitExit(), 5);
    }
}

TEST(HarnessRun, PtyCallerIsStandardInputAndOutput) {
    NodeDir node;
    DoorOptions options;
    options.caller = DoorOptions::Caller::Pty;
    auto run = shell(node,
                     "stty raw -echo; [ -t 0 ] && [ -t 1 ] && printf tty;"
                     " c=$(dd bs=1 count=3 2>/dev/null); printf ' got %s' \"$c\"",
                     options);
    // "tty" is printed after stty, so once it is seen the line is raw: three bytes arrive without
    // a newline, and no echo doubles them on the screen.
    ASSERT_TRUE(run->waitFor("tty"));
    run->send("abc");
    EXPECT_EQ(run->waitExit(), 0);
    EXPECT_EQ(run->caller().rowText(1), "tty got abc");
}

TEST(HarnessRun, LocalCallHasNullInputAndCapturedOutput) {
    NodeDir node;
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    // The cat returns at once with status 0 because its input is empty. WISHBOARD_COM1 is blank in
    // a local call, hence the space before the newline, and standard error lands in the same
    // output.
    auto run = shell(node, "cat; echo \"rc=$? $WISHBOARD_COM1\"; echo oops >&2", options);
    EXPECT_EQ(run->waitExit(), 0);
    EXPECT_EQ(run->output(), "rc=0 \noops\n");
}

TEST(HarnessRun, SysopPtyBothWays) {
    NodeDir node;
    DoorOptions options;
    options.sysopPty = true;
    auto run = shell(node,
                     "printf '\\342\\225\\221sysop' >\"$WISHBOARD_CONSOLE\";"
                     " read line <\"$WISHBOARD_CONSOLE\"; printf '[%s]' \"$line\" >&3",
                     options);
    ASSERT_TRUE(run->waitForSysop("\u2551sysop"));
    // The newline is needed, since the shell's read waits for a whole line.
    run->sendSysop("keys\n");
    EXPECT_EQ(run->waitExit(), 0);
    EXPECT_EQ(run->caller().rowText(1), "[keys]");
}

TEST(HarnessRun, SignalsAndCpuTime) {
    NodeDir node;
    // The loop burns processor time before "busy" appears, so the reading that follows has
    // something to measure.
    auto run = shell(node,
                     "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done; printf busy >&3;"
                     " cat <&3 >/dev/null");
    ASSERT_TRUE(run->waitFor("busy"));
    EXPECT_GT(run->cpuTimeMs(), 0);
    run->sigterm();
    // A child ended by a signal is reported the shell's way, as 128 plus the signal number;
    // SIGTERM is 15.
    EXPECT_EQ(run->waitExit(), 128 + 15);
}

TEST(HarnessRun, TimeoutReportsFalse) {
    NodeDir node;
    auto run = shell(node, "printf nothing >&3; cat <&3 >/dev/null");
    // A wait that runs out returns false and leaves what did arrive on the caller's screen.
    EXPECT_FALSE(run->waitFor("never shown", 300));
    EXPECT_TRUE(run->caller().contains("nothing"));
}

}  // namespace
}  // namespace wb::e2e

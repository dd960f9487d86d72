// The sysop's console keys on the built program: a remote caller types a
// request while the sysop, on a terminal of their own, opens a chat, throws
// the caller out or shells out and comes back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// The sysop's keys as an xterm sends them.
constexpr std::string_view kF5 = "\x1b[15~";
constexpr std::string_view kF8 = "\x1b[19~";
constexpr std::string_view kF10 = "\x1b[21~";
constexpr std::string_view kEsc = "\x1b";

// A node with a remote DOOR.SYS caller (COM1, colour, 60 minutes) and the
// sysop's terminal on a pty; the clock runs from 12:00 at 20 times real time.
class SysopVisit {
public:
    SysopVisit() {
        node.write("door.cfg", bookConfig(bookLines("2", 3, shortCreditTexts())));
        node.write("DOOR.SYS", remoteDoorSys("JOHN SMITH", ""));
    }

    void start(std::map<std::string, std::string> env = {}) {
        DoorOptions options;
        options.args = {"door.cfg"};
        options.sysopPty = true;
        options.env = std::move(env);
        options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "20";
        run = std::make_unique<DoorRun>(node, std::move(options));
    }

    // Through the menus to the request's input box, with "Tel" typed.
    bool reachTheLineInput() {
        const std::array<std::pair<const char*, const char*>, 4> steps{
            {{"[N/y]", "y"}, {"[A/r/q]", "a"}, {"AutoMatically", "Tel"}, {"Tel", ""}}};
        for (const auto& [text, keys] : steps) {
            if (!run->waitFor(text)) return false;
            run->send(keys);
        }
        return true;
    }

    std::vector<std::string> callerRows() {
        std::vector<std::string> rows;
        for (int r = 1; r <= 23; ++r) rows.push_back(run->caller().rowText(r));
        return rows;
    }

    std::string diagnostics() { return run->diagnostics(); }

    NodeDir node;
    std::unique_ptr<DoorRun> run;
};

int minuteOf(const std::string& hhmm) {
    int h = 0, m = 0;
    if (std::sscanf(hhmm.c_str(), "%d:%d", &h, &m) != 2) return -1;
    return h * 60 + m;
}

// The hh:mm that follows a text on the caller's screen.
std::string timeAfter(Screen& screen, std::string_view text) {
    for (int r = 1; r <= screen.rows(); ++r) {
        const std::string row = screen.rowText(r);
        const size_t at = row.find(text);
        if (at != std::string::npos) return row.substr(at + text.size(), 5);
    }
    return {};
}

TEST(SysopConsole, ChatDuringALineInputThenBackToTheLine) {
    SysopVisit v;
    v.start();
    ASSERT_TRUE(v.reachTheLineInput()) << v.diagnostics();
    v.run->pumpFor(300);
    const std::vector<std::string> before = v.callerRows();

    v.run->sendSysop(kF10);
    ASSERT_TRUE(v.run->waitFor("Sysop CHAT active at")) << v.diagnostics();
    v.run->send("hello there\r");
    ASSERT_TRUE(v.run->waitFor("hello there")) << v.diagnostics();
    // The sysop types once the caller's Enter has started the next line: a
    // key from each side in the same look gives the Enter alone.
    ASSERT_TRUE(v.run->waitFor([&] { return v.run->caller().cursor().row == 4; }))
        << v.diagnostics();
    v.run->sendSysop("hi John\r");
    ASSERT_TRUE(v.run->waitFor("hi John")) << v.diagnostics();
    // Both sides' typing in light green.
    {
        Screen& s = v.run->caller();
        for (int r = 1; r <= 23; ++r) {
            const size_t at = s.rowText(r).find("hi John");
            if (at != std::string::npos) {
                EXPECT_EQ(s.cell(r, static_cast<int>(at) + 1).fg, 10);
            }
        }
    }
    // Over a minute of the door's time, and typing keeps the chat alive.
    v.run->pumpFor(2000);
    v.run->send("x");
    v.run->pumpFor(2000);
    v.run->sendSysop(kEsc);
    ASSERT_TRUE(v.run->waitFor("Press <")) << v.diagnostics();
    const int started = minuteOf(timeAfter(v.run->caller(), "Sysop CHAT active at "));
    const int ended = minuteOf(timeAfter(v.run->caller(), "Sysop CHAT ended at "));
    ASSERT_GE(started, 12 * 60) << v.diagnostics();
    ASSERT_GT(ended, started) << v.diagnostics();

    v.run->send("\r");
    ASSERT_TRUE(v.run->waitFor([&] { return v.callerRows() == before; }, 10000)) << v.diagnostics();

    // The status row: the minutes left count the chat's minutes back in.
    Screen& sysop = v.run->sysop();
    ASSERT_TRUE(v.run->waitFor([&] {
        const std::string row = sysop.rowText(25);
        return row.size() >= 79 && row.find("HOME=Help") != std::string::npos;
    })) << v.diagnostics();
    const int now = minuteOf(sysop.rowText(25).substr(74, 5));
    const int left = std::stoi(sysop.rowText(25).substr(69, 5));
    EXPECT_EQ(left, 60 - (now - 12 * 60) + (ended - started)) << sysop.dump();

    v.run->send("ix\r");
    ASSERT_TRUE(v.run->waitFor("Add This?")) << v.diagnostics();
    v.run->send("y");
    ASSERT_TRUE(v.run->waitFor("Returning To BBS...")) << v.diagnostics();
    EXPECT_EQ(v.run->waitExit(), 0);
    EXPECT_NE(v.node.read("WishBrd.Lst").find("Telix"), std::string::npos);
}

TEST(SysopConsole, CallerSittingAtTheLineInputCostsNoCpu) {
    SysopVisit v;
    v.start();
    ASSERT_TRUE(v.reachTheLineInput()) << v.diagnostics();
    const int64_t before = v.run->cpuTimeMs();
    // A minute of the door's time, with the link reopened in it.
    v.run->pumpFor(3000);
    // The test clock runs 20 times fast, so the once-a-second looks come 20
    // times a second here, each redrawing the sysop's rows; a loop that
    // looks without waiting uses the whole CPU (about 3000 ms).
    EXPECT_LT(v.run->cpuTimeMs() - before, 600);
    EXPECT_FALSE(v.run->exited());
    v.run->send("ix\r");
    EXPECT_TRUE(v.run->waitFor("Add This?")) << v.diagnostics();
}

TEST(SysopConsole, F8InsideAChatSaysGoodbyeAndWritesTheDropFile) {
    SysopVisit v;
    v.start();
    ASSERT_TRUE(v.reachTheLineInput()) << v.diagnostics();
    v.run->sendSysop(kF10);
    ASSERT_TRUE(v.run->waitFor("Sysop CHAT active at")) << v.diagnostics();
    v.run->sendSysop(kF8);
    ASSERT_TRUE(v.run->waitFor("Thank you for using")) << v.diagnostics();
    EXPECT_TRUE(v.run->waitFor("Test BBS"));
    EXPECT_EQ(v.run->waitExit(), 0);
    EXPECT_FALSE(v.run->caller().contains("Sysop CHAT ended"));
    // Written back (the writer puts the last call date as MM-DD-YY); the
    // request book's own ending never writes DOOR.SYS.
    EXPECT_NE(v.node.read("DOOR.SYS").find("\r\n12-20-26\r\n"), std::string::npos);
    EXPECT_EQ(v.node.read("WishBrd.Lst").find("Tel"), std::string::npos);
}

TEST(SysopConsole, ShellThatExitsAtOnceBringsTheCallerBack) {
    SysopVisit v;
    v.start({{"SHELL", "/bin/true"}, {"WISHBOARD_SHELL", "on"}});
    ASSERT_TRUE(v.reachTheLineInput()) << v.diagnostics();
    v.run->pumpFor(300);
    const std::vector<std::string> before = v.callerRows();
    v.run->sendSysop(kF5);
    ASSERT_TRUE(v.run->waitFor("I'm back. Thanks for waiting!")) << v.diagnostics();
    EXPECT_TRUE(v.run->caller().received().find("Sysop has exited to DOS ...") !=
                std::string::npos);
    ASSERT_TRUE(v.run->waitFor("Press <")) << v.diagnostics();
    v.run->send("\r");
    ASSERT_TRUE(v.run->waitFor([&] { return v.callerRows() == before; }, 10000)) << v.diagnostics();
    v.run->send("ix\r");
    ASSERT_TRUE(v.run->waitFor("Add This?")) << v.diagnostics();
    v.run->send("y");
    ASSERT_TRUE(v.run->waitFor("Returning To BBS...")) << v.diagnostics();
    EXPECT_EQ(v.run->waitExit(), 0);
    EXPECT_NE(v.node.read("WishBrd.Lst").find("Telix"), std::string::npos);
}

// A BBS that hands the caller over on standard input and output (/FD) and
// writes a port of no line into DOOR.SYS (COM0: for a telnet caller, or
// anything outside 1..15): the call stays remote, the caller's keys are
// typing and nothing else, and no sysop key (shell, chat, time, throw out)
// answers them, although no terminal of the sysop's is named.
TEST(SysopConsole, CallerOnStandardIoNeverReachesTheSysopsKeys) {
    for (const char* port : {"COM0:", "COM16", "garbage"}) {
        SCOPED_TRACE(port);
        SysopVisit v;
        // The remote caller's DOOR.SYS on the given port, with only the
        // lines the door needs here.
        Lines door = remoteDoorSysLines("JOHN SMITH", "");
        door[0] = port;
        door[15] = door[16] = door[17] = door[20] = "";
        v.node.write("DOOR.SYS", dosLines(door));
        const std::string marker = v.node.pathOf("shell-ran");
        v.node.write("shell.sh", "#!/bin/sh\ntouch '" + marker + "'\n");
        ASSERT_EQ(chmod(v.node.pathOf("shell.sh").c_str(), 0755), 0);

        DoorOptions options;
        options.caller = DoorOptions::Caller::Pty;
        options.args = {"door.cfg", "/FD"};
        // The shell is on: only the console choice keeps it from the caller.
        options.env = {{"SHELL", v.node.pathOf("shell.sh")},
                       {"WISHBOARD_SHELL", "on"},
                       {"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                       {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
        v.run = std::make_unique<DoorRun>(v.node, std::move(options));
        ASSERT_TRUE(v.reachTheLineInput()) << v.diagnostics();

        // F5, F10, F8, Up and Home as the caller's xterm sends them.
        v.run->send(std::string(kF5) + std::string(kF10) + std::string(kF8) + "\x1b[A\x1b[H");
        v.run->pumpFor(1500);
        EXPECT_FALSE(v.node.exists("shell-ran"));
        const std::string& received = v.run->caller().received();
        EXPECT_EQ(received.find("Sysop has exited to DOS"), std::string::npos);
        EXPECT_EQ(received.find("Sysop CHAT active"), std::string::npos);
        EXPECT_EQ(received.find("Thank you for using"), std::string::npos);
        // A remote call: the terminal was asked for ANSI, and the status rows
        // of the sysop's screen never reached the caller.
        EXPECT_NE(received.find("\x1b[6n"), std::string::npos);
        EXPECT_EQ(v.run->caller().rowText(24), "");
        EXPECT_EQ(v.run->caller().rowText(25), "");

        v.run->send("\r");
        ASSERT_TRUE(v.run->waitFor("Add This?")) << v.diagnostics();
        v.run->send("y");
        ASSERT_TRUE(v.run->waitFor("Returning To BBS...")) << v.diagnostics();
        EXPECT_EQ(v.run->waitExit(), 0);
        EXPECT_NE(v.node.read("WishBrd.Lst").find("[JOHN SMITH]\r\nTel"), std::string::npos);
        EXPECT_FALSE(v.node.exists("shell-ran"));
    }
}

}  // namespace
}  // namespace wb::e2e

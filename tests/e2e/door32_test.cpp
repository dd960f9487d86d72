// Whole calls of the built program from a DOOR32.SYS, on each kind of line
// a BBS hands over: a local logon, the caller on standard input and output,
// an inherited telnet socket and a serial line by its descriptor; the file
// found whatever the case of its name, and the trace a file the door cannot
// use leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

std::string joined(const Lines& lines, const std::string& end) {
    std::string out;
    for (const auto& line : lines) out += line + end;
    return out;
}

// The door's configuration (the request book's colours, limits and texts
// follow the four lines of the door core) with the drop file named as given.
std::string config(const std::string& dropFile) {
    return dosLines(coreLines(dropFile)) + dosLines(bookLines("2", 3, shortCreditTexts()));
}

// A DOOR32.SYS for JOHN SMITH with 60 minutes and colour.
std::string door32(const std::string& commType, const std::string& handle,
                   const std::string& lineEnd) {
    return joined({commType, handle, "38400", "Some BBS v1", "7", "JOHN SMITH", "Johnny", "20",
                   "60", "1", "1"},
                  lineEnd);
}

// A node whose shell, turned on, leaves a mark if the sysop's F5 ever ran it. The
// configuration names the drop file as `named`, the BBS wrote it as
// dropName (no file at all when dropBytes is empty).
struct Node {
    Node(const std::string& dropName, const std::string& dropBytes, const std::string& named = "") {
        node.write("door.cfg", config(named.empty() ? dropName : named));
        if (!dropBytes.empty()) node.write(dropName, dropBytes);
        node.write("shell.sh", "#!/bin/sh\ntouch '" + node.pathOf("shell-ran") + "'\n");
        chmod(node.pathOf("shell.sh").c_str(), 0755);
    }
    DoorOptions options(DoorOptions::Caller caller, std::vector<std::string> args) const {
        DoorOptions o;
        o.caller = caller;
        o.args = std::move(args);
        o.env = {{"SHELL", node.pathOf("shell.sh")},
                 {"WISHBOARD_SHELL", "on"},
                 {"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                 {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
        return o;
    }
    NodeDir node;
};

// Adds "Telix" as the caller would, typing `extra` inside the request.
::testing::AssertionResult addRequest(DoorRun& run, const std::string& extra) {
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"[N/y]", "y"}, {"[A/r/q]", "a"}, {"AutoMatically", "Tel" + extra + "ix\r"},
        {"Add This?", "y"}, {"Returning To BBS...", ""}};
    for (const auto& [text, keys] : steps) {
        if (!run.waitFor(text)) {
            return ::testing::AssertionFailure() << "never saw " << text << "\n"
                                                 << run.diagnostics();
        }
        if (!keys.empty()) run.send(keys);
    }
    return ::testing::AssertionSuccess();
}

TEST(Door32Call, LocalLogonIsTheSysopsOwn) {
    Node n("door32.sys", door32("0", "0", "\r\n"));
    DoorOptions options = n.options(DoorOptions::Caller::None, {"door.cfg"});
    options.sysopPty = true;
    DoorRun run(n.node, std::move(options));
    ASSERT_TRUE(run.waitForSysop("[N/y]")) << run.diagnostics();
    EXPECT_TRUE(run.sysop().contains("Test BBS"));
    run.sendSysop("n");
    ASSERT_TRUE(run.waitForSysop("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_EQ(n.node.read("door32.sys"), door32("0", "0", "\r\n"));  // never written back
}

// ENiGMA and Mystic write telnet and -1 for a caller on standard input;
// Synchronet writes comm type 0 and -1 for its standard-I/O doors, which
// the BBS starts with /FD. The caller's keys never reach the sysop's.
TEST(Door32Call, CallerOnStandardInputAndOutput) {
    struct Case {
        const char* bbs;
        const char* name;
        const char* commType;
        const char* lineEnd;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"ENiGMA", "door32.sys", "2", "\r\n", {"door.cfg"}},
        {"Synchronet", "DOOR32.SYS", "0", "\n", {"door.cfg", "/FD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bbs);
        const std::string bytes = door32(c.commType, "-1", c.lineEnd);
        Node n(c.name, bytes);
        DoorRun run(n.node, n.options(DoorOptions::Caller::Pty, c.args));
        // F5 typed by the caller inside the request.
        ASSERT_TRUE(addRequest(run, "\x1b[15~"));
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_EQ(run.caller().rowText(24), "");  // no status rows: a remote call
        EXPECT_FALSE(n.node.exists("shell-ran"));
        EXPECT_NE(n.node.read("WishBrd.Lst").find("[JOHN SMITH]\r\nTel"), std::string::npos);
        EXPECT_EQ(n.node.read(c.name), bytes);
        // The sysop's terminal never drew on the caller's line: the first
        // bytes the caller got are the door's own ANSI question.
        EXPECT_EQ(run.caller().received().rfind("\x1b[6n", 0), 0u);
    }
}

// BBSes on Linux write the name in either case, and the sysop may have
// typed it in the other one: the file is found all the same.
TEST(Door32Call, FoundWhicheverCaseTheNameIsWrittenIn) {
    const struct {
        const char* written;  // by the BBS
        const char* named;    // in the door's configuration
    } cases[] = {
        {"door32.sys", "DOOR32.SYS"},
        {"DOOR32.SYS", "door32.sys"},
        {"node1/door32.sys", "NODE1/Door32.Sys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string bytes = door32("2", "-1", "\r\n");
        Node n(c.written, bytes, c.named);
        DoorRun run(n.node, n.options(DoorOptions::Caller::Pty, {"door.cfg"}));
        ASSERT_TRUE(addRequest(run, ""));
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_NE(n.node.read("WishBrd.Lst").find("[JOHN SMITH]\r\nTelix\r\n"), std::string::npos);
        EXPECT_EQ(n.node.read(c.written), bytes);
        EXPECT_FALSE(n.node.exists("PORVAN.ERR"));
    }
}

// A drop file the door cannot use ends the run in the fatal report on the
// sysop's screen and one line in the error log, at the family's own
// location; the caller is told nothing and the BBS gets exit code 0.
TEST(Door32Call, MissingOrUnusableFileIsReportedAndLogged) {
    const struct {
        const char* name;
        std::function<void(const NodeDir&)> make;
        bool sysopTerminal;  // false: the BBS runs the door without one
        const char* errorText;
        const char* logged;  // the error number as the log writes it
    } cases[] = {
        {"missing", [](const NodeDir&) {}, true, "File not found", " 53 "},
        {"missing, no sysop's terminal", [](const NodeDir&) {}, false, "", " 53 "},
        {"a directory", [](const NodeDir& d) { d.write("door32.sys/node1", "x"); }, true,
         "File not found", " 53 "},
        {"a comm type too big for its field",
         [](const NodeDir& d) { d.write("door32.sys", door32("99999", "-1", "\r\n")); }, true,
         "Overflow", " 6 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node n("door32.sys", "", "DOOR32.SYS");
        c.make(n.node);
        DoorOptions options = n.options(DoorOptions::Caller::Pty, {"door.cfg"});
        options.sysopPty = c.sysopTerminal;
        DoorRun run(n.node, std::move(options));
        if (c.sysopTerminal) {
            ASSERT_TRUE(run.waitForSysop("Aborting")) << run.diagnostics();
            EXPECT_TRUE(run.sysop().contains(c.errorText)) << run.diagnostics();
            // A file that cannot be read is named as such before the report.
            EXPECT_EQ(
                run.sysop().received().find("Error reading System File!!") != std::string::npos,
                c.logged == std::string(" 53 "));
        }
        EXPECT_EQ(run.waitExit(), 0);
        // One line: the error and the location, the date and a time of day.
        const std::string log = n.node.read("PORVAN.ERR");
        const std::string head =
            std::string("Porvane: ERROR # ") + c.logged + " in Line 130  ON 12-23-2026 AT ";
        EXPECT_EQ(log.rfind(head, 0), 0u) << log;
        EXPECT_EQ(log.size(), head.size() + 10) << log;  // hh:mm:ss CR LF
        EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
        EXPECT_EQ(run.caller().received(), "");
        EXPECT_FALSE(n.node.exists("WishBrd.Lst"));
    }
}

// The telnet socket itself, by the descriptor on line 2: the client's
// option talk and terminal-type reply never arrive as typed letters.
TEST(Door32Call, InheritedTelnetSocket) {
    Node n("door32.sys", door32("2", "5", "\r\n"));
    DoorOptions options = n.options(DoorOptions::Caller::Socket, {"door.cfg"});
    options.callerFd = 5;
    options.comPort = 9;  // the harness's WISHBOARD_COM9: a port DOOR32.SYS never names
    DoorRun run(n.node, std::move(options));
    run.send("\xff\xfb\x18\xff\xfd\x01");
    ASSERT_TRUE(addRequest(run, std::string("\xff\xfa\x18\x00XTERM\xff\xf0", 11)));
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_NE(n.node.read("WishBrd.Lst").find("[JOHN SMITH]\r\nTelix\r\n"), std::string::npos)
        << n.node.read("WishBrd.Lst");
}

// A serial line handed over by its descriptor (comm type 1) carries no
// telnet: a byte 255 there is no command that would take the next letter.
TEST(Door32Call, SerialLineByItsDescriptor) {
    Node n("DOOR32.SYS", door32("1", "6", "\n"));
    DoorOptions options = n.options(DoorOptions::Caller::Socket, {"door.cfg"});
    options.callerFd = 6;
    options.comPort = 9;
    DoorRun run(n.node, std::move(options));
    ASSERT_TRUE(addRequest(run, "\xff\xfb"));
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_NE(n.node.read("WishBrd.Lst").find("[JOHN SMITH]\r\nTelix\r\n"), std::string::npos)
        << n.node.read("WishBrd.Lst");
}

}  // namespace
}  // namespace wb::e2e

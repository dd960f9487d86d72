// What a caller on the line can never reach through the built program: the
// sysop's shell, time, chat and throw-out keys. A word in a path, a drop
// file that marks the call as local under /FD, or a BBS that forgets /FD must
// not hand them over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// The sysop's keys as an xterm sends them: F5, F10, F8, Up and Home.
constexpr std::string_view kSysopKeys = "\x1b[15~\x1b[21~\x1b[19~\x1b[A\x1b[H";

// A node whose shell leaves a mark when it runs.
struct ShellNode {
    ShellNode() {
        node.write("shell.sh", "#!/bin/sh\ntouch '" + node.pathOf("shell-ran") + "'\n");
        chmod(node.pathOf("shell.sh").c_str(), 0755);
    }
    // The caller on a pty as standard input and output, the clock from
    // 12:00 at 20 times real time; the shell turned on when `shellOn`.
    DoorOptions options(std::vector<std::string> args, bool shellOn) const {
        DoorOptions o;
        o.caller = DoorOptions::Caller::Pty;
        o.args = std::move(args);
        o.env = {{"SHELL", node.pathOf("shell.sh")},
                 {"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                 {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
        if (shellOn) o.env["WISHBOARD_SHELL"] = "on";
        return o;
    }
    bool shellRan() const { return node.exists("shell-ran"); }
    NodeDir node;
};

// The request book's lines without the credit warning.
std::string book() { return dosLines(bookLines("2", 3, shortCreditTexts())); }

// Through the first question and the menu to the request's input box.
::testing::AssertionResult reachTheInputBox(DoorRun& run) {
    for (const auto& [text, keys] : std::vector<std::pair<const char*, const char*>>{
             {"[N/y]", "y"}, {"[A/r/q]", "a"}, {"AutoMatically", "Tel"}, {"Tel", ""}}) {
        if (!run.waitFor(text))
            return ::testing::AssertionFailure() << "never saw " << text << "\n"
                                                 << run.diagnostics();
        run.send(keys);
    }
    return ::testing::AssertionSuccess();
}

// The caller presses every sysop key inside the request, then finishes it:
// none of them answers, and the request is filed under the caller's name.
void sysopKeysDoNothingForTheCaller(ShellNode& n, DoorRun& run, const std::string& owner) {
    ASSERT_TRUE(reachTheInputBox(run));
    run.send(kSysopKeys);
    run.pumpFor(1500);
    EXPECT_FALSE(n.shellRan());
    const std::string& received = run.caller().received();
    EXPECT_EQ(received.find("Sysop has exited to DOS"), std::string::npos);
    EXPECT_EQ(received.find("Sysop CHAT active"), std::string::npos);
    EXPECT_EQ(received.find("Thank you for using"), std::string::npos);
    // A remote call: the terminal was asked for ANSI first, and the sysop's
    // status rows never reached the caller.
    EXPECT_EQ(received.rfind("\x1b[6n", 0), 0u);
    EXPECT_EQ(run.caller().rowText(24), "");
    EXPECT_EQ(run.caller().rowText(25), "");
    run.send("ix\r");
    ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
    run.send("y");
    ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_NE(n.node.read("WishBrd.Lst").find("[" + owner + "]\r\nTelix\r\n"), std::string::npos)
        << n.node.read("WishBrd.Lst");
    EXPECT_FALSE(n.shellRan());
}

// A BBS installed under /usr/local names the door's configuration by its
// whole path. "local" in it is a path, not the LOCAL switch: the call is
// the remote caller's from start to end, and a hang-up writes the drop file
// back as at the end of any call the door ends itself.
TEST(CallerPowers, LocalInsideThePathIsNoLocalCall) {
    for (const char* path : {"usr/local/bbs/node1/door.cfg", "LocalBBS/Door.Cfg"}) {
        SCOPED_TRACE(path);
        {
            ShellNode n;
            n.node.write(path, dosLines(coreLines()) + book());
            n.node.write("DOOR.SYS", remoteDoorSys());
            DoorRun run(n.node, n.options({n.node.pathOf(path), "/FD"}, true));
            sysopKeysDoNothingForTheCaller(n, run, "JOHN SMITH");
        }
        {
            ShellNode n;
            n.node.write(path, dosLines(coreLines()) + book());
            n.node.write("DOOR.SYS", remoteDoorSys());
            DoorRun run(n.node, n.options({n.node.pathOf(path), "/FD"}, true));
            ASSERT_TRUE(reachTheInputBox(run));
            run.hangUp();
            EXPECT_EQ(run.waitExit(), 0);
            // Written back (the writer puts the last call date as MM-DD-YY).
            EXPECT_NE(n.node.read("DOOR.SYS").find("\r\n12-20-26\r\n"), std::string::npos)
                << n.node.read("DOOR.SYS");
            EXPECT_EQ(run.caller().received().find("Returning you to DOS"), std::string::npos);
        }
    }
}

// Under /FD the caller is on standard input and output whatever the drop
// file says: a drop file of any family that marks the call as local (as a
// BBS's own local logon does) leaves the caller's keys a caller's.
TEST(CallerPowers, LocalSpeedInTheDropFileUnderFdKeepsTheCallersKeysACallers) {
    Lines doorSys = remoteDoorSysLines();
    doorSys[1] = "LOCAL";
    const Lines sfDoors = {"77",    "BOB JONES", "PW",    "BOB",  "0",    "1",     "30",
                           "8888",  "SF9",       "TRUE",  "50",   "12",   "13",    "60",
                           "32700", "1600",      "SF17",  "SF18", "SF19", "SF20",  "FALSE",
                           "SF22",  "SF23",      "5",     "2525", "26",   "2727",  "2828",
                           "2929",  "3030",      "555-1234", "DALLAS", "SF33"};
    const Lines triBbs = {"12",  "TOM THUMB", "PASS",     "20",    "N",       "Y",
                          "40",  "555-9876",  "MIAMI",    "07/04/76", "2",    "1",
                          "0",   "0",         "TB15",     "Y",     "TRI BBS", "SAM SYSOP"};
    const Lines callInfo = {
        "MARY SMITH",   "3",        "BOSTON", "95",    "75",       "COLOR",    "PASSW0RD", "123",
        "15",           "CI10",     "12:00",  "1,5",   "5",        "1000",     "250",      "4096",
        "617-555-0303", "02/28/94", "N",      "Z",     "02/20/94", "7",        "23",       "CI24",
        "31",           "41",       "CI27",   "LOCAL", "COM1",     "05/05/65", "38400",    "CI32",
        "ARQ/MNP",      "CI34",     "4",      "CI36"};
    struct Case {
        const char* family;
        std::string dropFile;
        std::string bytes;
        Lines coreExtra;  // configuration lines after the door core's four
        std::string owner;
    };
    const std::vector<Case> cases = {
        {"DOOR.SYS line 2", "DOOR.SYS", dosLines(doorSys), {}, "JOHN SMITH"},
        {"DOOR32.SYS line 3", "DOOR32.SYS",
         dosLines({"2", "-1", "LOCAL", "Some BBS v1", "7", "JOHN SMITH", "Johnny", "20", "60",
                   "1", "1"}),
         {}, "JOHN SMITH"},
        {"SFDOORS.DAT line 5", "SFDOORS.DAT", dosLines(sfDoors), {}, "BOB JONES"},
        {"TRIBBS.SYS line 13", "TRIBBS.SYS", dosLines(triBbs), {}, "TOM THUMB"},
        {"CALLINFO.BBS speed code 5", "CALLINFO.BBS", dosLines(callInfo), {}, "MARY SMITH"},
        {"GTUSER.BBS speed", "GTUSER.BBS",
         dosLines({"A JOHN SMITH X LOCAL,LOCAL ANSI 12-01-94 60 60 12:00"}), {"1", "1"},
         "JOHN SMITH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        ShellNode n;
        Lines core = coreLines(c.dropFile);
        core.insert(core.end(), c.coreExtra.begin(), c.coreExtra.end());
        n.node.write("door.cfg", dosLines(core) + book());
        n.node.write(c.dropFile, c.bytes);
        DoorRun run(n.node, n.options({"door.cfg", "/FD"}, true));
        sysopKeysDoNothingForTheCaller(n, run, c.owner);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Without /FD a BBS that runs the door on the caller's pty and writes a
// drop file that marks the call as local makes a local call on that pty: the
// door takes the caller's terminal for the sysop's. With the shell left off
// (the default) the caller's F5 gives no shell; the door only says so on
// the status row, and the call goes on.
TEST(CallerPowers, ShellIsOffByDefaultForALocalCallOnTheCallersPty) {
    Lines doorSys = remoteDoorSysLines();
    doorSys[0] = "COM0:";
    const struct {
        const char* what;
        std::string dropFile;
        std::string bytes;
    } cases[] = {
        {"DOOR.SYS COM0:", "DOOR.SYS", dosLines(doorSys)},
        {"DOOR32.SYS comm type 0", "DOOR32.SYS",
         dosLines({"0", "0", "38400", "Some BBS v1", "7", "JOHN SMITH", "Johnny", "20", "60", "1",
                   "1"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellNode n;
        n.node.write("door.cfg", dosLines(coreLines(c.dropFile)) + book());
        n.node.write(c.dropFile, c.bytes);
        DoorOptions options = n.options({"door.cfg"}, false);
        // The local console draws in UTF-8.
        options.callerEncoding = Screen::Encoding::Utf8;
        DoorRun run(n.node, std::move(options));
        ASSERT_TRUE(reachTheInputBox(run));
        run.send("\x1b[15~");
        ASSERT_TRUE(run.waitFor("the shell is off (WISHBOARD_SHELL=on turns it on)"))
            << run.diagnostics();
        run.pumpFor(500);
        EXPECT_FALSE(n.shellRan());
        EXPECT_FALSE(run.caller().contains("Sysop has exited to DOS"));
        run.send("ix\r");
        ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
        run.send("y");
        ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_NE(n.node.read("WishBrd.Lst").find("]\r\nTelix\r\n"), std::string::npos)
            << n.node.read("WishBrd.Lst");
        EXPECT_FALSE(n.shellRan());
    }
}

// A drop file's name holding an escape sequence that clears the screen:
// the owner line is filed with a blank in its place, the sysop's status row
// shows it the same way, and the next caller's list screen keeps its title
// box with the entry shown as plain text.
TEST(CallerPowers, ControlCharactersInTheNameReachNoScreenAndNoFile) {
    NodeDir node;
    node.write("door.cfg", dosLines(coreLines()) + book());
    node.write("DOOR.SYS", remoteDoorSys("JOHN\x1b[2JSMITH\x07"));
    {
        DoorOptions options;
        options.args = {"door.cfg"};
        options.sysopPty = true;
        options.env = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                       {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
        DoorRun run(node, std::move(options));
        ASSERT_TRUE(reachTheInputBox(run));
        run.send("ix\r");
        ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
        EXPECT_TRUE(run.waitForSysop("(38400) JOHN [2JSMITH")) << run.diagnostics();
        run.send("y");
        ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
        EXPECT_EQ(run.waitExit(), 0);
    }
    const std::string list = node.read("WishBrd.Lst");
    EXPECT_EQ(list.find('\x1b'), std::string::npos) << list;
    EXPECT_EQ(list.find('\x07'), std::string::npos) << list;
    EXPECT_NE(list.find("[JOHN [2JSMITH]\r\nTelix\r\n"), std::string::npos) << list;

    node.write("DOOR.SYS", remoteDoorSys("MARY JONES"));
    DoorOptions options;
    options.args = {"door.cfg"};
    options.env = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"}};
    DoorRun run(node, std::move(options));
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    EXPECT_TRUE(run.caller().contains("[JOHN [2JSMITH]")) << run.diagnostics();
    EXPECT_TRUE(run.caller().rowText(2).starts_with("\u2502 Wishboard v2.3")) << run.diagnostics();
    run.send("n");
    EXPECT_EQ(run.waitExit(), 0);
}

}  // namespace
}  // namespace wb::e2e

// The door's confinement on the built program: once the call has started
// it writes only where it writes, runs no program, gains no privilege and
// makes no connection; a kernel without a feature costs one log line and
// nothing of the call; the sysop's shell still works when turned on; logs
// that are links lead nowhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

constexpr std::string_view kF5 = "\x1b[15~";

void layOutNode(const NodeDir& node) {
    node.write("door.cfg", bookConfig());
    node.write("DOOR.SYS", remoteDoorSys());
    node.write("WishBrd.Lst", dosLines({"[MARY]", "Nodelist", "[END]"}));
}

size_t logLineCount(const NodeDir& node) {
    if (!node.exists("PORVAN.ERR")) return 0;
    const std::string log = node.read("PORVAN.ERR");
    size_t count = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
        ++count;
    return count;
}

// Plays a visit that adds "Telix" and checks that it was kept.
void addTelix(DoorRun& run, const NodeDir& node) {
    for (const auto& [text, keys] : std::vector<std::pair<std::string, std::string>>{
             {"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "y"}, {"AutoMatically", "Telix\r"},
             {"Add This?", "y"}}) {
        ASSERT_TRUE(run.waitFor(text)) << run.diagnostics();
        run.send(keys);
    }
    ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_NE(node.read("WishBrd.Lst").find("Telix"), std::string::npos);
}

// Every way a caller is handed over: while the door waits at its first
// question, the kernel shows no_new_privs and a seccomp filter in force,
// unless the sysop turned confinement off; a hang-up there still writes the
// drop file back in the BBS's node directory, away from the door's.
TEST(Confinement, EveryKindOfCallRunsWithNoNewPrivilegesAndAFilter) {
    struct Case {
        const char* name;
        DoorOptions::Caller caller;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* expected;  // NoNewPrivs and Seccomp
    };
    const Case cases[] = {
        {"inherited socket", DoorOptions::Caller::Socket, {"door.cfg"}, {}, "1"},
        {"standard input and output", DoorOptions::Caller::Pty, {"door.cfg", "/FD"}, {}, "1"},
        {"connection to the BBS", DoorOptions::Caller::Tcp, {"door.cfg"}, {}, "1"},
        {"local test call", DoorOptions::Caller::None, {"door.cfg", "LOCAL"}, {}, "1"},
        {"turned off", DoorOptions::Caller::Socket, {"door.cfg"}, {{"WISHBOARD_CONFINE", "off"}},
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        NodeDir bbsNode;
        layOutNode(node);
        node.write("door.cfg", dosLines(coreLines(bbsNode.pathOf("DOOR.SYS"))) +
                                   dosLines(bookLines()));
        bbsNode.write("DOOR.SYS", remoteDoorSys());
        DoorOptions options = fastClockVisit(c.args);
        options.caller = c.caller;
        options.sysopPty = c.caller == DoorOptions::Caller::None;
        for (const auto& [name, value] : c.env) options.env[name] = value;
        DoorRun run(node, std::move(options));
        const bool local = c.caller == DoorOptions::Caller::None;
        ASSERT_TRUE(local ? run.waitForSysop("[N/y]") : run.waitFor("[N/y]")) << run.diagnostics();
        EXPECT_EQ(statusField(run.pid(), "NoNewPrivs"), c.expected);
        EXPECT_EQ(statusField(run.pid(), "Seccomp"), std::string(c.expected) == "1" ? "2" : "0");
        if (local) {
            run.sendSysop("n");
        } else {
            run.hangUp();
        }
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_EQ(logLineCount(node), 0u) << node.read("PORVAN.ERR");
        if (!local) {
            EXPECT_NE(bbsNode.read("DOOR.SYS").find("\r\n12-20-26\r\n"), std::string::npos)
                << "the drop file was not written back";
        }
    }
}

// The test build's copy of the program tries, once confined, to write a
// file outside its set, to run a program and to make a socket. With each
// feature the kernel is made to lack, that one try gets through, the log
// has one line naming what is missing, and the call goes on as ever.
TEST(Confinement, WhatTheKernelRefusesAndWhatAMissingFeatureLetsThrough) {
    struct Case {
        const char* kernelRefuses;
        const char* write;   // the outcome of each try; null: not looked at
        const char* exec;
        const char* socket;
        const char* logged;  // in the log line; null: no line
    };
    const Case cases[] = {
        {"", "EACCES", "EPERM", "EPERM", nullptr},
        {"landlock", "done", "EPERM", "EPERM", "Landlock (Function not implemented)"},
        {"seccomp", "EACCES", "done", "done", "seccomp (Invalid argument)"},
        // Root may confine itself without it; another user could not.
        {"no_new_privs", nullptr, nullptr, nullptr, "no_new_privs (Invalid argument)"},
        {"landlock,no_new_privs,seccomp", "done", "done", "done",
         "no_new_privs (Invalid argument), Landlock (Function not implemented) and seccomp "
         "(Invalid argument)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernelRefuses);
        NodeDir node;
        NodeDir outside;
        layOutNode(node);
        DoorOptions options = fastClockVisit();
        options.command = {WISHBOARD_HOOKED_BIN, "door.cfg"};
        options.env["WISHBOARD_TEST_KERNEL"] = c.kernelRefuses;
        options.env["WISHBOARD_TEST_TRY_WRITE"] = outside.pathOf("victim");
        options.env["WISHBOARD_TEST_TRY_EXEC"] = "1";
        options.env["WISHBOARD_TEST_TRY_SOCKET"] = "1";
        DoorRun run(node, std::move(options));
        addTelix(run, node);
        const std::string& out = run.output();
        const auto tried = [&](const std::string& what, const char* outcome) {
            if (outcome == nullptr) return;
            EXPECT_NE(out.find("try " + what + ": " + outcome), std::string::npos) << out;
        };
        tried("write " + outside.pathOf("victim"), c.write);
        tried("exec /bin/true", c.exec);
        tried("socket", c.socket);
        if (c.write != nullptr) {
            EXPECT_EQ(outside.exists("victim"), std::string(c.write) == "done");
        }
        if (c.logged == nullptr) {
            EXPECT_EQ(logLineCount(node), 0u) << node.read("PORVAN.ERR");
            continue;
        }
        ASSERT_EQ(logLineCount(node), 1u) << node.read("PORVAN.ERR");
        const std::string line = node.read("PORVAN.ERR");
        EXPECT_EQ(line.rfind("Porvane: ERROR #  68  in Line 215  ON 12-23-2026 AT ", 0), 0u) << line;
        EXPECT_NE(line.find(std::string(" - the kernel lacks or refused ") + c.logged +
                            "; the call goes on without it\r\n"),
                  std::string::npos)
            << line;
    }
}

// With the shell turned on, F5 still gives the sysop a shell with every
// right of the door's user: it runs programs, writes outside the door's
// directory and may gain privileges, while the door itself stays confined.
TEST(Confinement, TheSysopsShellKeepsItsRights) {
    NodeDir node;
    NodeDir outside;
    layOutNode(node);
    const std::string script = outside.pathOf("shell");
    outside.write("shell", "#!/bin/sh\ngrep NoNewPrivs /proc/self/status > \"$OUT/status\"\n"
                           "touch \"$OUT/written\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    DoorOptions options = fastClockVisit();
    options.sysopPty = true;
    options.env["WISHBOARD_SHELL"] = "on";
    options.env["SHELL"] = script;
    options.env["OUT"] = outside.path();
    DoorRun run(node, std::move(options));
    for (const auto& [text, keys] : std::vector<std::pair<std::string, std::string>>{
             {"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "y"}, {"AutoMatically", "Tel"}}) {
        ASSERT_TRUE(run.waitFor(text)) << run.diagnostics();
        run.send(keys);
    }
    ASSERT_TRUE(run.waitFor("Tel")) << run.diagnostics();
    EXPECT_EQ(statusField(run.pid(), "Seccomp"), "2");
    run.sendSysop(kF5);
    ASSERT_TRUE(run.waitFor("I'm back. Thanks for waiting!")) << run.diagnostics();
    EXPECT_TRUE(outside.exists("written"));
    EXPECT_EQ(outside.read("status"), "NoNewPrivs:\t0\n");
    ASSERT_TRUE(run.waitFor("Press <")) << run.diagnostics();
    run.send("\r");
    run.pumpFor(300);
    run.send("ix\r");
    ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
    run.send("y");
    ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_NE(node.read("WishBrd.Lst").find("Telix"), std::string::npos);
}

// An activity log outside the door's directory is written under
// confinement, the first change making it when it is not there yet.
TEST(Confinement, AnActivityLogOutsideTheDoorsDirectoryIsWritten) {
    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "there" : "made by the change");
        NodeDir node;
        NodeDir logs;
        layOutNode(node);
        if (there) logs.write("activity.log", "");
        DoorOptions options = fastClockVisit();
        options.env["WISHBOARD_ACTIVITY_LOG"] = logs.pathOf("activity.log");
        DoorRun run(node, std::move(options));
        addTelix(run, node);
        ASSERT_TRUE(logs.exists("activity.log"));
        EXPECT_NE(logs.read("activity.log").find("JOHN SMITH added: Telix\r\n"), std::string::npos)
            << logs.read("activity.log");
        EXPECT_EQ(logLineCount(node), 0u) << node.read("PORVAN.ERR");
    }
}

// An error log or activity log that is a symbolic link to a file outside
// (there or not yet there) changes nothing outside, with confinement on and
// off: the failure is told once, on the sysop's screen for the error log,
// in the error log for the activity log, and the caller's change is kept.
TEST(Confinement, LogsThatAreLinksOutsideChangeNothingThere) {
    struct Case {
        const char* name;
        const char* link;     // the log that is a link
        bool targetThere;     // the file it leads to exists
        const char* confine;  // WISHBOARD_CONFINE
    };
    const Case cases[] = {
        {"error log to a file", "PORVAN.ERR", true, ""},
        {"error log to no file yet", "PORVAN.ERR", false, ""},
        {"error log, unconfined", "PORVAN.ERR", true, "off"},
        {"activity log to a file", "activity.log", true, ""},
        {"activity log to no file yet", "activity.log", false, ""},
        {"activity log, unconfined", "activity.log", false, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        NodeDir outside;
        layOutNode(node);
        const bool errorLog = std::string(c.link) == "PORVAN.ERR";
        // A book of 18 lines: the error screen, and a line for the log.
        Lines book = bookLines();
        if (errorLog) book.pop_back();
        node.write("door.cfg", bookConfig(book));
        if (c.targetThere) outside.write("target", "the sysop's own file\n");
        std::filesystem::create_symlink(outside.pathOf("target"), node.pathOf(c.link));
        DoorOptions options = fastClockVisit();
        options.sysopPty = true;
        options.env["WISHBOARD_CONFINE"] = c.confine;
        if (!errorLog) options.env["WISHBOARD_ACTIVITY_LOG"] = c.link;
        DoorRun run(node, std::move(options));
        if (errorLog) {
            ASSERT_TRUE(run.waitFor("RE-RUN THE SETUP UTILITY")) << run.diagnostics();
            EXPECT_TRUE(run.waitForSysop("PORVAN.ERR could not be written: Path/File access error"))
                << run.diagnostics();
            EXPECT_EQ(run.waitExit(), 0);
        } else {
            addTelix(run, node);
            ASSERT_EQ(logLineCount(node), 1u) << node.read("PORVAN.ERR");
            EXPECT_NE(node.read("PORVAN.ERR").find("in Line 580 "), std::string::npos);
        }
        EXPECT_EQ(outside.exists("target"), c.targetThere);
        if (c.targetThere) {
            EXPECT_EQ(outside.read("target"), "the sysop's own file\n");
        }
        EXPECT_TRUE(std::filesystem::is_symlink(node.pathOf(c.link)));
    }
}

}  // namespace
}  // namespace wb::e2e

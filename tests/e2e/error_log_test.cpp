// What a sysop finds in PORVAN.ERR after a call that failed, end to end
// through the built program: one line for every failure, with the error
// number, the step's location, and (on the door's own lines) the step, the
// file and the system's words for what went wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

constexpr const char* kErrorScreen = "AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!";
const Lines kList = {"[SYSOP]", "Double credit", "[MARY]", "Nodelist", "[END]"};

// The lines of the error log, without their CR LF.
Lines logLines(const NodeDir& node) {
    Lines lines;
    if (!node.exists("PORVAN.ERR")) return lines;
    const std::string log = node.read("PORVAN.ERR");
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find("\r\n", at);
        if (end == std::string::npos) end = log.size();
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// "Porvane: ERROR #  62  in Line 400  ON 12-23-2026 AT "
std::string logHead(int number, int where) {
    return "Porvane: ERROR #  " + std::to_string(number) + "  in Line " + std::to_string(where) +
           "  ON 12-23-2026 AT ";
}

Lines withLines(Lines lines, size_t count) {
    lines.resize(count);
    return lines;
}

Lines bookWith(size_t index, const std::string& value) {
    Lines lines = bookLines();
    lines[index] = value;
    return lines;
}

struct FailureCase {
    const char* name;
    std::function<void(const NodeDir&)> layOut;
    std::vector<std::string> args;
    DoorOptions::Caller caller;
    int number;
    int where;
    // What follows the time on the line: "" for the fatal report's own line,
    // which ends there.
    std::string tail;
};

TEST(ErrorLog, EveryFailureLeavesExactlyOneLineNamingTheFileAndWhy) {
    const FailureCase cases[] = {
        {"door.cfg one line short",
         [](const NodeDir& d) {
             d.write("door.cfg", dosLines(coreLines()) + dosLines(withLines(bookLines(), 18)));
         },
         {"door.cfg"}, DoorOptions::Caller::Socket, 62, 400,
         " - reading door.cfg: the file ends before the request book's line 19"},
        {"door.cfg of five lines",
         [](const NodeDir& d) {
             d.write("door.cfg", dosLines(coreLines()) + dosLines(withLines(bookLines(), 1)));
         },
         {"door.cfg"}, DoorOptions::Caller::Socket, 62, 400,
         " - reading door.cfg: the file ends before the request book's line 2"},
        {"door.cfg of twenty lines",
         [](const NodeDir& d) {
             d.write("door.cfg", dosLines(coreLines()) + dosLines(withLines(bookLines(), 16)));
         },
         {"door.cfg"}, DoorOptions::Caller::Socket, 62, 400,
         " - reading door.cfg: the file ends before the request book's line 17"},
        {"LOCAL without a door.cfg",
         [](const NodeDir& d) { std::filesystem::remove(d.pathOf("door.cfg")); },
         {"door.cfg", "LOCAL"},
         DoorOptions::Caller::None, 53, 400, " - opening door.cfg: No such file or directory"},
        {"a negative colour",
         [](const NodeDir& d) { d.write("door.cfg", bookConfig(bookWith(4, "-2"))); },
         {"door.cfg"}, DoorOptions::Caller::Socket, 5, 400,
         " - reading door.cfg: colour 5 is -2, not a colour from 0 to 15"},
        {"a limit of 1e309",
         [](const NodeDir& d) { d.write("door.cfg", bookConfig(bookWith(15, "1e309"))); },
         {"door.cfg"}, DoorOptions::Caller::Socket, 6, 400,
         " - reading door.cfg: the request book's line 16 holds a number too large"},
        {"the list's end marker in lower case",
         [](const NodeDir& d) {
             d.write("WishBrd.Lst", dosLines({"[SYSOP]", "Double credit", "[MARY]", "m", "[end]"}));
         },
         {"door.cfg"}, DoorOptions::Caller::Socket, 62, 530,
         " - reading WishBrd.Lst: the file ends after an owner line"},
        {"a DOOR.SYS of five lines",
         [](const NodeDir& d) { d.write("DOOR.SYS", dosLines(withLines(remoteDoorSysLines(), 5))); },
         {"door.cfg"}, DoorOptions::Caller::Socket, 62, 30, ""},
        {"a DOOR.SYS in a directory that is not there",
         [](const NodeDir& d) {
             d.write("door.cfg", dosLines(coreLines("node9/DOOR.SYS")) + dosLines(bookLines()));
         },
         {"door.cfg"}, DoorOptions::Caller::Socket, 53, 30, ""},
        {"a DOOR.SYS saved as DOOR32.SYS",
         [](const NodeDir& d) {
             d.write("door.cfg", dosLines(coreLines("DOOR32.SYS")) + dosLines(bookLines()));
             d.write("DOOR32.SYS", remoteDoorSys());
         },
         {"door.cfg"}, DoorOptions::Caller::Pty, 13, 130, ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        node.write("door.cfg", bookConfig());
        node.write("DOOR.SYS", remoteDoorSys());
        node.write("WishBrd.Lst", dosLines(kList));
        c.layOut(node);
        const std::string dropFile = node.exists("DOOR.SYS") ? node.read("DOOR.SYS") : "";
        const std::string list = node.read("WishBrd.Lst");
        DoorOptions options = fastClockVisit(c.args);
        options.caller = c.caller;
        options.sysopPty = true;
        DoorRun run(node, std::move(options));
        EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();

        const Lines lines = logLines(node);
        EXPECT_EQ(lines.size(), 1u) << run.diagnostics();
        if (lines.empty()) continue;
        const std::string head = logHead(c.number, c.where);
        EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].substr(std::min(lines[0].size(), head.size() + 8)), c.tail) << lines[0];
        // Nothing the BBS or the sysop wrote is changed by a failed call.
        EXPECT_EQ(node.read("WishBrd.Lst"), list);
        if (!dropFile.empty()) {
            EXPECT_EQ(node.read("DOOR.SYS"), dropFile);
        }
    }
}

// A drop file the door cannot read is named on the sysop's screen before the
// report, whatever is wrong with it, and the caller is never told their time
// is up.
TEST(ErrorLog, AnUnreadableDropFileIsNamedOnTheSysopsScreen) {
    const struct {
        const char* name;
        const char* dropName;
        std::string bytes;
        const char* errorText;
    } cases[] = {
        {"DOOR.SYS of five lines", "DOOR.SYS", dosLines(withLines(remoteDoorSysLines(), 5)),
         "Input Past End"},
        {"DOOR.SYS of eighteen lines", "DOOR.SYS", dosLines(withLines(remoteDoorSysLines(), 18)),
         "Input Past End"},
        {"DOOR.SYS saved as DOOR32.SYS", "DOOR32.SYS", remoteDoorSys(), "Type Mismatch"},
        {"DOOR32.SYS of comm type 3", "DOOR32.SYS",
         dosLines({"3", "-1", "38400", "Some BBS", "7", "JOHN SMITH", "Johnny", "20", "60", "1",
                   "1"}),
         "Type Mismatch"},
        {"DOOR32.SYS with words for the minutes", "DOOR32.SYS",
         dosLines({"2", "-1", "38400", "Some BBS", "7", "JOHN SMITH", "Johnny", "20", "sixty",
                   "1", "1"}),
         "Type Mismatch"},
        {"DOOR32.SYS with a word for the node", "DOOR32.SYS",
         dosLines({"2", "-1", "38400", "Some BBS", "7", "JOHN SMITH", "Johnny", "20", "60", "1",
                   "one"}),
         "Type Mismatch"},
        {"DOOR32.SYS with no comm type", "DOOR32.SYS",
         dosLines({"", "-1", "38400", "Some BBS", "7", "JOHN SMITH", "Johnny", "20", "60", "1",
                   "1"}),
         "Type Mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        node.write("door.cfg", dosLines(coreLines(c.dropName)) + dosLines(bookLines()));
        node.write(c.dropName, c.bytes);
        DoorOptions options = fastClockVisit();
        options.caller = DoorOptions::Caller::Pty;
        options.sysopPty = true;
        DoorRun run(node, std::move(options));
        ASSERT_TRUE(run.waitForSysop("Aborting")) << run.diagnostics();
        EXPECT_NE(run.sysop().received().find("Error reading System File!!"), std::string::npos)
            << run.diagnostics();
        EXPECT_TRUE(run.sysop().contains(c.errorText)) << run.diagnostics();
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_EQ(run.caller().received().find("expired"), std::string::npos);
        EXPECT_EQ(logLines(node).size(), 1u);
        EXPECT_FALSE(node.exists("WishBrd.Lst"));
    }
}

// The BBS runs doors as a user of its own; when that user may not write in
// the door's directory, the sysop's screen says the log could not be
// written, and why.
TEST(ErrorLog, AnUnwritableDoorDirectoryIsToldOnTheSysopsScreen) {
    NodeDir node;
    node.write("door.cfg", bookConfig());
    node.write("DOOR.SYS", remoteDoorSys());
    for (const char* name : {"door.cfg", "DOOR.SYS"})
        ASSERT_EQ(::chmod(node.pathOf(name).c_str(), 0644), 0);
    ASSERT_EQ(::chmod(node.path().c_str(), 0555), 0);
    DoorOptions options = fastClockVisit();
    options.sysopPty = true;
    // Root may write anywhere: run the door as nobody, as a BBS runs it as
    // a user of its own, with the sysop's terminal open to that user.
    if (::geteuid() == 0) {
        options.command = {"sh", "-c",
                           "chmod 666 \"$WISHBOARD_CONSOLE\" && exec setpriv --reuid=65534 "
                           "--regid=65534 --clear-groups \"$0\" \"$@\"",
                           WISHBOARD_BIN, "door.cfg"};
    }
    DoorRun run(node, std::move(options));
    EXPECT_TRUE(run.waitFor(kErrorScreen)) << run.diagnostics();
    EXPECT_TRUE(run.waitForSysop("PORVAN.ERR could not be written: Permission denied"))
        << run.diagnostics();
    EXPECT_FALSE(run.caller().contains("PORVAN.ERR"));
    EXPECT_EQ(run.waitExit(), 0);
    ASSERT_EQ(::chmod(node.path().c_str(), 0755), 0);
    EXPECT_FALSE(node.exists("PORVAN.ERR"));
    EXPECT_FALSE(node.exists("WishBrd.Lst"));
}

// The fatal report says so too, under its banner.
TEST(ErrorLog, AFatalReportWhoseLogCannotBeWrittenSaysWhy) {
    NodeDir node;
    node.write("door.cfg", dosLines(coreLines("missing/DOOR.SYS")) + dosLines(bookLines()));
    node.write("PORVAN.ERR/keep", "a directory where the log should be");
    DoorOptions options = fastClockVisit();
    options.sysopPty = true;
    DoorRun run(node, std::move(options));
    EXPECT_TRUE(run.waitForSysop("PORVAN.ERR could not be written: Is a directory"))
        << run.diagnostics();
    EXPECT_TRUE(run.sysop().contains("File not found"));
    EXPECT_EQ(run.waitExit(), 0);
}

// WISHBOARD_CHARSET in its usual spellings turns UTF-8 on; a value the door
// does not know is named in the log and the call goes on in code page 437.
TEST(ErrorLog, ACharsetSettingTheDoorDoesNotKnowIsNamedAndTheCallGoesOn) {
    const std::string utf8Frame = "\xe2\x94\x80";  // the box line in UTF-8
    const std::string cp437Frame = "\xc4";
    const struct {
        const char* setting;
        bool utf8;
        const char* logged;  // the log line's tail; null: no line
    } cases[] = {
        {"utf8", true, nullptr},
        {"utf-8", true, nullptr},
        {"UTF-8", true, nullptr},
        {"latin1", false,
         " - reading WISHBOARD_CHARSET: \"latin1\" is not utf8 or utf-8, the caller gets code "
         "page 437"},
        {"UTF8 ", false,
         " - reading WISHBOARD_CHARSET: \"UTF8 \" is not utf8 or utf-8, the caller gets code "
         "page 437"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        NodeDir node;
        node.write("door.cfg", bookConfig());
        node.write("DOOR.SYS", remoteDoorSys());
        node.write("WishBrd.Lst", dosLines(kList));
        DoorOptions options = fastClockVisit();
        options.env["WISHBOARD_CHARSET"] = c.setting;
        if (c.utf8) options.callerEncoding = Screen::Encoding::Utf8;
        DoorRun run(node, std::move(options));
        ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
        EXPECT_TRUE(run.caller().contains("Nodelist")) << run.diagnostics();
        const std::string& received = run.caller().received();
        EXPECT_EQ(received.find(utf8Frame) != std::string::npos, c.utf8);
        EXPECT_EQ(received.find(cp437Frame) != std::string::npos, !c.utf8);
        run.send("n");
        EXPECT_EQ(run.waitExit(), 0);
        const Lines lines = logLines(node);
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(logHead(5, 410), 0), 0u) << lines[0];
            EXPECT_TRUE(lines[0].ends_with(c.logged)) << lines[0];
        }
    }
}

}  // namespace
}  // namespace wb::e2e

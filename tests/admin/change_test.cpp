// remove, notice and edit: each change made under the door's lock, on the
// entry the sysop saw, with nothing else lost, while nodes run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// Runs the sysop's program on a node directory and judges it by its exit status, its two output
// streams and the bytes left in WishBrd.Lst. A test writes the list, takes its version with
// versionOf where entries are named by number, may change the list in between, and then runs the
// command, so the order of those steps decides what is tested. Two tests also run the door in the
// same directory: they bring it to its last question first, start the command on a second thread,
// and look at that run's result after the join.
ToolRun admin(const NodeDir& node, std::vector<std::string> args, ToolOptions options = {}) {
    args.insert(args.begin(), {"-d", node.path()});
    return runAdmin(args, options);
}

// Entry n has its owner at index 2n and its text at 2n+1, because the notice takes indexes 0 and
// 1: entry 3 is kList[6] and kList[7]. The erase and index arithmetic below rests on this layout.
// JOHN SMITH owns entries 1 and 3 with MARY's between them, so a removal by owner has to step over
// a neighbour.
const Lines kList = {"[SYSOP]", "Notes", "[JOHN SMITH]", "one", "[MARY]", "two",
                     "[JOHN SMITH]", "three", "[BOB]", "four", "[END]"};

// Both numbers count in the list as it stood before the run: taking out entry 2 must not turn
// BOB's entry 4 into entry 3 while the command is still at work. They are given as 4 and 2, yet
// the report comes in list order.
TEST(AdminRemove, TheNumberedEntriesOfTheVersionSeen) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    const std::string version = versionOf(node);
    ToolRun run = admin(node, {"--activity-log", node.pathOf("activity.log"), "remove", "--expect",
                               version, "4", "2"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.out, "removed 2: [MARY] two\nremoved 4: [BOB] four\n");
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Notes", "[JOHN SMITH]", "one", "[JOHN SMITH]", "three", "[END]"}));
    const std::vector<std::string> log = linesOf(node.read("activity.log"));
    // One line is logged for each entry removed, not one for the command.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find(" admin "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(" removed: [MARY] two"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find(" removed: [BOB] four"), std::string::npos) << log[1];
}

TEST(AdminRemove, ALogThatCannotBeWrittenDoesNotFailTheChange) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    node.write("logs/keep", "");
    // The log named is a directory: it cannot be appended to.
    ToolRun run = admin(node, {"remove", "--owner", "BOB"},
                        {.cwd = {}, .env = {{"WISHBOARD_ACTIVITY_LOG", "logs"}}, .input = {}});
    // The list is already changed when the log fails, so the status stays 0: a script that saw a
    // failure would take the removal for not done. The trouble goes to standard error as a warning
    // instead.
    EXPECT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.out, "removed 4: [BOB] four\n");
    EXPECT_NE(run.err.find("warning: the change is made, but the activity log"), std::string::npos)
        << run.both();
    // The failure is also recorded in the node directory's PORVAN.ERR, with the name of the log
    // that could not be written.
    const std::string errors = node.read("PORVAN.ERR");
    EXPECT_NE(errors.find("in Line 580"), std::string::npos) << errors;
    EXPECT_NE(errors.find("writing logs"), std::string::npos) << errors;
    EXPECT_EQ(node.read("WishBrd.Lst").find("[BOB]"), std::string::npos);
}

TEST(AdminRemove, RefusedWhenTheListChangedUnderIt) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    const std::string version = versionOf(node);
    // A caller removed entry 1 meanwhile: number 3 now names "four".
    Lines changed = kList;
    // Indexes 2 and 3 are entry 1's owner and text. With them gone each later entry moves down by
    // one, which is what makes the version taken above stale.
    changed.erase(changed.begin() + 2, changed.begin() + 4);
    node.write("WishBrd.Lst", dosLines(changed));
    ToolRun run = admin(node, {"remove", "--expect", version, "3"});
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("the list changed since list showed version " + version), std::string::npos)
        << run.both();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(changed));

    // An entry a node added at the end changes no number: the removal goes on.
    Lines added = kList;
    // The pair goes in just before [END], as entry 5, so entries 1 to 4 keep their numbers. The
    // old version has to be accepted here although the file's bytes differ from those it was taken
    // from.
    added.insert(added.end() - 1, {"[NEW]", "five"});
    node.write("WishBrd.Lst", dosLines(added));
    run = admin(node, {"remove", "--expect", version, "3"});
    EXPECT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.out, "removed 3: [JOHN SMITH] three\n");
    Lines after = added;
    // Entry 3 is at indexes 6 and 7. The expected list is built from the one with [NEW] in it, so
    // the test also fails if the removal drops the entry added after the version was taken.
    after.erase(after.begin() + 6, after.begin() + 8);
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(after));

    // Without the version, or with a number it does not hold: nothing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"remove", "1"}, {"remove", "--expect", version, "9"},
          {"remove", "--expect", "garbage", "1"}, {"remove"}}) {
        run = admin(node, args);
        // Any status but 0 will do, since the loop mixes a missing version, a malformed one, a
        // number beyond the list and a command that names nothing.
        EXPECT_NE(run.status, 0) << run.both();
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(after));
    }
}

TEST(AdminRemove, EveryEntryOfAnOwner) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    // The owner is matched without regard to letter case, while the report shows the name as the
    // list spells it. No version is asked for: an owner's name, unlike a number, does not come to
    // mean another entry when the list shifts.
    ToolRun run = admin(node, {"remove", "--owner", "john smith"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.out, "removed 1: [JOHN SMITH] one\nremoved 3: [JOHN SMITH] three\n");
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Notes", "[MARY]", "two", "[BOB]", "four", "[END]"}));
    run = admin(node, {"remove", "--owner", "NOBODY"});
    // Naming an owner who has no entry counts as a failure, unlike clearing notices with filled,
    // where finding none gives status 0.
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("nothing removed"), std::string::npos);
}

TEST(AdminRemove, WhileEightNodesAddAtOnce) {
    constexpr int kNodes = 8;
    Lines app = bookLines();
    app[14] = "0";
    app[15] = "10";
    // The nodes share one directory, one door.cfg and one DOOR.SYS, so they all come in as the
    // same caller, and the entries they add differ just in the node number in the text.
    NodeDir shared;
    shared.write("door.cfg", bookConfig(app));
    shared.write("DOOR.SYS", remoteDoorSys());
    Lines file = {"[SYSOP]", "Double credit"};
    // Few enough for the first page: the nodes' callers see the question.
    for (int i = 0; i < 6; ++i) file.insert(file.end(), {"[MARY]", "old " + std::to_string(i)});
    file.push_back("[END]");
    shared.write("WishBrd.Lst", dosLines(file));
    // Taken before a node has started and used after they have all reached their last question. It
    // stays good while they add, since additions go in at the end and shift no number.
    const std::string version = versionOf(shared);

    DoorOptions options;
    options.args = {"door.cfg"};
    // Twice real speed: a node waits for another's lock for half a minute
    // of its own time.
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "2";
    std::vector<std::unique_ptr<DoorRun>> runs;
    for (int i = 0; i < kNodes; ++i) {
        // Each node is brought to the final question and left there, its request typed but not yet
        // in the list. The additions can then be released together. The ASSERT lines are harmless
        // at this stage because no thread is running yet.
        runs.push_back(std::make_unique<DoorRun>(shared, options));
        ASSERT_TRUE(runs[i]->waitFor("[N/y]"));
        runs[i]->send("ya");
        ASSERT_TRUE(runs[i]->waitFor("AutoMatically"));
        runs[i]->send("from node " + std::to_string(i + 1) + "\r");
        ASSERT_TRUE(runs[i]->waitFor("Add This?"));
    }
    ToolRun removal;
    // The lambda writes removal from the second thread, so nothing may read it before the join
    // below.
    std::thread sysop([&] {
        removal = runAdmin({"-d", shared.path(), "remove", "--expect", version, "2", "4", "6"});
    });
    for (auto& r : runs) r->send("y");
    // EXPECT and not ASSERT between the thread's start and its join: an ASSERT that failed would
    // return from the test and destroy a joinable std::thread, which ends the whole process.
    for (auto& r : runs) EXPECT_EQ(r->waitExit(), 0) << r->diagnostics();
    sysop.join();
    ASSERT_EQ(removal.status, 0) << removal.both();
    EXPECT_EQ(removal.out, "removed 2: [MARY] old 1\nremoved 4: [MARY] old 3\nremoved 6: [MARY] old 5\n");

    const std::string after = shared.read("WishBrd.Lst");
    for (int i = 1; i <= kNodes; ++i) {
        EXPECT_NE(after.find("[JOHN SMITH]\r\nfrom node " + std::to_string(i) + "\r\n"), std::string::npos) << i;
    }
    for (int i = 0; i < 6; ++i) {
        // Entry n holds "old n-1", so removing 2, 4 and 6 takes old 1, old 3 and old 5.
        const bool gone = i == 1 || i == 3 || i == 5;
        EXPECT_EQ(after.find("[MARY]\r\nold " + std::to_string(i) + "\r\n") == std::string::npos, gone) << i;
    }
    // The first 26 bytes are 9 for "[SYSOP]" and 15 for "Double credit", both with CR LF, and the
    // 2 that open the first entry.
    EXPECT_EQ(after.substr(0, 26), "[SYSOP]\r\nDouble credit\r\n[M");
    EXPECT_EQ(after.substr(after.size() - 7), "[END]\r\n");
    // A removed entry is 8 + 7 = 15 bytes with its line ends, an added one 14 for the owner and 13
    // for the text, so the file must grow by 8 * 27 - 3 * 15 = 171 bytes. The 13 holds for
    // one-digit node numbers, that is for kNodes up to 9.
    EXPECT_EQ(after.size(), dosLines(file).size() - 3 * 15 + kNodes * (14 + 13))
        << "nothing else lost or added";
    EXPECT_FALSE(shared.exists("WishBrd.New"));
}

TEST(AdminNotice, PrintSetRefuseAndClear) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    ToolRun run = admin(node, {"notice"});
    EXPECT_EQ(run.out, "Notes\n");

    // From standard input, UTF-8 turned into the file's code page 437.
    run = admin(node, {"notice", "set"}, {.cwd = {}, .env = {}, .input = "  Caf\u00e9 \u2502 ok  \nLine two\n\n"});
    ASSERT_EQ(run.status, 0) << run.both();
    // Blanks at both ends of a line and the empty line at the end of the input are dropped. In
    // code page 437 the accented e is byte 82 and the vertical bar B3, so each takes one byte in
    // the file where UTF-8 takes two or three.
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Caf\x82 \xB3 ok", "Line two", "[JOHN SMITH]", "one", "[MARY]", "two",
                        "[JOHN SMITH]", "three", "[BOB]", "four", "[END]"}));

    // Lines that would break the file or not show as written: refused, each
    // with its reason, and nothing changes.
    const std::string before = node.read("WishBrd.Lst");
    node.write("new.txt", "fine\n[Note] ratio\n" + std::string(74, 'w') + "\n\xE2\x82\xAC euro\n");
    run = admin(node, {"notice", "set", node.pathOf("new.txt")});
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("line 2: it begins with \"[\""), std::string::npos) << run.both();
    EXPECT_NE(run.err.find("line 3: it is 74 characters wide; the box shows 73"), std::string::npos)
        << run.both();
    EXPECT_NE(run.err.find("line 4: \"\u20ac\" (U+20AC) has no code in code page 437"), std::string::npos)
        << run.both();
    EXPECT_EQ(run.err.find("line 1"), std::string::npos) << run.both();
    EXPECT_EQ(node.read("WishBrd.Lst"), before);

    run = admin(node, {"notice", "clear"});
    ASSERT_EQ(run.status, 0) << run.both();
    Lines cleared = kList;
    // The notice had two lines by now, and both must go while the [SYSOP] line stays. That equals
    // kList without its "Notes".
    cleared.erase(cleared.begin() + 1);
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(cleared));

    // A notice saved by a Windows editor: its byte-order mark is no text.
    node.write("windows.txt", "\xEF\xBB\xBF" "From Notepad\r\n");
    run = admin(node, {"notice", "set", node.pathOf("windows.txt")});
    ASSERT_EQ(run.status, 0) << run.both();
    // Read back through the program: a mark or a CR left in the notice would show up here as extra
    // bytes.
    EXPECT_EQ(admin(node, {"notice"}).out, "From Notepad\n");

    // A list without a notice gets one at its top.
    node.write("WishBrd.Lst", dosLines({"[A]", "one", "[END]"}));
    run = admin(node, {"notice", "set", "-"}, {.cwd = {}, .env = {}, .input = "Hello\n"});
    ASSERT_EQ(run.status, 0) << run.both();
    // The [SYSOP] line is created along with the text and put ahead of the first entry, so no
    // entry is lost or renumbered.
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines({"[SYSOP]", "Hello", "[A]", "one", "[END]"}));
}

// An editor for the tests: a shell script that does what the sysop would.
std::string editorScript(const NodeDir& node, const std::string& name, const std::string& body) {
    node.write(name, "#!/bin/sh\n" + body);
    // The tests pass the script's bare path in EDITOR or VISUAL, so it has to be executable
    // itself. The tool hands it the path of the copy as $1.
    chmod(node.pathOf(name).c_str(), 0755);
    return node.pathOf(name);
}

TEST(AdminEdit, TheCopyReplacesTheListWhenNoNodeChangedIt) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    // The replacement drops the CR of that one line, so the copy comes back with mixed line ends
    // and the tool has to restore CR LF when it writes the list.
    const std::string editor = editorScript(node, "ed.sh", "sed -i 's/^four\\r$/FOUR/' \"$1\"\n");
    // An empty VISUAL counts as not set, and the editor named by EDITOR is run.
    ToolRun run = admin(node, {"edit"}, {.cwd = {}, .env = {{"EDITOR", editor}, {"VISUAL", ""}}, .input = {}});
    ASSERT_EQ(run.status, 0) << run.both();
    Lines edited = kList;
    edited[9] = "FOUR";
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(edited)) << "written back with CR LF";
    // The directory is searched for the start of the name, so a copy kept under a longer name
    // would be found too.
    for (const auto& entry : std::filesystem::directory_iterator(node.path())) {
        EXPECT_EQ(entry.path().filename().string().find("WishBrd.edit"), std::string::npos) << "copy removed";
    }

    // An editor that leaves the copy broken: the list stays, the copy is kept.
    const std::string breaker = editorScript(node, "break.sh", "printf '[A]\\r\\n' > \"$1\"\n");
    run = admin(node, {"edit"}, {.cwd = {}, .env = {{"VISUAL", breaker}}, .input = {}});
    EXPECT_EQ(run.status, 1) << run.both();
    // The newline in the expected text pins the name to exactly WishBrd.edit, with nothing after
    // it.
    EXPECT_NE(run.err.find("your copy is kept at " + node.path() + "/WishBrd.edit\n"), std::string::npos)
        << run.both();
    EXPECT_NE(run.err.find(node.path() + "/WishBrd.edit: no end marker"), std::string::npos) << run.both();
    EXPECT_EQ(node.read("WishBrd.edit"), "[A]\r\n");
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(edited));
}

TEST(AdminEdit, ANodeChangingTheListMeanwhileKeepsTheSysopsCopy) {
    NodeDir node;
    node.write("door.cfg", bookConfig());
    node.write("DOOR.SYS", remoteDoorSys("JANE DOE"));
    node.write("WishBrd.Lst", dosLines(kList));
    DoorOptions options;
    options.args = {"door.cfg"};
    // A rate of 2 is twice real speed, so this is twenty times: time the door spends waiting by
    // its own clock costs the test a twentieth of it.
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "20";
    DoorRun door(node, options);
    ASSERT_TRUE(door.waitFor("[N/y]"));
    door.send("ya");
    ASSERT_TRUE(door.waitFor("[Yes/no]"));
    door.send("y");
    ASSERT_TRUE(door.waitFor("AutoMatically"));
    door.send("while you edit\r");
    ASSERT_TRUE(door.waitFor("Add This?"));

    // The editor changes the copy, then waits until the node has added.
    const std::string editor = editorScript(
        node, "slow.sh",
        "sed -i 's/^one\\r$/ONE\\r/' \"$1\"\n: > " + node.pathOf("editing") +
            "\nn=0; while [ ! -e " + node.pathOf("node-done") +
            " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n");
    ToolRun run;
    // Two marker files keep the order. The editor creates "editing" once the copy is changed, the
    // node then adds its entry and exits, and "node-done" lets the editor end. The tool thus
    // always compares a changed copy with a list that changed after the copy was made.
    std::thread sysop([&] {
        run = admin(node, {"edit"}, {.cwd = {}, .env = {{"VISUAL", editor}}, .input = {}});
    });
    // Neither side can wait forever: this loop gives up after 20 seconds, and the editor after 600
    // naps of 0.05 seconds, about 30, so the join below returns even if the door never gets to
    // add.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!node.exists("editing") && std::chrono::steady_clock::now() < deadline) door.pumpFor(20);
    door.send("y");
    EXPECT_EQ(door.waitExit(), 0) << door.diagnostics();
    // Written after the door has exited, when its entry is already in the list, and written even
    // if the exit status was wrong, because the check above does not leave the test.
    node.write("node-done", "");
    sysop.join();

    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("a node changed the list while you edited it"), std::string::npos) << run.both();
    const std::string list = node.read("WishBrd.Lst");
    EXPECT_NE(list.find("[JANE DOE]\r\nwhile you edit\r\n[END]\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\r\none\r\n"), std::string::npos) << "the edit is not in the list";
    const size_t at = run.err.find("kept at ");
    ASSERT_NE(at, std::string::npos);
    // 8 is the length of "kept at "; the path runs from there to the end of the line.
    std::string copy = run.err.substr(at + 8);
    copy = copy.substr(0, copy.find('\n'));
    ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
    // node.read takes a name within the node directory, so the directory part of the reported path
    // is cut off first.
    EXPECT_NE(node.read(std::filesystem::path(copy).filename().string()).find("\r\nONE\r\n"), std::string::npos);
}

}  // namespace
}  // namespace wb::e2e

namespace wb::e2e {
namespace {

TEST(AdminNotice, ALineThatWouldEndTheNoticeIsRefusedForWhatItIs) {
    struct Case {
        std::string line;
        std::string why;
    };
    const std::string begins = "it begins with \"[\": the notice ends at such a line";
    // Blanks in front of a line are stripped before it is judged, so four spaces do not hide the
    // bracket. A tab is not stripped as a blank but refused as a control character, and that is
    // the reason the sysop must be given for the third line.
    for (const Case& c : std::vector<Case>{{"[Note] ratio", begins},
                                           {"    [Note] ratio", begins},
                                           {"\t[Note] ratio", "it holds a control character"}}) {
        SCOPED_TRACE(c.line);
        NodeDir node;
        node.write("WishBrd.Lst", dosLines(kList));
        const ToolRun run = admin(node, {"notice", "set"}, {.cwd = {}, .env = {}, .input = "fine\n" + c.line + "\n"});
        EXPECT_EQ(run.status, 1) << run.both();
        EXPECT_NE(run.err.find("line 2: " + c.why), std::string::npos) << run.both();
        // The count covers refused lines: "fine" is not in it, and a line with something wrong
        // counts once.
        EXPECT_NE(run.err.find("notice not changed: 1 line refused"), std::string::npos) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kList));
    }
}

}  // namespace
}  // namespace wb::e2e

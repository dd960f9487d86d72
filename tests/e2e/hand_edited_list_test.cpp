// A request file a sysop has edited by hand, through the built program:
// notes below the end marker, an editor's byte-order mark, characters that
// would steer a terminal, and a temporary file that is a hard link to a
// file elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

void writeNode(const NodeDir& node, const std::string& list) {
    node.write("door.cfg", bookConfig(bookLines("0", 3)));
    node.write("DOOR.SYS", remoteDoorSys());
    node.write("WishBrd.Lst", list);
}

DoorOptions visitOptions() { return fastClockVisit(); }

// Adds a request, or removes with the given key ("1", "a"), and waits for
// the door's end.
void visit(DoorRun& run, const std::string& keys) {
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    if (keys == "add") {
        run.send("ya");
        ASSERT_TRUE(run.waitFor("AutoMatically")) << run.diagnostics();
        run.send("Qmodem\r");
        ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
        run.send("y");
        ASSERT_TRUE(run.waitFor("Request Added")) << run.diagnostics();
    } else {
        run.send("yr");
        ASSERT_TRUE(run.waitFor("Which Request Do You Want To Remove")) << run.diagnostics();
        run.send(keys);
    }
    ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
}

const Lines kTop = {"Sysop's note", "[SYSOP]", "Double credit", "[MARY]", "Nodelist"};
const Lines kBelow = {"Notes: ask Mary about the nodelist", "[BOB]", "typed below the marker"};

Lines joined(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(HandEditedList, LinesBelowTheEndMarkerSurviveEveryRewriteUnshown) {
    struct Case {
        const char* name;
        std::string keys;
        Lines entriesAfter;  // the caller's entries once the rewrite is done
    } cases[] = {
        {"adding", "add", {"[JOHN SMITH]", "Telix", "[JOHN SMITH]", "Qmodem"}},
        {"removing one", "1", {}},
        {"removing all", "a", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        writeNode(node, dosLines(joined(joined(kTop, {"[JOHN SMITH]", "Telix", "[END]"}), kBelow)));
        DoorRun run(node, visitOptions());
        ASSERT_TRUE(run.waitFor("You Have 1 Requests")) << run.diagnostics();
        EXPECT_FALSE(run.caller().contains("BOB")) << run.diagnostics();
        EXPECT_FALSE(run.caller().contains("typed below")) << run.diagnostics();
        visit(run, c.keys);
        EXPECT_EQ(node.read("WishBrd.Lst"),
                  dosLines(joined(joined(joined(kTop, c.entriesAfter), {"[END]"}), kBelow)));
        EXPECT_FALSE(node.exists("WishBrd.New"));
    }
}

TEST(HandEditedList, AByteOrderMarkIsNoPartOfTheFirstLineAndStaysAtTheTop) {
    const std::string bom = "\xEF\xBB\xBF";
    NodeDir node;
    writeNode(node, bom + dosLines({"[SYSOP]", "Double credit", "[MARY]", "Nodelist", "[END]"}));
    DoorRun run(node, visitOptions());
    ASSERT_TRUE(run.waitFor("You Have 0 Requests")) << run.diagnostics();
    // The sysop's section in its box, not a request of an owner "[SYSOP".
    EXPECT_TRUE(run.caller().contains("DOUBLE CREDIT")) << run.diagnostics();
    EXPECT_FALSE(run.caller().contains("[SYSOP")) << run.diagnostics();
    EXPECT_TRUE(run.caller().contains("MARY")) << run.diagnostics();
    visit(run, "add");
    EXPECT_EQ(node.read("WishBrd.Lst"),
              bom + dosLines({"[SYSOP]", "Double credit", "[MARY]", "Nodelist", "[JOHN SMITH]",
                              "Qmodem", "[END]"}));
}

TEST(HandEditedList, ControlCharactersOfEntriesNeverReachTheCaller) {
    const Lines list = {"[SYSOP]",      "Double credit",        "[MA\x1b[2JRY]", "Node\x1b[5mlist\x07",
                        "[JOHN SMITH]", "Telix\x1b]0;T\x07 3.51", "[END]"};
    NodeDir node;
    writeNode(node, dosLines(list));
    DoorRun run(node, visitOptions());
    ASSERT_TRUE(run.waitFor("You Have 1 Requests")) << run.diagnostics();
    EXPECT_TRUE(run.caller().contains("MA[2JRY")) << run.diagnostics();
    EXPECT_TRUE(run.caller().contains("Node[5mlist")) << run.diagnostics();
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    run.send("yr");
    ASSERT_TRUE(run.waitFor("Which Request Do You Want To Remove")) << run.diagnostics();
    EXPECT_TRUE(run.caller().contains("Telix]0;T 3.51")) << run.diagnostics();
    const std::string& seen = run.caller().received();
    for (const char* raw : {"MA\x1b", "Node\x1b", "list\x07", "Telix\x1b", "T\x07"}) {
        EXPECT_EQ(seen.find(raw), std::string::npos) << "sent as it stands: " << raw;
    }
    // The entry the caller chose is the one in the file, control characters and all.
    run.send("1");
    ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Double credit", "[MA\x1b[2JRY]", "Node\x1b[5mlist\x07", "[END]"}));
}

// A WishBrd.New that is a hard link to a private file elsewhere: the new
// version is a file of its own, and the other file keeps its bytes and mode.
TEST(HandEditedList, AHardLinkedTemporaryFileIsNeverWrittenThrough) {
    NodeDir node;
    writeNode(node, dosLines({"[MARY]", "Nodelist", "[END]"}));
    node.write("elsewhere/private", "private bytes\n");
    const std::string outside = node.pathOf("elsewhere/private");
    ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
    ASSERT_EQ(::link(outside.c_str(), node.pathOf("WishBrd.New").c_str()), 0);

    DoorRun run(node, visitOptions());
    visit(run, "add");
    EXPECT_EQ(node.read("elsewhere/private"), "private bytes\n");
    struct stat st{};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines({"[MARY]", "Nodelist", "[JOHN SMITH]", "Qmodem", "[END]"}));
    EXPECT_FALSE(node.exists("WishBrd.New"));
}

}  // namespace
}  // namespace wb::e2e

// list, check and export on request files of the shapes sysops' hand edits
// leave behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// Puts "-d" and the node's directory ahead of the command, so a test names just the command and
// its own options. The arguments are taken by value, which lets the insert change a copy of its
// own. Tests that find the door by "-c", or by a directory other than the node's, call runAdmin
// themselves.
ToolRun admin(const NodeDir& node, std::vector<std::string> args, const ToolOptions& options = {}) {
    args.insert(args.begin(), {"-d", node.path()});
    return runAdmin(args, options);
}

const Lines kPlain = {"[SYSOP]", "  Double credit on uploads  ", "Weekends only", "[JOHN SMITH]",
                      "Doom II", "[MARY]", "Quake \x81" "ber", "[JOHN SMITH]", "  spaced  ", "[END]"};

// Runs the text form three ways over one list: whole, without a UTF-8 locale, and for one owner.
// The owner column is as wide as the longest owner shown: "[JOHN SMITH]" is 12 characters and two
// blanks follow it, so "[MARY]" with 6 is followed by eight.
TEST(AdminList, NumberedEntriesNoticeAndVersion) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kPlain));
    ToolRun run = admin(node, {"list"});
    ASSERT_EQ(run.status, 0) << run.both();
    // Both notice lines are indented by two blanks. The first has blanks of its own on either side
    // in the file, and they are gone here, since the line break follows "uploads" at once.
    EXPECT_NE(run.out.find("  Double credit on uploads\n  Weekends only\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("   1  [JOHN SMITH]  Doom II\n"), std::string::npos) << run.out;
    // Code page 437 shown as the PC shows it, in UTF-8.
    EXPECT_NE(run.out.find("   2  [MARY]        Quake \u00fcber\n"), std::string::npos) << run.out;
    // A request keeps its blanks, unlike a notice line: of the four blanks after the owner, two
    // part the columns and two are the request's own, and the two at its end stay as well.
    EXPECT_NE(run.out.find("   3  [JOHN SMITH]    spaced  \n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 requests; version 3-"), std::string::npos) << run.out;

    // Without a UTF-8 locale no byte of the upper half reaches the terminal.
    run = admin(node, {"list"}, {.cwd = {}, .env = {{"LANG", "C"}}, .input = {}});
    EXPECT_NE(run.out.find("[MARY]        Quake ?ber\n"), std::string::npos) << run.out;

    // Only one owner's entries keep their numbers in the whole list.
    run = admin(node, {"list", "--owner", "john smith"});
    // The owner is given in lower case and still matches "[JOHN SMITH]". The second match is
    // printed as 3, not 2, so a number read from a filtered list names the same entry in the whole
    // list.
    EXPECT_NE(run.out.find("   1  [JOHN SMITH]  Doom II\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("   3  [JOHN SMITH]"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[MARY]"), std::string::npos) << run.out;
    // The first count is of the entries shown, the second of all entries, and the version is still
    // the one that begins with 3.
    EXPECT_NE(run.out.find("2 of 3 requests; version 3-"), std::string::npos) << run.out;
}

TEST(AdminList, JsonWithItsDocumentedFields) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kPlain));
    ToolRun run = admin(node, {"list", "--json"});
    ASSERT_EQ(run.status, 0) << run.both();
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["file"], node.path() + "/WishBrd.Lst");
    EXPECT_EQ(doc["notice"], (nlohmann::json{"Double credit on uploads", "Weekends only"}));
    // This has to stop the test on a wrong size, because the document is const and indexing a
    // const JSON array past its end is undefined.
    ASSERT_EQ(doc["entries"].size(), 3u);
    EXPECT_EQ(doc["entries"][1],
              (nlohmann::json{{"number", 2}, {"owner", "MARY"}, {"request", "Quake \u00fcber"}, {"line", 6}}));
    EXPECT_EQ(doc["entries"][2]["request"], "  spaced  ");
    const std::string version = doc["version"];
    EXPECT_EQ(version.substr(0, 2), "3-");

    // The version is the one the text form prints, and --owner keeps it.
    run = admin(node, {"list"});
    EXPECT_NE(run.out.find("version " + version), std::string::npos) << run.out;
    // Here the owner is given in its brackets, where the text form above was given a bare name;
    // both spellings select entries.
    run = admin(node, {"list", "--json", "--owner", "[MARY]"});
    const nlohmann::json mary = nlohmann::json::parse(run.out);
    EXPECT_EQ(mary["version"], version);
    ASSERT_EQ(mary["entries"].size(), 1u);
    EXPECT_EQ(mary["entries"][0]["number"], 2);

    // The same file found under another spelling, as the door finds it.
    NodeDir upper;
    upper.write("WISHBRD.LST", dosLines(kPlain));
    run = admin(upper, {"list", "--json"});
    ASSERT_EQ(run.status, 0) << run.both();
    // Same bytes, other directory and other file name: the version has to come out equal, so it
    // may depend on neither.
    EXPECT_EQ(nlohmann::json::parse(run.out)["version"], version);
}

// A NUL byte in the list is NUL in the JSON (the PC shows it blank, as it
// shows a blank), so a reader of the JSON tells the two apart.
TEST(AdminList, JsonKeepsANulApartFromABlank) {
    // The length is passed because a string built from a bare literal would end at the first NUL
    // and hold just "a".
    const std::string nul("a\0b", 3);
    NodeDir node;
    node.write("WishBrd.Lst",
               dosLines({"[SYSOP]", std::string("note\0", 5), "[MARY]", nul, "[JOHN]", "a b", "[END]"}));
    const ToolRun run = admin(node, {"list", "--json"});
    ASSERT_EQ(run.status, 0) << run.both();
    // Looks at the raw output before it is parsed: the NUL has to be written as the six characters
    // of a JSON escape, not as a bare byte.
    EXPECT_NE(run.out.find("a\\u0000b"), std::string::npos) << run.out;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["entries"].size(), 2u);
    EXPECT_EQ(doc["entries"][0]["request"], nul);
    EXPECT_EQ(doc["entries"][1]["request"], "a b");
    // The NUL at the end of the notice line survives, though blanks in that place are trimmed from
    // a notice.
    EXPECT_EQ(doc["notice"][0], std::string("note\0", 5));
}

TEST(AdminList, TheDoorsDirectoryFromItsConfigurationOrItsNameInAnyCase) {
    NodeDir node;
    node.write("Doors/WishBoard/DOOR.CFG", bookConfig());
    node.write("Doors/WishBoard/wishbrd.lst", dosLines(kPlain));
    // Each pair is an option and a path whose case differs from the one on disk. The last path is
    // relative, so it is found only because the tool is started in the node's directory.
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"-c", node.pathOf("doors/wishboard/door.cfg")},
          {"-d", node.pathOf("DOORS/WISHBOARD")},
          {"-c", "doors/WISHBOARD/Door.Cfg"}}) {
        std::vector<std::string> args = where;
        args.insert(args.end(), {"list", "--json"});
        const ToolRun run = runAdmin(args, {.cwd = node.path(), .env = {}, .input = {}});
        ASSERT_EQ(run.status, 0) << where[1] << "\n" << run.both();
        // The path reported has the spelling found on disk, not the one typed on the command line,
        // and is a full path even when the option was a relative one.
        EXPECT_EQ(nlohmann::json::parse(run.out)["file"], node.pathOf("Doors/WishBoard/wishbrd.lst"));
    }
    const ToolRun run = runAdmin({"-c", node.pathOf("doors/none.cfg"), "list"});
    EXPECT_EQ(run.status, 2) << run.both();
    EXPECT_NE(run.err.find("cannot find the door's configuration"), std::string::npos) << run.both();
}

// Status 2 means the tool could not get at a list at all. For check this keeps a missing list
// apart from status 1, a list that was read and has problems.
TEST(AdminList, AListThatIsNotThereOrCannotBeRead) {
    NodeDir node;
    ToolRun run = admin(node, {"list"});
    EXPECT_EQ(run.status, 2) << run.both();
    EXPECT_NE(run.err.find("WishBrd.Lst"), std::string::npos) << run.both();
    EXPECT_FALSE(node.exists("WishBrd.Lst")) << "looking creates nothing";
    run = admin(node, {"check"});
    EXPECT_EQ(run.status, 2) << run.both();
    run = runAdmin({"-d", node.path() + "/missing", "list"});
    EXPECT_EQ(run.status, 2) << run.both();
    EXPECT_NE(run.err.find("cannot find the door's directory"), std::string::npos) << run.both();
}

// One row of the check table. Texts in problems must all occur somewhere in the output, in no set
// order; texts in absent must not. A row that forbids nothing leaves absent out.
struct CheckCase {
    std::string title;
    std::string bytes;
    int status;
    std::vector<std::string> problems;  // each "LINE: text" found in the output
    std::vector<std::string> absent = {};  // none of these is
};

TEST(AdminCheck, ReportsEachProblemWithItsLine) {
    const std::string longRequest(60, 'r');
    const std::vector<CheckCase> cases = {
        {"clean", dosLines(kPlain), 0, {"no problems"}},
        {"notes after the end marker are kept as the format allows",
         dosLines({"[A]", "one", "[END]", "[B]", "two", "[END]"}), 0,
         {":4: note: lines after the end marker: notes for yourself", "no problems"},
         {":5:", ":6:"}},
        {"a blank line between entries: the cause once, and what it shifts",
         dosLines({"[A]", "one", "", "[B]", "two", "[C]", "three", "[END]", "kept"}), 1,
         {":3: a blank line where an owner line belongs: from here owners and requests are out of "
          "step, shifting 4 entries (to line 9)"},
         {":4:", ":5:", ":6:", ":7:", ":8:", "reads like an owner line", "no problems"}},
        {"a request line lost: the owner line after it is the cause",
         dosLines({"[A]", "[B]", "two", "[C]", "three", "[END]"}), 1,
         {":2: the owner line \"[B]\" where a request belongs (a request line is missing above "
          "it): from here owners and requests are out of step, shifting 3 entries (to line 6)"},
         {":3:", ":4:", ":5:"}},
        {"two slips: back in step after the second",
         dosLines({"[A]", "one", "extra", "[B]", "two", "more", "[C]", "three", "[D]", "four", "[END]"}),
         1,
         {":3: \"extra\" stands where an owner line belongs: the door shows it as the owner of the "
          "request after it: from here owners and requests are out of step, shifting 2 entries (to "
          "line 6)"},
         {":7:", ":8:", ":9:", ":10:", "no end marker"}},
        {"an owner line without brackets in step", dosLines({"[A]", "one", "BOB", "two", "[END]"}), 1,
         {":3: \"BOB\" stands where an owner line belongs"}, {"out of step", ":4:"}},
        {"a lower-case end marker", dosLines({"[A]", "one", "[end]"}), 1,
         {":3: the end marker written \"[end]\"", ":3: an owner line without its request",
          "no end marker"}},
        {"a byte-order mark is kept as the format allows",
         "\xEF\xBB\xBF" + dosLines({"[SYSOP]", "notes", "[A]", "one", "[END]"}), 0,
         {":1: note: a byte-order mark before the first line", "no problems"}},
        {"an end marker with more on its line",
         dosLines({"[A]", "one", "[END] of the list"}), 0,
         {":3: note: \"[END] of the list\" ends the list as \"[END]\" does", "no problems"}},
        {"a long line quoted at most one screen wide",
         dosLines({"[A]", "one", std::string(200, 'x'), "two", "[END]"}), 1,
         {":3: \"" + std::string(80, 'x') + "\"... stands where"}, {std::string(81, 'x')}},
        {"UTF-8 in notes callers never see", dosLines({"Caf\xC3\xA9", "[SYSOP]", "[A]", "one", "[END]"}),
         0, {"no problems"}, {"UTF-8"}},
        {"text saved as UTF-8", dosLines({"[A]", "Caf\xC3\xA9", "[END]"}), 1, {":2: text in UTF-8"}},
        {"a notice line that begins with [",
         dosLines({"[SYSOP]", "Hello", "[Note] ratio 1:3", "[A]", "one", "[END]"}), 1,
         {":3: a notice line that begins with \"[\""}},
        {"lines the screen cuts",
         dosLines({"[SYSOP]", std::string(80, 'n'), "[" + std::string(30, 'O') + "]", longRequest, "[END]"}),
         1,
         {":2: a notice line of 80 characters", ":3: an owner name the screen cuts",
          ":4: a request of 60 characters"}},
        {"control characters", dosLines({"[A]", "bell\x07", "[END]"}), 1, {":2: a control character"}},
        {"a notice start the removal does not take",
         dosLines({"[sysop]", "notes", "[A]", "one", "[END]"}), 1,
         {":1: the notice starts with \"[sysop]\""}},
        {"no end marker", dosLines({"[A]", "one"}), 1, {"no end marker"}},
        {"LF line ends are the door's too", "[A]\none\n[END]\n", 0, {"no problems"}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.title);
        NodeDir node;
        node.write("WishBrd.Lst", c.bytes);
        const ToolRun run = admin(node, {"check"});
        EXPECT_EQ(run.status, c.status) << run.both();
        // The colon before each line number matters: ":5:" does not match inside ":15:", as "5:"
        // would.
        for (const std::string& p : c.problems) {
            EXPECT_NE(run.out.find(p), std::string::npos) << "lacks: " << p << "\n" << run.both();
        }
        // Mostly the lines after a slip, which must not each be reported again once the cause is
        // named. The row of 80 and 81 x's fixes the length of a quote from both sides: 80 appear,
        // 81 in a row never do.
        for (const std::string& p : c.absent) {
            EXPECT_EQ(run.out.find(p), std::string::npos) << "has: " << p << "\n" << run.both();
        }
        EXPECT_EQ(node.read("WishBrd.Lst"), c.bytes) << "check changes nothing";
    }
}

// A message that quotes a hand-edited line of a megabyte quotes one screen
// width of it, so the report stays a few lines long.
TEST(AdminCheck, AMessageQuotesAtMostOneScreenWidthOfALine) {
    const std::string tail(1 << 20, 'x');
    struct Case {
        const char* name;
        Lines lines;
        std::string quotedStart;  // the line's first characters as quoted
        int status;               // a note of the end marker's line passes
    };
    // Each line has its long tail in a place that gets quoted. "[END]" with text behind it still
    // ends the list, so that row brings a note and status 0; the other two are problems.
    const std::vector<Case> cases = {
        {"after the end marker", {"[A]", "one", "[END]" + tail}, "[END]", 0},
        {"where an owner line belongs", {"[A]", "one", "owner" + tail, "two", "[END]"}, "owner", 1},
        {"a notice start", {"[sysop]" + tail, "notes", "[A]", "one", "[END]"}, "[sysop]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        node.write("WishBrd.Lst", dosLines(c.lines));
        const ToolRun run = admin(node, {"check"});
        // Messages on failure are cut to 2000 characters, so a tool that did quote the whole line
        // would not flood the test's log with a megabyte.
        EXPECT_EQ(run.status, c.status) << run.both().substr(0, 2000);
        // The start counts towards the 80 characters: "[END]" is 5 long and is followed by 75 x's,
        // "[sysop]" is 7 and is followed by 73. The closing quote mark must come right after them,
        // so a longer quote fails too.
        const std::string shown = c.quotedStart + std::string(80 - c.quotedStart.size(), 'x');
        EXPECT_NE(run.out.find("\"" + shown + "\"..."), std::string::npos) << run.out.substr(0, 2000);
        // Counts both output streams, and the limit is far below the 1,048,576 characters of the
        // tail, so even one full quote would break it.
        EXPECT_LT(run.out.size() + run.err.size(), 4096u) << run.out.substr(0, 2000);
    }
}

TEST(AdminExport, JsonAndTextToAFileInOneStep) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kPlain));
    NodeDir out;
    // The output exists beforehand, so the export has to replace it: any rest of "old" left in the
    // file would make the parse below fail.
    out.write("list.json", "old");
    ToolRun run = admin(node, {"export", "--format", "json", "-o", out.pathOf("list.json")});
    ASSERT_EQ(run.status, 0) << run.both();
    const nlohmann::json doc = nlohmann::json::parse(out.read("list.json"));
    EXPECT_EQ(doc["entries"].size(), 3u);
    EXPECT_EQ(doc["entries"][0]["owner"], "JOHN SMITH");

    // Relative to where the sysop is, whatever the door's directory.
    run = admin(node, {"export", "--format", "text", "-o", "list.txt"},
                {.cwd = out.path(), .env = {{"LANG", "C"}}, .input = {}});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_NE(out.read("list.txt").find("[MARY]        Quake \u00fcber"), std::string::npos)
        << "a file is UTF-8 whatever the locale";

    // A format the tool does not know is an error of the command line, status 2. An output that
    // cannot be written, as below where its directories do not exist, is status 1.
    run = admin(node, {"export", "--format", "pdf"});
    EXPECT_EQ(run.status, 2) << run.both();
    run = admin(node, {"export", "--format", "json", "-o", out.pathOf("no/such/dir/list.json")});
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.both();
}

// An output that is a symbolic link is refused wherever it leads: a link
// from the web directory to the door's own list never has an export put
// HTML over the list, and a link to no file yet never makes one.
TEST(AdminExport, AnOutputThatIsALinkIsRefusedAndNothingChanges) {
    struct Case {
        const char* name;
        const char* pointsTo;  // in the door's directory
    };
    const Case cases[] = {{"to the list", "WishBrd.Lst"}, {"to no file yet", "made.html"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        node.write("WishBrd.Lst", dosLines(kPlain));
        NodeDir www;
        // A link can be made to a file that does not exist, which is the second case: opening it
        // for writing in the ordinary way would create made.html in the door's directory.
        std::filesystem::create_symlink(node.pathOf(c.pointsTo), www.pathOf("requests.html"));
        const ToolRun run =
            admin(node, {"export", "--format", "html", "-o", www.pathOf("requests.html")});
        EXPECT_EQ(run.status, 1) << run.both();
        EXPECT_NE(run.err.find("cannot write " + www.pathOf("requests.html") +
                               ": it is a symbolic link, which is never followed for output"),
                  std::string::npos)
            << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kPlain));
        EXPECT_FALSE(node.exists("made.html"));
        // The link itself has to stay. An export that wrote a new file and renamed it over the
        // output would spare the list but put a plain file in the link's place. This check does
        // not follow the link, so it also holds for the one that leads nowhere.
        EXPECT_TRUE(std::filesystem::is_symlink(www.pathOf("requests.html")));
    }
}

}  // namespace
}  // namespace wb::e2e

namespace wb::e2e {
namespace {

// The shapes hand edits leave, through every reading command and a removal:
// each reads the file as the door does, and the removal changes only the
// entry it names.
TEST(AdminOddShapes, EveryCommandReadsThemAsTheDoorDoes) {
    // Expected owners are what is left when the first and last characters of the owner line are
    // dropped, whatever they are: "[A]" gives "A", but "two" gives "w" and "notes of mine" gives
    // "otes of min".
    struct Shape {
        std::string title;
        std::string bytes;
        std::vector<std::pair<std::string, std::string>> entries;  // owner, request
        std::vector<std::string> notice;
        std::string afterRemovingTheFirst;
    };
    // Removing entry 1 takes out its two lines as the door pairs them, not as they look: without a
    // notice start these are "notes of mine" and "[A]", which leaves "one" and "[END]". Lines
    // after the end marker, the byte-order mark and the notice stay. The last shape goes in with
    // LF line ends and is expected back in the form dosLines gives.
    const std::vector<Shape> shapes = {
        {"entries after the end marker",
         dosLines({"[A]", "one", "[B]", "two", "[END]", "[C]", "three"}),
         {{"A", "one"}, {"B", "two"}},
         {},
         dosLines({"[B]", "two", "[END]", "[C]", "three"})},
        {"a byte-order mark before the notice",
         "\xEF\xBB\xBF" + dosLines({"[SYSOP]", "notes", "[A]", "one", "[B]", "two", "[END]"}),
         {{"A", "one"}, {"B", "two"}},
         {"notes"},
         "\xEF\xBB\xBF" + dosLines({"[SYSOP]", "notes", "[B]", "two", "[END]"})},
        {"a lower-case end marker read as an owner",
         dosLines({"[A]", "one", "[end]", "[B]", "two", "[END]"}),
         // Each line after it is a line out of step: "two" an owner, the
         // end marker its request.
         {{"A", "one"}, {"end", "[B]"}, {"w", "[END]"}},
         {},
         dosLines({"[end]", "[B]", "two", "[END]"})},
        {"no notice start: entries from the first line, notes and all",
         dosLines({"notes of mine", "[A]", "one", "[END]"}),
         {{"otes of min", "[A]"}, {"n", "[END]"}},
         {},
         dosLines({"one", "[END]"})},
        {"a notice start in lower case, LF line ends",
         "[sysop]\nhello\n[A]\none\n[B]\ntwo\n[END]\n",
         {{"A", "one"}, {"B", "two"}},
         {"hello"},
         dosLines({"[sysop]", "hello", "[B]", "two", "[END]"})},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.title);
        NodeDir node;
        node.write("WishBrd.Lst", shape.bytes);
        ToolRun run = admin(node, {"list", "--json"});
        ASSERT_EQ(run.status, 0) << run.both();
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        // Stops here on a wrong count, since the loop below indexes the const document by the
        // expected entries.
        ASSERT_EQ(doc["entries"].size(), shape.entries.size()) << run.out;
        for (size_t i = 0; i < shape.entries.size(); ++i) {
            EXPECT_EQ(doc["entries"][i]["owner"], shape.entries[i].first) << run.out;
            EXPECT_EQ(doc["entries"][i]["request"], shape.entries[i].second) << run.out;
        }
        // A shape without a notice has an empty vector, which becomes an empty JSON array, so the
        // field must be there as [] and not be null.
        EXPECT_EQ(doc["notice"], nlohmann::json(shape.notice));
        for (const char* format : {"text", "html", "json"}) {
            run = admin(node, {"export", "--format", format});
            EXPECT_EQ(run.status, 0) << format << run.both();
        }
        EXPECT_EQ(admin(node, {"notice"}).status, 0);
        // The version comes from the listing above. The three exports and the notice command have
        // run since, and the removal must still accept it.
        run = admin(node, {"remove", "--expect", doc["version"], "1"});
        ASSERT_EQ(run.status, 0) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), shape.afterRemovingTheFirst);
    }
}

}  // namespace
}  // namespace wb::e2e

namespace wb::e2e {
namespace {

// A sysop's real list: notes above the notice and after the end marker,
// accented owners in code page 437, 41 entries.
Lines realList() {
    // The bytes \x9a are the U with two dots in code page 437 and are not valid UTF-8, so this
    // owner also shows that check does not take such text for UTF-8.
    Lines list = {"Kept for myself", "[SYSOP]", "Uploads count double", "[J\x9aRGEN M\x9aLLER]", "Amiga MODs"};
    for (int i = 2; i <= 41; ++i) list.insert(list.end(), {"[CALLER " + std::to_string(i) + "]", "File " + std::to_string(i)});
    list.insert(list.end(), {"[END]", "old notes", "more notes"});
    return list;
}

TEST(AdminCheck, ATidyListWithNotesChecksClean) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(realList()));
    const ToolRun run = runAdmin({"-d", node.path(), "check"});
    EXPECT_EQ(run.status, 0) << run.both();
    // Compares the whole output, so a further message of any kind fails. The two lines after the
    // end marker bring one note, at the first of them.
    EXPECT_EQ(linesOf(run.out),
              (std::vector<std::string>{node.pathOf("WishBrd.Lst") + ":87: note: lines after the end marker: "
                                                                      "notes for yourself, never shown and always kept",
                                        node.pathOf("WishBrd.Lst") + ": no problems"}));
}

TEST(AdminCheck, OneBlankLineIsNamedOnceWithTheEntriesItShifts) {
    NodeDir node;
    Lines list = realList();
    list.insert(list.begin() + 15, "");  // after entry 6, before entry 7's owner
    node.write("WishBrd.Lst", dosLines(list));
    const ToolRun run = runAdmin({"-d", node.path(), "check"});
    EXPECT_EQ(run.status, 1) << run.both();
    const std::string file = node.pathOf("WishBrd.Lst");
    // Entries 7 to 41 and the end marker read out of step, and the two
    // notes after it read as one more entry: 37 entries to the last line.
    EXPECT_EQ(linesOf(run.out),
              (std::vector<std::string>{
                  file + ":16: a blank line where an owner line belongs: from here owners and requests "
                         "are out of step, shifting 37 entries (to line 89)",
                  file + ":16: an owner line too short to hold a name in brackets: callers get the error screen",
                  file + ": no end marker \"[END]\": every caller gets the error screen or a list read "
                         "out of step"}))
        << run.out;
}

}  // namespace
}  // namespace wb::e2e

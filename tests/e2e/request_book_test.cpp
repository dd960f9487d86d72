// Whole visits of the built program: a BBS starts it in a node directory
// with a DOOR.SYS, the caller sits on a socket with a real terminal
// emulator, and each visit is checked on the caller's rendered screen and on
// the bytes of the request file it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// PC colour number to the emulator's palette index (ANSI order).
int ansiOf(int pcColor) {
    // The two numberings swap the red and blue bits: PC 4 becomes 1 and PC 14 becomes 11, while 0,
    // 2, 5, 7, 8, 10, 13 and 15 map to themselves. That is why the tests can compare a cell with a
    // bare 15 or 7 but pass 4 or 14 through here. The argument must lie between 0 and 15, since it
    // indexes the table directly.
    constexpr int map[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    return map[pcColor];
}

// 71 characters long, which is the cell count the tests pass to textAt() when they compare the
// note. A change of the wording has to change that count as well.
const std::string kNote = "NOTE: Do Not Request Something More Than Once & Be Specific Not General";

// One step of a visit: wait for a text on the caller's screen, look at the
// screen, then type.
struct Step {
    // Searched for on the caller's screen, so it should be text that is drawn late: whatever the
    // check looks at must already be there when this text appears.
    std::string waitFor;
    // Empty means nothing is typed, which suits a last step that just waits for a text.
    std::string keys;
    std::function<void(Screen&)> check = nullptr;
};

// One node directory and one run of the program in it. The order of use is: construct, optionally
// list() to put a request file in place, start(), play() as often as needed, ends(), and then the
// checks on the screen and on listBytes(). Until start() has been called, run is null, so
// screen(), play() and ends() must not be used.
class Visit {
public:
    // Writes the configuration and the drop file but no request file. A visit without a call of
    // list() therefore meets a directory without WishBrd.Lst, and a test that wants another
    // door.cfg can overwrite it before start().
    explicit Visit(const std::string& userName = "JOHN SMITH",
                   const Lines& appLines = bookLines()) {
        node.write("door.cfg", bookConfig(appLines));
        node.write("DOOR.SYS", remoteDoorSys(userName));
    }
    void list(const Lines& lines) { node.write("WishBrd.Lst", dosLines(lines)); }
    std::string listBytes() const { return node.read("WishBrd.Lst"); }

    // Fills in the arguments just when the test gave none, so a local call can pass its own. The
    // two clock values replace whatever the options held: a fixed start time, and twenty times
    // real speed, at which a pause of three seconds takes 150 ms.
    void start(DoorOptions options = {}) {
        if (options.args.empty()) options.args = {"door.cfg"};
        options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "20";
        run = std::make_unique<DoorRun>(node, std::move(options));
    }
    Screen& screen() { return run->caller(); }

    // Runs the steps; false (with a message) when a text never came.
    bool play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            // The 20 seconds apply to each step separately and are real time, not the door's. A
            // text that never comes ends the whole play, because later keys would then answer the
            // wrong question.
            if (!run->waitFor(step.waitFor, 20000)) {
                ADD_FAILURE() << "never saw \"" << step.waitFor << "\"\n" << run->diagnostics();
                return false;
            }
            // The check has to run before the keys are sent, as the answer lets the program go on
            // and redraw the screen being examined. A failed EXPECT inside a check is recorded but
            // does not stop the visit; play() still returns true.
            if (step.check) step.check(screen());
            if (!step.keys.empty()) run->send(step.keys);
        }
        return true;
    }
    // Waits for the end of the program; true when it ended with exit code 0.
    bool ends() {
        // The failure is recorded here with the run's diagnostics and also returned, so the caller
        // can go on to the file checks either way.
        int code = run->waitExit(20000);
        EXPECT_EQ(code, 0) << run->diagnostics();
        return code == 0;
    }

    // Declared before run on purpose: members are destroyed in reverse order, so the run is gone
    // before the directory it works in.
    NodeDir node;
    std::unique_ptr<DoorRun> run;
};

// The text (UTF-8) of n cells from (row, col).
std::string textAt(Screen& s, int row, int col, int n) {
    // Rows and columns count from 1, and n counts cells, not bytes: a box character is one cell
    // but three bytes of the result. Blanks are kept, so a test can also prove that cells were
    // left empty.
    std::string utf8;
    for (int c = col; c < col + n; ++c) {
        char32_t ch = s.cell(row, c).ch;
        if (ch < 0x80) {
            utf8 += static_cast<char>(ch);
        } else if (ch < 0x800) {
            utf8 += static_cast<char>(0xC0 | (ch >> 6));
            utf8 += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            // Three bytes reach up to U+FFFF, enough for the box and block characters compared
            // here. U+25A0, for example, gives 0xE2 (0x25A0 >> 12 is 2), then 0x96 and 0xA0.
            utf8 += static_cast<char>(0xE0 | (ch >> 12));
            utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return utf8;
}

// Builds a list row as it looks from column 3: the block and a blank, the request padded to 52
// cells, then the owner in brackets. So the request starts at column 5, the bracket stands at 57
// and the name at 58. With a four-letter owner such as MARY the row is 2 + 52 + 6 = 60 cells, the
// width the tests read. A request over 52 characters must be cut by the caller, or the padding
// count wraps below zero.
std::string entryText(const std::string& request, const std::string& owner) {
    std::string row =
        "\u25A0 " + request + std::string(52 - request.size(), ' ') + "[" + owner + "]";
    return row;
}

bool rowHas(Screen& s, int row, const std::string& text) {
    return s.rowText(row).find(text) != std::string::npos;
}

const Step kDeclineAtFirstQuestion{"[N/y]", "n"};

// No list() call here: the program has to cope with a missing request file, announce the new one
// and leave it holding nothing but the end marker.
TEST(BookListView, NewEmptyFile) {
    Visit v;
    v.start();
    ASSERT_TRUE(v.play({{"[N/y]", "\r",
                         [](Screen& s) {
                             EXPECT_EQ(textAt(s, 10, 29, 22), "Creating New Wishboard");
                             EXPECT_EQ(s.cell(10, 29).fg, 15);
                             EXPECT_EQ(textAt(s, 4, 5, 71), kNote);
                             EXPECT_EQ(textAt(s, 22, 23, 32), "You Have 0 Requests On This List");
                             // Column 32 is the digit: "You Have " takes the nine cells from 23 to
                             // 31. The count is drawn in another colour than the words may have,
                             // so it is checked by itself.
                             EXPECT_EQ(s.cell(22, 32).fg, 15);
                             EXPECT_EQ(textAt(s, 2, 3, 14), "Wishboard v2.3");
                             EXPECT_EQ(textAt(s, 23, 19, 42),
                                       "Add Or Remove A Request To The List? [N/y]");
                         }},
                        {"Returning To BBS...", ""}}));
    EXPECT_TRUE(v.ends());
    EXPECT_EQ(v.listBytes(), "[END]\r\n");
    // Enter meant no: the screen was cleared before the sign-off.
    EXPECT_FALSE(v.screen().contains("NOTE:"));
}

// The sysop box pushes the rest of the screen down. Its tab takes rows 4 to 6, each sysop line one
// row from 7 on, and the bottom edge one more, so two lines put the note on row 10 and the first
// entry on row 12. Without sysop lines there is no box, and note and entry move up to rows 4 and
// 6.
TEST(BookListView, SysopSectionAndEntries) {
    struct Case {
        const char* name;
        Lines file;
        int noteRow;
        int firstEntryRow;
    } cases[] = {
        {"two sysop lines",
         {"never shown", "[SYSOP]", "Double credit on uploads", "Be exact", "[MARY]", "Nodelist",
          "[END]"},
         10,
         12},
        {"sysop start directly followed by an owner line",
         {"[SYSOP]", "[MARY]", "Nodelist", "[END]"},
         4,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Visit v;
        v.list(c.file);
        v.start();
        const int noteRow = c.noteRow, entryRow = c.firstEntryRow;
        // Derived from the expected note row, so a new case with a different number of sysop lines
        // needs this condition and the fixed rows below adapted.
        const bool box = noteRow == 10;
        ASSERT_TRUE(
            v.play({{"[N/y]", "n", [&](Screen& s) {
                         EXPECT_EQ(textAt(s, noteRow, 5, 71), kNote) << s.dump();
                         EXPECT_EQ(textAt(s, entryRow, 3, 60), entryText("Nodelist", "MARY"));
                         EXPECT_EQ(s.cell(entryRow, 3).fg, ansiOf(4));
                         EXPECT_EQ(s.cell(entryRow, 58).fg, ansiOf(8));
                         // Compared with box rather than just expected, so the case without sysop
                         // lines also proves that no heading is drawn.
                         EXPECT_EQ(rowHas(s, 5, "DOUBLE CREDIT"), box);
                         EXPECT_FALSE(s.contains("never shown"));
                         if (box) {
                             EXPECT_EQ(textAt(s, 4, 3, 1), "\u250C");
                             EXPECT_EQ(textAt(s, 5, 5, 17), "\u25A0 DOUBLE CREDIT \u25A0");
                             EXPECT_EQ(s.cell(5, 7).fg, ansiOf(4));
                             EXPECT_EQ(textAt(s, 6, 23, 1), "\u2518");
                             EXPECT_EQ(textAt(s, 7, 3, 26), "\u2502 Double credit on uploads");
                             EXPECT_EQ(textAt(s, 8, 5, 8), "Be exact");
                             EXPECT_EQ(s.cell(8, 5).fg, 15);
                             EXPECT_EQ(textAt(s, 9, 3, 1), "\u2514");
                             EXPECT_EQ(textAt(s, 9, 78, 1), "\u2518");
                         }
                     }}}));
        EXPECT_TRUE(v.ends());
        // Looking at the list must not rewrite it. In the first case that includes the line before
        // "[SYSOP]", which never reaches the screen but has to stay in the file.
        EXPECT_EQ(v.listBytes(), dosLines(c.file));
    }
}

// The first page has room for 15 entries, on rows 6 to 20, with the pause prompt on row 21.
// Sixteen is thus the smallest list that needs a second page.
TEST(BookListView, SixteenEntriesPause) {
    Visit v;
    Lines file;
    for (int i = 1; i <= 16; ++i) file.insert(file.end(), {"[MARY]", "req " + std::to_string(i)});
    file.push_back("[END]");
    v.list(file);
    v.start();
    ASSERT_TRUE(v.play({{"[PAUSE]", "",
                         [](Screen& s) {
                             EXPECT_EQ(textAt(s, 21, 1, 7), "[PAUSE]");
                             EXPECT_EQ(s.cell(21, 1).fg, 15);
                             EXPECT_EQ(textAt(s, 6, 3, 60), entryText("req 1", "MARY"));
                             EXPECT_EQ(textAt(s, 20, 3, 60), entryText("req 15", "MARY"));
                         }}}));
    // The pause throws away what was typed before it waits, so a key sent
    // the moment "[PAUSE]" shows may be lost on a slow machine: press again
    // until the next page comes.
    for (int tries = 0; tries < 20 && !v.screen().contains("[N/y]"); ++tries) {
        v.run->send(" ");
        // The result is ignored on purpose: the loop condition looks at the screen again, and the
        // play() below reports the failure if the page never comes.
        v.run->waitFor("[N/y]", 1000);
    }
    ASSERT_TRUE(v.play({{"[N/y]", "n", [](Screen& s) {
                             EXPECT_EQ(textAt(s, 5, 3, 60), entryText("req 16", "MARY"));
                             EXPECT_FALSE(s.contains("[PAUSE]"));
                             // "req 15" is the entry to look for here, because "req 1" would also
                             // be found inside "req 16", which belongs on this page.
                             EXPECT_FALSE(s.contains("req 15"));
                         }}}));
    EXPECT_TRUE(v.ends());
    EXPECT_EQ(v.listBytes(), dosLines(file));
}

// A board with the longest name the title line holds and a request file
// whose texts are longer than their fields: the caller's terminal shows
// every field in its place, cut where the next one begins, and the caller
// with a long name still counts the entry that is theirs.
TEST(BookListView, LongNamesAndLinesStayInTheirFields) {
    const std::string bbsName = "The Thirty Character BBS Name!";
    const std::string callerName = "BARTHOLOMEW MAXIMILIAN VANDERSTRAATEN JR";  // 40 characters
    const std::string otherOwner = "MARIA-KATHARINA OSTERHOLT";                 // 25 characters
    // Each piece carries the length reached so far ("Telix 0 Telix 8 Telix 16 ..."), so the text
    // does not repeat itself and a cut or shift at the wrong place shows up in the comparison.
    // Both are then trimmed to exactly 200 characters.
    std::string request, sysopLine;
    while (request.size() < 200) request += "Telix " + std::to_string(request.size()) + " ";
    while (sysopLine.size() < 200) sysopLine += "Credit " + std::to_string(sysopLine.size()) + " ";
    request.resize(200);
    sysopLine.resize(200);
    const Lines file = {
        "[SYSOP]",  sysopLine, "[" + callerName + "]", request, "[" + otherOwner + "]",
        "Nodelist", "[END]"};

    Visit v(callerName);
    // Replaces the door.cfg the constructor wrote, to bring in the long board name. It has to
    // happen before start().
    v.node.write("door.cfg", dosLines(coreLines("DOOR.SYS", bbsName)) + dosLines(bookLines()));
    v.list(file);
    v.start();
    ASSERT_TRUE(v.play(
        {{"[N/y]", "n", [&](Screen& s) {
              // The whole row is compared: 24 cells up to the board name, 30 for the name, 25 for
              // the text behind it and the right edge make exactly 80. One character more would
              // push the edge off the line.
              EXPECT_EQ(s.rowText(2), "\u2502 Wishboard v2.3        " + bbsName +
                                          "  The Wishboard workshop \u2502");
              EXPECT_EQ(textAt(s, 3, 1, 1), "\u2514");
              // From column 3: edge, blank, 73 characters of the sysop line, edge. That is 76
              // cells and puts the right edge at column 78, above the corner checked two lines
              // below.
              EXPECT_EQ(textAt(s, 7, 3, 76), "\u2502 " + sysopLine.substr(0, 73) + "\u2502");
              EXPECT_EQ(textAt(s, 8, 3, 1), "\u2514");
              EXPECT_EQ(textAt(s, 8, 78, 1), "\u2518");
              EXPECT_EQ(textAt(s, 9, 5, 71), kNote);
              // A request cut to 52 and an owner cut to 22 fill the row to its end: 2 + 2 + 52 + 1
              // + 22 + 1 = 80.
              EXPECT_EQ(s.rowText(11),
                        "  " + entryText(request.substr(0, 52), callerName.substr(0, 22)));
              EXPECT_EQ(s.rowText(12), "  " + entryText("Nodelist", otherOwner.substr(0, 22)));
              // An empty row after the last entry shows that nothing of the 200-character request
              // wrapped onto a line of its own.
              EXPECT_EQ(s.rowText(13), "");
              // The count must go by the full 40-character name in the file, not by the 22
              // characters that are displayed.
              EXPECT_EQ(textAt(s, 22, 23, 32), "You Have 1 Requests On This List");
          }}}));
    EXPECT_TRUE(v.ends());
    EXPECT_EQ(v.listBytes(), dosLines(file));
}

TEST(BookMainLine, QuitAtTheMenuPrintsOverTheList) {
    Visit v;
    v.list({"[MARY]", "Nodelist", "[END]"});
    v.start();
    ASSERT_TRUE(v.play({{"[N/y]", "y"},
                        {"[A/r/q]", "q",
                         [](Screen& s) {
                             // The menu text is 34 cells and the 17 blanks after it bring the
                             // comparison to column 73, right before the mark that starts at
                             // column 74. The leftovers of the count line that stood here must be
                             // gone.
                             EXPECT_EQ(textAt(s, 22, 23, 51),
                                       "  Add Or Remove (Or Quit)  [A/r/q]" + std::string(17, ' '));
                         }},
                        {"Returning To BBS...", ""}}));
    EXPECT_TRUE(v.ends());
    Screen& s = v.screen();
    // Quitting at the menu does not clear the screen: the sign-off lands on row 1 while note and
    // entries stay below it. Declining at the first question does clear it, as NewEmptyFile
    // checks.
    EXPECT_EQ(textAt(s, 1, 1, 19), "Returning To BBS...");
    EXPECT_EQ(textAt(s, 4, 5, 71), kNote);
    EXPECT_EQ(textAt(s, 6, 3, 60), entryText("Nodelist", "MARY"));
    EXPECT_EQ(textAt(s, 23, 74, 6), "WISH\u253CB");
    EXPECT_EQ(s.cell(23, 74).fg, 15);
    EXPECT_EQ(s.cell(23, 79).fg, ansiOf(4));
    EXPECT_EQ(v.listBytes(), dosLines({"[MARY]", "Nodelist", "[END]"}));
}

// A local call has no caller's screen, so play() and screen() are of no use here; the test waits
// and types through the sysop's terminal instead.
TEST(BookMainLine, LocalCallFromTheCommandLineReadsItsConfiguration) {
    Visit v("ignored", [] {
        Lines l = bookLines();
        l[9] = "14";  // the note's "NOTE: " in yellow
        return l;
    }());
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.sysopPty = true;
    options.args = {"door.cfg", "LOCAL"};
    v.start(options);
    ASSERT_TRUE(v.run->waitForSysop("[N/y]")) << v.run->diagnostics();
    EXPECT_FALSE(v.run->sysop().contains("AN ERROR HAS OCCURRED"));
    EXPECT_TRUE(v.run->sysop().contains("Creating New Wishboard"));
    // Yellow proves that the configuration was really read: the default for this colour is 4, so a
    // visit that fell back to defaults would fail here.
    EXPECT_EQ(v.run->sysop().cell(4, 5).fg, ansiOf(14)) << v.run->sysop().dump();
    v.run->sendSysop("n");
    EXPECT_TRUE(v.run->waitForSysop("Returning To BBS..."));
    EXPECT_TRUE(v.ends());
    EXPECT_EQ(v.listBytes(), "[END]\r\n");
}

struct AddCase {
    const char* name;
    Lines appLines;
    std::vector<Step> steps;
    std::string stored;  // the request line appended, or empty when none is
};

TEST(BookAdding, VisitsThatAddOrAbort) {
    const Lines standard = bookLines();
    Lines warningOff = standard;
    // Entry 14 controls the credit warning. With "2" here, or "0" in other tests, the menu leads
    // straight to the input box and the steps must not wait for "[Yes/no]".
    warningOff[14] = "2";
    const std::string fortyNine = "Requests of forty-nine characters fit the box.xyz";
    // Guards the case below that types these 49 characters and then a Z. Its check reads 50 cells,
    // the text and one blank, so the Z must not appear.
    ASSERT_EQ(fortyNine.size(), 49u);

    // The bottom of the input box is the last thing drawn before typing.
    std::string inputBoxBottom = "        \u2514";
    // Eight blanks put the corner at column 9, 59 dashes fill columns 10 to 68 and the other
    // corner is at 69, the same corners inputBox checks. Waiting for this line means the box is
    // complete when the check runs.
    for (int i = 0; i < 59; ++i) inputBoxBottom += "\u2500";
    inputBoxBottom += "\u2518";
    auto inputBox = [](Screen& s) {
        EXPECT_EQ(textAt(s, 10, 9, 1), "\u250C");
        EXPECT_EQ(textAt(s, 12, 69, 1), "\u2518");
        EXPECT_EQ(s.cell(10, 9).fg, ansiOf(8));
    };
    const AddCase cases[] = {
        {"warning shown and accepted, blanks kept",
         standard,
         {{"[N/y]", "y"},
          {"[A/r/q]", "a"},
          {"[Yes/no]", "y",
           [](Screen& s) {
               EXPECT_EQ(textAt(s, 10, 16, 48), "Do You Have The Required File Points/File Credit");
               EXPECT_EQ(textAt(s, 11, 18, 44), "To Download The Request When It Is Uploaded?");
               EXPECT_TRUE(rowHas(s, 13, "NOTE: Requesting Files With NO Credit/File Points"));
               EXPECT_EQ(textAt(s, 20, 36, 8), "[Yes/no]");
           }},
          {inputBoxBottom, "  Telix 3.51  \r", inputBox},
          {"[Y/n]", "y",
           [](Screen& s) {
               // Fourteen cells, the two blanks on each side included: the request is shown, and
               // later stored, exactly as typed. Column 17 below is its first letter.
               EXPECT_EQ(textAt(s, 11, 15, 14), "  Telix 3.51  ");
               EXPECT_EQ(s.cell(11, 17).fg, 15);
               EXPECT_EQ(textAt(s, 22, 33, 16), "Add This? [Y/n] ");
               EXPECT_FALSE(s.contains("[Yes/no]"));
           }},
          {"Returning To BBS...", "",
           [](Screen& s) { EXPECT_EQ(textAt(s, 22, 33, 13), "Request Added"); }}},
         "  Telix 3.51  "},
        {"Enter accepts the warning",
         standard,
         {{"[N/y]", "y"},
          {"[A/r/q]", "a"},
          {"[Yes/no]", "\r"},
          {inputBoxBottom, "Nodelist\r", inputBox},
          {"Add This?", "y"},
          {"Request Added", ""}},
         "Nodelist"},
        {"warning off, Enter adds at the menu and confirms",
         warningOff,
         {{"[N/y]", "y"},
          {"[A/r/q]", "\r"},
          {"AutoMatically", "Nodelist\r"},
          {"Add This?", "\r"},
          {"Request Added", ""}},
         "Nodelist"},
        {"colour codes stripped",
         warningOff,
         {{"[N/y]", "y"},
          {"[A/r/q]", "a"},
          {"AutoMatically", "A~B@C\r"},
          {"Add This?", "y",
           [](Screen& s) {
               EXPECT_EQ(textAt(s, 17, 29, 22), "Invalid Codes Stripped");
               // The fourth cell must be blank: the two codes are taken out and the rest closes
               // up, instead of leaving gaps or extra characters.
               EXPECT_EQ(textAt(s, 11, 15, 4), "ABC ");
           }},
          {"Request Added", ""}},
         "ABC"},
        {"a leading bracket cannot pose as the end marker",
         warningOff,
         {{"[N/y]", "y"},
          {"[A/r/q]", "a"},
          {"AutoMatically", " [END]\r"},
          {"Add This?", "y", [](Screen& s) { EXPECT_TRUE(s.contains("Invalid Codes Stripped")); }},
          {"Request Added", ""}},
         " END]"},
        {"forty-nine characters stored, the fiftieth refused",
         warningOff,
         {{"[N/y]", "y"},
          {"[A/r/q]", "a"},
          {"AutoMatically", fortyNine + "Z\r"},
          {"Add This?", "y", [&](Screen& s) { EXPECT_EQ(textAt(s, 11, 15, 50), fortyNine + " "); }},
          {"Request Added", ""}},
         fortyNine},
        {"only blanks and codes",
         warningOff,
         {{"[N/y]", "y"},
          {"[A/r/q]", "a"},
          {"AutoMatically", "  ~@|  \r"},
          {"Request Aborted", ""}},
         ""},
        {"an empty line",
         warningOff,
         {{"[N/y]", "y"}, {"[A/r/q]", "a"}, {"AutoMatically", "\r"}, {"Request Aborted", ""}},
         ""},
        {"N at Add This",
         warningOff,
         {{"[N/y]", "y"},
          {"[A/r/q]", "a"},
          {"AutoMatically", "Nodelist\r"},
          {"Add This?", "xN"},
          {"Request Aborted", "",
           [](Screen& s) {
               // The step before typed "xN": the x is no answer to "Add This?" and is passed over,
               // and the capital N counts like a small one.
               EXPECT_EQ(textAt(s, 12, 32, 15), "Request Aborted");
               EXPECT_EQ(s.cell(12, 32).fg, 15);
           }}},
         ""},
    };
    const Lines before = {"[SYSOP]", "Double credit", "[MARY]", "Nodelist", "[END]"};
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        Visit v("JOHN SMITH", c.appLines);
        v.list(before);
        v.start();
        ASSERT_TRUE(v.play(c.steps));
        EXPECT_TRUE(v.ends());
        // An empty stored text stands for a visit that ends in "Request Aborted": the file keeps
        // its bytes and no sign-off is sent. The received bytes are searched rather than the
        // screen, since a text that was cleared later would be missed there.
        if (c.stored.empty()) {
            EXPECT_EQ(v.listBytes(), dosLines(before));
            EXPECT_FALSE(v.run->caller().received().find("Returning To BBS") != std::string::npos);
        } else {
            EXPECT_EQ(v.listBytes(), dosLines({"[SYSOP]", "Double credit", "[MARY]", "Nodelist",
                                               "[JOHN SMITH]", c.stored, "[END]"}));
        }
        EXPECT_FALSE(v.node.exists("WishBrd.New"));
    }
}

// The limit is judged when the caller chooses to add, before any text is typed. The credit warning
// is switched off so that the refusal or the input box follows the menu directly.
TEST(BookAdding, PerCallerLimit) {
    struct Case {
        const char* name;
        const char* limitLine;
        int johnsEntries;
        bool refused;
    } cases[] = {
        {"three of three by default", "3", 3, true},
        {"0 means the default of three", "0", 3, true},
        {"two of three may add a third", "3", 2, false},
        {"ten allowed", "10", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines app = bookLines();
        app[14] = "0";
        app[15] = c.limitLine;
        Visit v("JOHN SMITH", app);
        Lines file;
        for (int i = 1; i <= c.johnsEntries; ++i) {
            file.insert(file.end(), {"[JOHN SMITH]", "req " + std::to_string(i)});
        }
        file.push_back("[END]");
        v.list(file);
        v.start();
        if (c.refused) {
            ASSERT_TRUE(v.play({{"[N/y]", "y"},
                                {"[A/r/q]", "a"},
                                {"Sorry - No More Than 3 Requests Per Person", "", [](Screen& s) {
                                     EXPECT_EQ(textAt(s, 6, 15, 42),
                                               "Sorry - No More Than 3 Requests Per Person");
                                     // Column 36 is the digit 3, after the 21 characters of "Sorry
                                     // - No More Than "; column 21 is the dash, in the plain
                                     // colour.
                                     EXPECT_EQ(s.cell(6, 36).fg, 15);
                                     EXPECT_EQ(s.cell(6, 21).fg, 7);
                                 }}}));
            auto t0 = std::chrono::steady_clock::now();
            EXPECT_TRUE(v.ends());
            // Three seconds at twenty times speed, then the cleared screen.
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
            EXPECT_FALSE(v.screen().contains("Sorry"));
            EXPECT_EQ(v.listBytes(), dosLines(file));
        } else {
            ASSERT_TRUE(v.play({{"[N/y]", "y"},
                                {"[A/r/q]", "a"},
                                {"AutoMatically", "more\r"},
                                {"Add This?", "y"},
                                {"Request Added", ""}}));
            EXPECT_TRUE(v.ends());
            // Inserted in front of the last line, so the expected file has the new entry directly
            // before "[END]".
            file.insert(file.end() - 1, {"[JOHN SMITH]", "more"});
            EXPECT_EQ(v.listBytes(), dosLines(file));
        }
    }
}

// The list already holds an entry under the expected tag. The count of 1 proves that the program
// derives the same tag when it searches, and the final file proves that it does so when it writes.
// "JOHN Q." loses the Q and the point but keeps the blank before them; outer blanks are dropped
// and letters made capital.
TEST(BookAdding, OwnerTagsFromTheCallersName) {
    struct Case {
        const char* userName;
        const char* ownerLine;
    } cases[] = {{"JOHN Q.", "[JOHN ]"}, {" mary smith ", "[MARY SMITH]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userName);
        Lines app = bookLines();
        app[14] = "0";
        Visit v(c.userName, app);
        v.list({c.ownerLine, "earlier", "[END]"});
        v.start();
        ASSERT_TRUE(v.play({{"[N/y]", "y",
                             [](Screen& s) {
                                 EXPECT_EQ(textAt(s, 22, 23, 32),
                                           "You Have 1 Requests On This List");
                             }},
                            {"[A/r/q]", "a"},
                            {"AutoMatically", "later\r"},
                            {"Add This?", "y"},
                            {"Request Added", ""}}));
        EXPECT_TRUE(v.ends());
        EXPECT_EQ(v.listBytes(), dosLines({c.ownerLine, "earlier", c.ownerLine, "later", "[END]"}));
    }
}

TEST(BookRemoving, OneAllNoneOrNothingFound) {
    // MARY and JOHN SMITH both have a request "b", so a removal that went by the text alone would
    // take hers, which comes first. The numbers offered count just the caller's own entries:
    // John's "b" is the fourth in the file but number 2 for him.
    const Lines file = {"[SYSOP]",      "Double credit",
                        "[JOHN SMITH]", "a",
                        "[MARY]",       "b",
                        "[JOHN SMITH]", "b",
                        "[JOHN SMITH]", "c",
                        "[END]"};
    struct Case {
        const char* name;
        const char* userName;
        std::vector<Step> steps;
        Lines after;
    } cases[] = {
        {"the second of three",
         "JOHN SMITH",
         {{"[N/y]", "y"},
          {"[A/r/q]", "r"},
          {"Which Request", "4\rx2",
           [](Screen& s) {
               // The check sees the screen before "4\rx2" is typed. With three entries on offer,
               // 4, Enter and x are no choices and must be passed over until the 2 arrives.
               EXPECT_EQ(textAt(s, 7, 30, 19), "Searching Wishboard");
               EXPECT_EQ(textAt(s, 10, 15, 5), " 1: a");
               EXPECT_EQ(textAt(s, 11, 15, 5), " 2: b");
               EXPECT_EQ(textAt(s, 12, 15, 5), " 3: c");
               // Column 16 is the number and column 19 the request text, which have different
               // colours.
               EXPECT_EQ(s.cell(12, 16).fg, 15);
               EXPECT_EQ(s.cell(12, 19).fg, 7);
               EXPECT_TRUE(rowHas(s, 21, "Which Request Do You Want To Remove [1-3,All,None]"));
           }},
          {"Returning To BBS...", ""}},
         {"[SYSOP]", "Double credit", "[JOHN SMITH]", "a", "[MARY]", "b", "[JOHN SMITH]", "c",
          "[END]"}},
        {"all",
         "JOHN SMITH",
         {{"[N/y]", "y"}, {"[A/r/q]", "r"}, {"Which Request", "a"}, {"Returning To BBS...", ""}},
         {"[SYSOP]", "Double credit", "[MARY]", "b", "[END]"}},
        {"none",
         "JOHN SMITH",
         {{"[N/y]", "y"}, {"[A/r/q]", "R"}, {"Which Request", "N"}, {"Returning To BBS...", ""}},
         file},
        {"a caller without entries",
         "NOBODY",
         {{"[N/y]", "y"},
          {"[A/r/q]", "r"},
          {"No Requests Of Yours Found", "",
           [](Screen& s) {
               EXPECT_EQ(textAt(s, 9, 27, 26), "No Requests Of Yours Found");
               EXPECT_EQ(textAt(s, 7, 30, 19), "Searching Wishboard");
           }},
          {"Returning To BBS...", ""}},
         file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Visit v(c.userName);
        v.list(file);
        v.start();
        ASSERT_TRUE(v.play(c.steps));
        EXPECT_TRUE(v.ends());
        EXPECT_EQ(v.listBytes(), dosLines(c.after));
    }
}

TEST(BookConfiguration, ColourLinesWithoutANumberTakeTheirDefault) {
    // The indexes count from 0. The first three values are a zero, an empty line and a word, three
    // ways of giving no usable colour, and each has a different default to fall back to.
    Lines app = bookLines();
    app[7] = "0";    // questions: default 7
    app[8] = "";     // key choices: default 15
    app[9] = "red";  // "NOTE: ": default 4
    app[10] = "14";  // request text, read as given
    Visit v("JOHN SMITH", app);
    v.list({"[MARY]", "Nodelist", "[END]"});
    v.start();
    ASSERT_TRUE(v.play({{"[N/y]", "n", [](Screen& s) {
                             EXPECT_EQ(s.cell(23, 19).fg, ansiOf(7));
                             // Column 56 is the opening bracket of "[N/y]": the question starts at
                             // column 19 and has 37 characters before it.
                             EXPECT_EQ(s.cell(23, 56).fg, ansiOf(15));
                             EXPECT_EQ(s.cell(4, 5).fg, ansiOf(4));
                             EXPECT_EQ(s.cell(6, 5).fg, ansiOf(14));
                         }}}));
    EXPECT_TRUE(v.ends());
    EXPECT_EQ(v.listBytes(), dosLines({"[MARY]", "Nodelist", "[END]"}));
}

TEST(BookConfiguration, EighteenLinesEndInTheErrorScreenBeforeAnyList) {
    Lines app = bookLines();
    app.pop_back();
    Visit v("JOHN SMITH", app);
    v.start();
    ASSERT_TRUE(v.play({{"RE-RUN THE SETUP UTILITY", "", [](Screen& s) {
                             EXPECT_EQ(textAt(s, 3, 14, 52),
                                       "AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!");
                             EXPECT_EQ(textAt(s, 4, 24, 31), "AND/OR RE-RUN THE SETUP UTILITY");
                             EXPECT_EQ(s.cell(3, 14).fg, 15);
                         }}}));
    EXPECT_TRUE(v.ends());
    // The raw bytes show everything ever sent, also what the error screen has since cleared away,
    // so they can prove that the list was never begun.
    const std::string& seen = v.screen().received();
    EXPECT_EQ(seen.find("Creating New Wishboard"), std::string::npos);
    EXPECT_EQ(seen.find("NOTE:"), std::string::npos);
    // With a complete configuration a missing list is created, as NewEmptyFile shows; here the
    // program must stop before that step.
    EXPECT_FALSE(v.node.exists("WishBrd.Lst"));
}

TEST(BookHangUp, DropFileWrittenBackAndRequestFileUntouched) {
    for (bool whileTyping : {false, true}) {
        SCOPED_TRACE(whileTyping ? "while typing the request" : "at the first question");
        Lines app = bookLines();
        app[14] = "0";
        Visit v("JOHN SMITH", app);
        const Lines file = {"[MARY]", "Nodelist", "[END]"};
        v.list(file);
        v.start();
        if (whileTyping) {
            // The last step waits for the echo of the typed text, so the line is cut with a
            // half-written request in the input box.
            ASSERT_TRUE(v.play({{"[N/y]", "y"},
                                {"[A/r/q]", "a"},
                                {"AutoMatically", "half a req"},
                                {"half a req", ""}}));
        } else {
            ASSERT_TRUE(v.play({{"[N/y]", ""}}));
        }
        // At once, not at the keyboard timeout: a minute at the least,
        // three seconds at twenty times speed. Under the sanitizers on a
        // busy machine the door's exit alone may take most of a second.
        auto t0 = std::chrono::steady_clock::now();
        v.run->hangUp();
        EXPECT_EQ(v.run->waitExit(3000), 0) << v.run->diagnostics();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        EXPECT_EQ(v.listBytes(), dosLines(file));
        // The DOOR.SYS writer puts the call date back as MM-DD-YY and the
        // minutes left on line 19.
        const std::string drop = v.node.read("DOOR.SYS");
        EXPECT_NE(drop.find("\r\n12-20-26\r\n"), std::string::npos) << drop;
        size_t line19 = 0;
        for (int i = 0; i < 18; ++i) line19 = drop.find("\r\n", line19) + 2;
        int minutesLeft = std::stoi(drop.substr(line19));
        EXPECT_LE(minutesLeft, 60);
        // The call starts with 60 minutes. At twenty times real speed ten minutes are 30 real
        // seconds, so the lower bound leaves room for a slow machine.
        EXPECT_GE(minutesLeft, 50);
    }
}

// Each node is brought as far as "Add This?" before the next one starts, and only then do all of
// them get their "y" in quick succession. That makes the rewrites of the one shared list compete,
// and none may lose another's request or leave the file missing in between.
TEST(BookNodes, AddingAtTheSameMomentKeepsEveryRequest) {
    constexpr int kNodes = 4;
    Lines app = bookLines();
    app[14] = "0";
    app[15] = "10";  // one caller on every node: room for all of them
    NodeDir shared;
    shared.write("door.cfg", bookConfig(app));
    shared.write("DOOR.SYS", remoteDoorSys());
    Lines file = {"[SYSOP]", "Double credit"};
    for (int i = 0; i < 5; ++i) file.insert(file.end(), {"[MARY]", "old " + std::to_string(i)});
    file.push_back("[END]");
    shared.write("WishBrd.Lst", dosLines(file));

    DoorOptions options;
    options.args = {"door.cfg"};
    // The door's clock at twice real speed, no faster: a node waits for
    // another's lock for half a minute of its own time, and the others'
    // rewrites take real time on a busy machine.
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "2";
    std::vector<std::unique_ptr<DoorRun>> runs;
    for (int i = 0; i < kNodes; ++i) {
        runs.push_back(std::make_unique<DoorRun>(shared, options));
        ASSERT_TRUE(runs[i]->waitFor("[N/y]"));
        runs[i]->send("ya");
        ASSERT_TRUE(runs[i]->waitFor("AutoMatically"));
        runs[i]->send("from node " + std::to_string(i + 1) + "\r");
        ASSERT_TRUE(runs[i]->waitFor("Add This?"));
    }
    for (auto& r : runs) r->send("y");

    // While they rewrite, another node looking at the file always finds it.
    bool alwaysThere = true;
    auto allIn = [&] {
        // A missing file counts as not finished here; whether it was ever missing is recorded
        // separately in the loop below.
        if (!shared.exists("WishBrd.Lst")) return false;
        std::ifstream in(shared.pathOf("WishBrd.Lst"), std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        for (int i = 1; i <= kNodes; ++i) {
            if (text.find("from node " + std::to_string(i)) == std::string::npos) return false;
        }
        return true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!allIn() && std::chrono::steady_clock::now() < deadline) {
        // Once false it stays false, so a single moment without the file is remembered to the end.
        // Running into the deadline is no failure by itself: the exit codes and the search for
        // each request decide.
        alwaysThere = alwaysThere && shared.exists("WishBrd.Lst");
        for (auto& r : runs) r->pumpFor(1);
    }
    for (auto& r : runs) EXPECT_EQ(r->waitExit(), 0);
    EXPECT_TRUE(alwaysThere);
    const std::string after = shared.read("WishBrd.Lst");
    for (int i = 1; i <= kNodes; ++i) {
        // The owner line must stand directly before its request, so entries of two nodes cannot
        // have been mixed. The order of the nodes is left open, as it depends on who gets the lock
        // first.
        EXPECT_NE(after.find("[JOHN SMITH]\r\nfrom node " + std::to_string(i) + "\r\n"),
                  std::string::npos)
            << i;
    }
    // Everything before the old end marker stays as it was, at the front.
    const std::string kept = dosLines(file).substr(0, dosLines(file).size() - 7);
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    // Each node adds "[JOHN SMITH]" and "from node N" with their line ends, 14 + 13 bytes, and 7
    // bytes are the end marker: with four nodes 115 bytes after the kept part. An exact size rules
    // out duplicates and leftovers. The 13 holds for node numbers of one digit.
    EXPECT_EQ(after.size(), kept.size() + kNodes * (14 + 13) + 7);
    EXPECT_FALSE(shared.exists("WishBrd.New"));
}

TEST(BookDemoNode, StartsALocalVisit) {
    NodeDir node;
    for (const char* name : {"door.cfg", "DOOR.SYS", "WishBrd.Lst"}) {
        // The demo is copied into a fresh directory, so the visit cannot change the files in the
        // source tree. Binary mode on reading keeps their line ends as they are.
        std::ifstream in(std::string(WISHBOARD_SOURCE_DIR) + "/examples/demo/" + name,
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        node.write(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.sysopPty = true;
    // No LOCAL argument is given: the demo's own files have to be enough to start a visit on the
    // sysop's terminal.
    options.args = {"door.cfg"};
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "20";
    DoorRun run(node, options);
    ASSERT_TRUE(run.waitForSysop("[N/y]")) << run.diagnostics();
    EXPECT_TRUE(run.sysop().contains("DOUBLE CREDIT"));
    EXPECT_FALSE(run.sysop().contains("AN ERROR"));
    run.sendSysop("n");
    EXPECT_TRUE(run.waitForSysop("Returning To BBS..."));
    EXPECT_EQ(run.waitExit(), 0);
}

}  // namespace
}  // namespace wb::e2e

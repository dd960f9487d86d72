// Notices of filled requests on the built program: the owner's next visit
// shows them on a screen of their own before the list, once; every other
// caller's visit is the one it would be without them, to the byte; a call
// that ends on that screen, however it ends, keeps them for the next visit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"
#include "visit_rig.h"

namespace wb::e2e {
namespace {

int ansiOf(int pcColor) {
    constexpr int map[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    return map[pcColor];
}

// The text (UTF-8) of n cells from (row, col).
std::string textAt(Screen& s, int row, int col, int n) {
    std::string text;
    for (int c = col; c < col + n; ++c) {
        const char32_t ch = s.cell(row, c).ch;
        if (ch < 0x80) {
            text += static_cast<char>(ch);
        } else {
            // Box and bullet glyphs: three bytes of UTF-8.
            text += static_cast<char>(0xE0 | (ch >> 12));
            text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return text;
}

Lines notice(const std::string& owner, const std::string& request, const std::string& note,
             const std::string& date = "12-22-2026") {
    return {"[FILLED " + date + "]", "[" + owner + "]", request, note};
}

Lines joined(std::vector<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Lines kEntries = {"[SYSOP]",      "Double credit", "[MARY]", "Nodelist",
                        "[JOHN SMITH]", "Telix 3.51",    "[END]"};
const Lines kSysopNotes = {"Uploads to check: DOOM2.ZIP", ""};

// Plays keys at texts; false (with the screens) when a text never came.
bool play(DoorRun& run, const std::vector<std::pair<std::string, std::string>>& steps) {
    for (const auto& [text, keys] : steps) {
        if (!run.waitFor(text)) {
            ADD_FAILURE() << "never saw \"" << text << "\"\n" << run.diagnostics();
            return false;
        }
        // A pause throws away keys typed before it waits.
        if (text == "[PAUSE]") run.pumpFor(300);
        run.send(keys);
    }
    return true;
}

TEST(FilledNotices, TheOwnerIsShownThemOnceBeforeTheList) {
    const Lines file = joined(
        {kEntries, kSysopNotes,
         notice("JOHN SMITH", "The Telix 3.51 manual", "In the Telix area, with the 3.51 manual"),
         notice("MARY", "Any Amiga MOD player", "Uploaded as MODPLAY.LHA"),
         notice("JOHN SMITH", "Qmodem 4.6", "", "12-23-2026")});
    rig::Node node(file);
    DoorRun& run = node.start();
    ASSERT_TRUE(run.waitFor("[PAUSE]")) << run.diagnostics();
    Screen& s = run.caller();
    EXPECT_EQ(textAt(s, 2, 3, 14), "Wishboard v2.3");
    EXPECT_EQ(textAt(s, 5, 26, 28), "Filled Since Your Last Visit");
    EXPECT_EQ(s.cell(5, 26).fg, ansiOf(4));
    const std::string firstRow =
        "\u25A0 The Telix 3.51 manual" + std::string(31, ' ') + "[12-22-2026]";
    EXPECT_EQ(textAt(s, 7, 3, 66), firstRow) << s.dump();
    EXPECT_EQ(s.cell(7, 3).fg, ansiOf(4));
    EXPECT_EQ(s.cell(7, 5).fg, ansiOf(7));
    EXPECT_EQ(s.cell(7, 57).fg, ansiOf(4));
    EXPECT_EQ(s.cell(7, 58).fg, ansiOf(8));
    EXPECT_EQ(textAt(s, 8, 7, 39), "In the Telix area, with the 3.51 manual");
    EXPECT_EQ(s.cell(8, 7).fg, ansiOf(15));
    // No note: the next notice takes the next row.
    EXPECT_EQ(textAt(s, 9, 3, 66), "\u25A0 Qmodem 4.6" + std::string(42, ' ') + "[12-23-2026]");
    EXPECT_EQ(s.rowText(10), "");
    EXPECT_FALSE(s.contains("MOD player"));
    EXPECT_EQ(textAt(s, 21, 1, 7), "[PAUSE]");
    EXPECT_TRUE(s.rowText(22).find("Each Of These Is Shown To You Once") != std::string::npos);
    // Nothing is taken off before the caller has paged past them.
    EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(file));

    ASSERT_TRUE(play(run, {{"[PAUSE]", " "}, {"[N/y]", "n"}}));
    // The list came as ever, on a screen of its own.
    EXPECT_TRUE(s.rowText(5).find("DOUBLE CREDIT") != std::string::npos) << s.dump();
    EXPECT_FALSE(s.contains("Shown To You Once")) << s.dump();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    EXPECT_EQ(
        node.dir.read("WishBrd.Lst"),
        dosLines(joined({kEntries, kSysopNotes,
                         notice("MARY", "Any Amiga MOD player", "Uploaded as MODPLAY.LHA")})));

    // The next visit goes straight to the list.
    DoorRun& again = node.start();
    ASSERT_TRUE(play(again, {{"[N/y]", "n"}}));
    EXPECT_EQ(again.waitExit(), 0) << again.diagnostics();
    EXPECT_FALSE(again.caller().received().find("Filled Since") != std::string::npos);
}

// Callers whose owner tags share much with the notice's owner, and the
// owner line written with blanks around it or in another letter case.
TEST(FilledNotices, OtherCallersVisitsAreUnchangedToTheByte) {
    const Lines notices = joined(
        {notice("JOHN SMITH", "Telix manual", "Filled"), notice("END", "without the blank", "x"),
         notice("john", "lower case", "y"), notice("JOHN SMITH JR", "Junior's", "z")});
    struct Case {
        const char* caller;
    } cases[] = {{"JOHN"}, {"JOHN SMITH J."}, {"END"}, {"MARY"}, {"JOHN SMITH JR."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        auto visit = [&](const Lines& file, std::string& received) {
            rig::Node node(file);
            node.dir.write("DOOR.SYS", remoteDoorSys(c.caller));
            DoorOptions options;
            options.env["WISHBOARD_TEST_CLOCK_RATE"] = "4";
            DoorRun& run = node.start(options);
            ASSERT_TRUE(play(run, {{"[N/y]", "n"}, {"Returning To BBS...", ""}}));
            ASSERT_EQ(run.waitExit(), 0) << run.diagnostics();
            received = run.caller().received();
            EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(file));
        };
        std::string without, with;
        visit(kEntries, without);
        visit(joined({kEntries, notices}), with);
        EXPECT_TRUE(without == with) << "the visits differ";
        EXPECT_EQ(with.find("Filled Since"), std::string::npos);
    }
}

// Enough notices for three pages: the pauses and the pages as the list has
// them, the first page under the heading and the later ones from row 5.
TEST(FilledNotices, ManyNoticesArePagedAsTheListIs) {
    Lines notices;
    for (int i = 1; i <= 17; ++i) {
        notices = joined({notices, notice("JOHN SMITH", "request " + std::to_string(i),
                                          i % 2 ? "note " + std::to_string(i) : "")});
    }
    rig::Node node(joined({kEntries, notices}));
    DoorRun& run = node.start();
    Screen& s = run.caller();
    struct Placed {
        int row, col;
        std::string text;
    };
    struct Page {
        const char* name;
        const char* comesWith;  // after the space at the pause before it; nullptr: the first
        std::vector<Placed> placed;
        std::vector<std::string> shown, notShown;
    } pages[] = {
        // Rows 7 to 20: 1 and 2 rows, by turns; the 10th would need row 21.
        {"first page",
         nullptr,
         {{7, 5, "request 1"}, {8, 7, "note 1"}, {19, 5, "request 9"}, {20, 7, "note 9"}},
         {},
         {"request 10", "Shown To You Once"}},
        {"last page",
         "request 10",
         {{2, 3, "Wishboard v2.3"}, {5, 5, "request 10"}, {6, 5, "request 11"}, {7, 7, "note 11"}},
         {"request 17", "Shown To You Once"},
         {"Filled Since"}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        if (page.comesWith != nullptr) {
            ASSERT_TRUE(play(run, {{"[PAUSE]", " "}}));
            ASSERT_TRUE(run.waitFor(page.comesWith)) << run.diagnostics();
        }
        ASSERT_TRUE(run.waitFor("[PAUSE]")) << run.diagnostics();
        for (const Placed& p : page.placed) {
            EXPECT_EQ(textAt(s, p.row, p.col, static_cast<int>(p.text.size())), p.text);
        }
        for (const std::string& text : page.shown) EXPECT_TRUE(s.contains(text)) << text;
        for (const std::string& text : page.notShown) EXPECT_FALSE(s.contains(text)) << text;
    }
    ASSERT_TRUE(play(run, {{"[PAUSE]", " "}, {"[N/y]", "n"}}));
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(kEntries));
}

// A call that ends at either pause of the notice screen, by a hang-up, a
// termination request, inactivity or time running out (three minutes
// left): the door ends it, writes the drop file back, and every notice
// stays for the next visit.
TEST(FilledNotices, ACallThatEndsOnTheNoticeScreenKeepsThem) {
    Lines twoPages = kEntries;
    for (int i = 1; i <= 8; ++i) {
        twoPages = joined({twoPages, notice("JOHN SMITH", "request " + std::to_string(i), "n")});
    }
    const Lines onePage = joined({kEntries, notice("JOHN SMITH", "request 1", "n")});
    struct Case {
        const char* name;
        Lines file;
        int pauses;  // the call ends at this pause
        std::function<void(DoorRun&)> end;
        const char* shown;  // what the caller then sees, if anything
        const char* rate;
        bool threeMinutesLeft = false;
    } cases[] = {
        {"hang-up, last pause", onePage, 1, [](DoorRun& r) { r.hangUp(); }, nullptr, "20"},
        {"hang-up, first of two", twoPages, 1, [](DoorRun& r) { r.hangUp(); }, nullptr, "20"},
        {"hang-up, last of two", twoPages, 2, [](DoorRun& r) { r.hangUp(); }, nullptr, "20"},
        {"termination request", onePage, 1, [](DoorRun& r) { r.sigterm(); }, nullptr, "20"},
        {"silent caller", onePage, 1, [](DoorRun&) {}, "Keyboard timeout after 4.0 minutes", "100"},
        {"time running out", onePage, 1, [](DoorRun&) {}, "Sorry, but your time has expired!", "60",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig::Node node(c.file);
        if (c.threeMinutesLeft) {
            Lines door = remoteDoorSysLines();
            door[17] = "180";
            door[18] = "3";
            node.dir.write("DOOR.SYS", dosLines(door));
        }
        DoorOptions options;
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = c.rate;
        DoorRun& run = node.start(options);
        for (int pause = 1; pause < c.pauses; ++pause) {
            ASSERT_TRUE(play(run, {{"[PAUSE]", " "}}));
        }
        ASSERT_TRUE(run.waitFor(c.pauses == 1 ? "request 1" : "request 8")) << run.diagnostics();
        ASSERT_TRUE(run.waitFor("[PAUSE]")) << run.diagnostics();
        c.end(run);
        if (c.shown) {
            EXPECT_TRUE(run.waitFor(c.shown, 30000)) << run.diagnostics();
        }
        EXPECT_EQ(run.waitExit(30000), 0) << run.diagnostics();
        EXPECT_NE(node.dir.read("DOOR.SYS").find("\r\n12-20-26\r\n"), std::string::npos)
            << "the drop file was not written back";
        EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(c.file));
        EXPECT_FALSE(run.caller().contains("[N/y]"));
    }
}

}  // namespace
}  // namespace wb::e2e

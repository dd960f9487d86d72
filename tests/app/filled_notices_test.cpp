// Notices of filled requests after the end marker: which lines the reader
// takes for notices and which stay the sysop's notes, whose they are, and
// the removal of those a caller was shown, which leaves every other line
// as it stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_rig.h"

namespace wb::book::test {
namespace {

using Lines = std::vector<std::string>;

const Lines kHead = {"[SYSOP]", "s", "[MARY]", "m", "[JOHN SMITH]", "j", "[END]"};

Lines with(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Every notice of the file as "owner|request|note|date", in file order.
std::vector<std::string> noticesIn(const std::string& bytes, const std::string& owner) {
    RequestFileReader in(bytes);
    std::vector<std::string> found;
    for (const FilledNotice& n : ownersNotices(in, owner))
        found.push_back(n.ownerLine + "|" + n.request + "|" + n.note + "|" + n.date);
    return found;
}

TEST(FilledNoticeReader, TellsNoticesFromTheSysopsNotes) {
    struct Case {
        const char* name;
        Lines afterEnd;
        std::vector<std::string> notices;  // JOHN SMITH's
    } cases[] = {
        {"notes only", {"my own note", "", "[JOHN SMITH]"}, {}},
        {"one notice between notes",
         {"note", "[FILLED 01-03-2027]", "[JOHN SMITH]", "Telix", "In area 3", "note after"},
         {"[JOHN SMITH]|Telix|In area 3|01-03-2027"}},
        {"an empty note, and blanks around the owner line",
         {"[FILLED 01-03-2027]", " [JOHN SMITH] ", "Telix", ""},
         {" [JOHN SMITH] |Telix||01-03-2027"}},
        {"cut short by the end of the file", {"[FILLED 01-03-2027]", "[JOHN SMITH]", "Telix"}, {}},
        {"no owner line where one should stand",
         {"[FILLED 01-03-2027]", "JOHN SMITH", "Telix", "note"},
         {}},
        {"a first line where a line of the notice should stand starts a new one",
         {"[FILLED 01-01-2027]", "[JOHN SMITH]", "[FILLED 01-02-2027]", "[JOHN SMITH]", "Qmodem",
          "n"},
         {"[JOHN SMITH]|Qmodem|n|01-02-2027"}},
        {"first lines not of the form",
         {"[FILLED 01-03-2027", "[JOHN SMITH]", "a", "b", "[filled 01-03-2027]", "[JOHN SMITH]",
          "c", "d", "[FILLED]", "[JOHN SMITH]", "e", "f"},
         {}},
        {"two of the caller's, one of another's",
         {"[FILLED 01-01-2027]", "[JOHN SMITH]", "a", "1", "[FILLED 01-01-2027]", "[MARY]", "b",
          "2", "[FILLED 01-02-2027]", "[JOHN SMITH]", "c", "3"},
         {"[JOHN SMITH]|a|1|01-01-2027", "[JOHN SMITH]|c|3|01-02-2027"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noticesIn(dosLines(with(kHead, c.afterEnd)), "JOHN SMITH"), c.notices);
    }
    // Before the end marker the same lines are entries, never notices.
    EXPECT_EQ(noticesIn(dosLines({"[FILLED 01-01-2027]", "[JOHN SMITH]", "a", "b", "[END]"}),
                        "JOHN SMITH"),
              std::vector<std::string>{});
    // Lines ended by LF alone read the same.
    EXPECT_EQ(noticesIn("[END]\n[FILLED 01-01-2027]\n[JOHN SMITH]\na\nb", "JOHN SMITH"),
              std::vector<std::string>{"[JOHN SMITH]|a|b|01-01-2027"});
}

TEST(FilledNoticeReader, ANoticeIsOnlyItsOwnersExactly) {
    const FilledNotice notice{"01-01-2027", "[JOHN SMITH]", "r", ""};
    struct Case {
        const char* tag;
        bool owner;
    } cases[] = {
        {"JOHN SMITH", true},     {"JOHN", false}, {"JOHN SMITH ", false},  {"john smith", false},
        {"JOHN SMITH JR", false}, {"", false},     {"[JOHN SMITH]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(isOwnersNotice(notice, c.tag), c.owner);
    }
    EXPECT_TRUE(isOwnersNotice({"d", "  [ END]  ", "r", ""}, " END"));
    EXPECT_FALSE(isOwnersNotice({"d", "[END]", "r", ""}, " END"));
    EXPECT_TRUE(isOwnersNotice({"d", "[]", "r", ""}, ""));
    EXPECT_FALSE(isOwnersNotice({"d", "]", "r", ""}, ""));
}

TEST(FilledNoticeReader, WrittenLinesReadBackAsTheNotice) {
    const FilledNotice notice{"12-31-2026", "[ END]", "Telix 3.51", "Look in area 3"};
    Lines lines = kHead;
    for (const std::string& line : noticeLines(notice)) lines.push_back(line);
    EXPECT_EQ(lines[7], "[FILLED 12-31-2026]");
    EXPECT_EQ(noticesIn(dosLines(lines), " END"),
              std::vector<std::string>{"[ END]|Telix 3.51|Look in area 3|12-31-2026"});
}

// The caller's notices on the file as it stands, then their removal.
struct Shown {
    BookRig rig;
    std::vector<FilledNotice> notices;
    explicit Shown(const Lines& file) {
        rig.writeList(file);
        notices = findCallerNotices(rig.book);
    }
    void remove() { removeCallerNotices(rig.book, lockRequestFile(rig.book).lock, notices); }
};

TEST(FilledNoticeRemoval, TakesOutWhatWasShownAndKeepsEveryOtherLine) {
    const Lines mine1 = {"[FILLED 01-01-2027]", "[JOHN SMITH]", "a", "1"};
    const Lines mine2 = {"[FILLED 01-02-2027]", "[JOHN SMITH]", "b", ""};
    const Lines marys = {"[FILLED 01-01-2027]", "[MARY]", "a", "1"};
    const Lines broken = {"[FILLED 01-09-2027]", "[JOHN SMITH]"};
    // Lines that turn out to be no notice only when the next one opens.
    Shown shown(with(
        kHead, with(with({"note 1"}, mine1), with(with(marys, {"note 2"}), with(broken, mine2)))));
    ASSERT_EQ(shown.notices.size(), 2u);
    shown.remove();
    EXPECT_EQ(shown.rig.listBytes(),
              dosLines(with(kHead, with(with({"note 1"}, marys), with({"note 2"}, broken)))));
    // Nothing left of the caller's: the next visit writes nothing.
    EXPECT_TRUE(findCallerNotices(shown.rig.book).empty());
}

TEST(FilledNoticeRemoval, NoticesFiledOrTakenOutMeanwhileAreLeftAsTheyAre) {
    const Lines first = {"[FILLED 01-01-2027]", "[JOHN SMITH]", "a", "1"};
    const Lines second = {"[FILLED 01-02-2027]", "[JOHN SMITH]", "b", "2"};
    const Lines later = {"[FILLED 01-03-2027]", "[JOHN SMITH]", "c", "3"};
    struct Case {
        const char* name;
        Lines whenRead;
        Lines underTheLock;
        Lines after;
    } cases[] = {
        {"a notice filed after the caller's were read", with(kHead, with(first, second)),
         with(kHead, with(with(first, second), later)), with(kHead, later)},
        {"one of two shown taken out meanwhile by the sysop", with(kHead, with(first, second)),
         with(kHead, second), kHead},
        {"the very same notice twice, one shown", with(kHead, first),
         with(kHead, with(first, first)), with(kHead, first)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(c.whenRead);
        shown.rig.writeList(c.underTheLock);
        shown.remove();
        EXPECT_EQ(shown.rig.listBytes(), dosLines(c.after));
    }
}

TEST(FilledNoticeRemoval, NotesAfterTheEndMarkerKeepTheirBytes) {
    // A byte-order mark, lines ended by LF alone and a last line without
    // its end: the rewrite keeps the notes' text, with CR LF as every
    // rewrite writes a line.
    BookRig rig;
    rig.fp.writeFile(kRequestFileName,
                     "\xEF\xBB\xBF[MARY]\r\nm\r\n[END]\r\nnote\r\n[FILLED 01-01-2027]\r\n"
                     "[JOHN SMITH]\r\nr\r\nn\r\nlf note\nlast");
    const std::vector<FilledNotice> notices = findCallerNotices(rig.book);
    ASSERT_EQ(notices.size(), 1u);
    removeCallerNotices(rig.book, lockRequestFile(rig.book).lock, notices);
    EXPECT_EQ(rig.listBytes(), "\xEF\xBB\xBF[MARY]\r\nm\r\n[END]\r\nnote\r\nlf note\r\nlast\r\n");
}

}  // namespace
}  // namespace wb::book::test

namespace wb::book::test {
namespace {

TEST(FilledNoticeLines, ANoticeReadsBackAsItselfOrSaysWhyNot) {
    struct Case {
        const char* name;
        FilledNotice notice;
        const char* problem;  // a word of the reason, or empty
    } cases[] = {
        {"plain", {"01-03-2027", "[MARY]", "Telix", "In area 3"}, ""},
        {"empty note, blanks around the owner line", {"01-03-2027", " [MARY] ", "Telix", ""}, ""},
        {"owner line without brackets", {"01-03-2027", "MARY", "Telix", ""}, "form [NAME]"},
        {"empty owner line", {"01-03-2027", "", "Telix", ""}, "form [NAME]"},
        {"request that reads as a notice's first line",
         {"01-03-2027", "[MARY]", "[FILLED 01-01-2027]", ""},
         "first line"},
        {"note that reads as a notice's first line",
         {"01-03-2027", "[MARY]", "Telix", "[FILLED x]"},
         "first line"},
        {"a line end in the note", {"01-03-2027", "[MARY]", "Telix", "a\r\nb"}, "line end"},
        {"a note one character too wide",
         {"01-03-2027", "[MARY]", "Telix", std::string(kNoteWidth + 1, 'n')},
         "at most 72"},
        {"a note as wide as the screen shows",
         {"01-03-2027", "[MARY]", "Telix", std::string(kNoteWidth, 'n')},
         ""},
        {"an empty date", {"", "[MARY]", "Telix", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = noticeProblem(c.notice);
        EXPECT_NE(why.find(c.problem), std::string::npos) << why;
        EXPECT_EQ(why.empty(), std::string(c.problem).empty()) << why;
        if (!why.empty()) continue;
        Lines file = {"[END]"};
        for (const std::string& line : noticeLines(c.notice)) file.push_back(line);
        const std::string bytes = dosLines(file);
        RequestFileReader in(bytes);
        std::vector<FilledNotice> read;
        forEachNotice(in, [&](const FilledNotice& n) { read.push_back(n); });
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(noticeLines(read[0]), noticeLines(c.notice));
    }
}

TEST(FilledNoticeLines, DaysBetweenDates) {
    struct Case {
        const char* earlier;
        const char* later;
        int64_t days;
    } cases[] = {
        {"01-03-2027", "01-03-2027", 0},   {"12-31-2026", "01-01-2027", 1},
        {"02-28-2024", "03-01-2024", 2},   {"02-28-2023", "03-01-2023", 1},
        {"02-28-2100", "03-01-2100", 1},   {"01-01-2000", "01-01-2001", 366},
        {"03-01-1999", "03-01-2000", 366},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.earlier) + " to " + c.later);
        ASSERT_TRUE(dayNumberOf(c.earlier) && dayNumberOf(c.later));
        EXPECT_EQ(*dayNumberOf(c.later) - *dayNumberOf(c.earlier), c.days);
    }
    for (const char* bad : {"", "1-03-2027", "13-01-2027", "00-10-2027", "01-32-2027", "01/03/2027",
                            "01-03-27", "0a-03-2027", "01-03-2027 "}) {
        EXPECT_FALSE(dayNumberOf(bad)) << bad;
    }
}

struct Place {
    BookRig rig;
    RequestFilePlace place{*rig.fp.files, "", {}};
    explicit Place(const Lines& file) { rig.writeList(file); }
    std::string bytes() const { return rig.listBytes(); }
};

TEST(FillEntries, TakesTheEntriesOffAndFilesTheirNoticesInTheSameRewrite) {
    const Lines head = {"[SYSOP]", "s", "[MARY]", "m", "[JOHN]", "j", "[ BOB ]", "b"};
    const Lines mary = {"[FILLED 01-03-2027]", "[MARY]", "m", "Filled"};
    const Lines bob = {"[FILLED 01-03-2027]", "[ BOB ]", "b", "Filled"};
    const std::vector<ChosenEntry> chosen = {{3, "[ BOB ]", "b"}, {1, "[MARY]", "m"}};
    struct Case {
        const char* name;
        Lines before;
        Lines after;
    } cases[] = {
        {"after the notes and the notices already there",
         with(head, {"[END]", "note", "[FILLED 01-01-2027]", "[JOHN]", "x", ""}),
         with(with({"[SYSOP]", "s", "[JOHN]", "j", "[END]", "note", "[FILLED 01-01-2027]", "[JOHN]",
                    "x", ""},
                   mary),
              bob)},
        {"a file without its end marker gets one first", head,
         with(with({"[SYSOP]", "s", "[JOHN]", "j", "[END]"}, mary), bob)},
        {"after lines that turn out to be no notice",
         with(head, {"[END]", "[FILLED 01-01-2027]", "[JOHN]"}),
         with(with({"[SYSOP]", "s", "[JOHN]", "j", "[END]", "[FILLED 01-01-2027]", "[JOHN]"}, mary),
              bob)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place p(c.before);
        EXPECT_EQ(fillEntries(p.place, chosen, "01-03-2027", "Filled"), RewriteOutcome::Written);
        EXPECT_EQ(p.bytes(), dosLines(c.after));
        // The notice is the entry's owner's, by the entry's rule.
        const std::string bytes = p.bytes();
        RequestFileReader in(bytes);
        EXPECT_EQ(ownersNotices(in, " BOB ").size(), 1u);
        RequestFileReader again(bytes);
        EXPECT_EQ(ownersNotices(again, "BOB").size(), 0u);
    }
}

TEST(FillEntries, RefusesAsRemoveDoesAndWritesNothing) {
    const Lines file = {"[MARY]", "m", "[JOHN]", "j", "[END]", "note"};
    struct Case {
        const char* name;
        std::vector<ChosenEntry> chosen;
        std::optional<std::string> seen;  // the file the sysop saw
        RewriteOutcome outcome;
    } cases[] = {
        {"an entry no longer under its number",
         {{1, "[JOHN]", "j"}},
         std::nullopt,
         RewriteOutcome::Changed},
        {"an entry not there at all", {{3, "[BOB]", "b"}}, std::nullopt, RewriteOutcome::Changed},
        {"the file changed since the sysop saw it",
         {{1, "[MARY]", "m"}},
         dosLines({"[MARY]", "m", "[END]"}),
         RewriteOutcome::Changed},
        {"nothing chosen", {}, std::nullopt, RewriteOutcome::Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place p(file);
        std::optional<std::string_view> seen;
        if (c.seen) seen = *c.seen;
        EXPECT_EQ(fillEntries(p.place, c.chosen, "01-03-2027", "n", seen), c.outcome);
        EXPECT_EQ(p.bytes(), dosLines(file));
    }
    // An entry whose notice would not read back is not taken off the list.
    Place odd({"MARY", "m", "[END]"});
    EXPECT_THROW(fillEntries(odd.place, {{1, "MARY", "m"}}, "01-03-2027", ""),
                 std::invalid_argument);
    EXPECT_EQ(odd.bytes(), dosLines({"MARY", "m", "[END]"}));
}

TEST(DropNotices, TakesOutTheChosenOnesAndNothingElse) {
    const Lines file = {"[MARY]",
                        "m",
                        "[END]",
                        "note",
                        "[FILLED 01-01-2027]",
                        "[JOHN]",
                        "a",
                        "1",
                        "[FILLED 01-02-2027]",
                        "[MARY]",
                        "b",
                        "2",
                        "tail"};
    Place p(file);
    EXPECT_EQ(dropNotices(p.place, [](const FilledNotice& n) { return n.date == "01-01-2027"; }),
              1);
    EXPECT_EQ(p.bytes(), dosLines({"[MARY]", "m", "[END]", "note", "[FILLED 01-02-2027]", "[MARY]",
                                   "b", "2", "tail"}));
    const std::string before = p.bytes();
    EXPECT_EQ(dropNotices(p.place, [](const FilledNotice&) { return false; }), 0);
    EXPECT_EQ(p.bytes(), before);
}

}  // namespace
}  // namespace wb::book::test

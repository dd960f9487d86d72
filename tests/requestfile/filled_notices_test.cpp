// Notices of filled requests after the end marker: which lines the reader
// takes for notices and which stay the sysop's notes, whose they are, how
// a notice is written and why one would not read back, and the rewrites
// that file notices with the entries they fill and drop chosen ones.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace wb {
namespace {

using e2e::dosLines;
using e2e::Lines;
using test::FakePlatform;

// Seven lines that end with the marker, so whatever a test adds starts at index 7 and stands after
// the end of the list. JOHN SMITH has an ordinary entry here, which must never turn up among his
// notices.
const Lines kHead = {"[SYSOP]", "s", "[MARY]", "m", "[JOHN SMITH]", "j", "[END]"};

// Takes head by value and hands back the longer copy, so shared lists such as kHead stay as they
// are and calls can be nested to join several pieces.
Lines with(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Every notice of the file as "owner|request|note|date", in file order.
std::vector<std::string> noticesIn(const std::string& bytes, const std::string& owner) {
    // Each call reads the bytes from the start with a reader of its own, so a test may ask again
    // for another owner or after a rewrite.
    RequestFileReader in(bytes);
    std::vector<std::string> found;
    for (const FilledNotice& n : ownersNotices(in, owner))
        found.push_back(n.ownerLine + "|" + n.request + "|" + n.note + "|" + n.date);
    return found;
}

// A notice is four lines in a row: the "[FILLED ...]" line, an owner line in brackets, the request
// and the note, which may be empty. When one of the later lines is missing or of the wrong form,
// the lines read so far are notes. A new first line in their place begins a fresh notice, so in
// that case Qmodem's notice is found although the one before it was cut short.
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
        // The case's lines follow the marker of kHead. Notices are compared as joined text, with
        // the owner line as it stands in the file, outer blanks included.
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

// The tag has to equal what stands between the brackets, letter case and inner blanks included.
// "JOHN" does not match as a beginning of the name, and a tag that brings its own brackets does
// not match either.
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
    // Blanks outside the brackets are passed over while those inside belong to the name: "  [ END]
    // " is the notice of " END", and "[END]" is not.
    EXPECT_TRUE(isOwnersNotice({"d", "  [ END]  ", "r", ""}, " END"));
    EXPECT_FALSE(isOwnersNotice({"d", "[END]", "r", ""}, " END"));
    // An empty name still needs both brackets: "[]" belongs to the empty tag, a lone "]" to
    // nobody.
    EXPECT_TRUE(isOwnersNotice({"d", "[]", "r", ""}, ""));
    EXPECT_FALSE(isOwnersNotice({"d", "]", "r", ""}, ""));
}

// Goes the whole way round: the notice is turned into lines, put after the end marker and read
// again. The blank inside "[ END]" must survive, since the owner is looked up by it.
TEST(FilledNoticeReader, WrittenLinesReadBackAsTheNotice) {
    const FilledNotice notice{"12-31-2026", "[ END]", "Telix 3.51", "Look in area 3"};
    Lines lines = kHead;
    for (const std::string& line : noticeLines(notice)) lines.push_back(line);
    // kHead fills indexes 0 to 6, so this is the first line the notice added.
    EXPECT_EQ(lines[7], "[FILLED 12-31-2026]");
    EXPECT_EQ(noticesIn(dosLines(lines), " END"),
              std::vector<std::string>{"[ END]|Telix 3.51|Look in area 3|12-31-2026"});
}

// noticeProblem gives an empty string for a notice that can be written and a reason for one that
// cannot. A notice without a problem is then written and read back; one with a problem goes no
// further than the check of its reason. The width cases stand on both sides of the limit:
// kNoteWidth characters pass and one more is refused.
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
        // An empty problem is found in any string, so for the good notices this line proves
        // nothing; the next one makes sure that no reason was given.
        EXPECT_NE(why.find(c.problem), std::string::npos) << why;
        EXPECT_EQ(why.empty(), std::string(c.problem).empty()) << why;
        // Refused notices stop here, as their lines are not expected to read back.
        if (!why.empty()) continue;
        // The marker alone is enough of a file: notices are looked for only after it, and no
        // entries are needed.
        Lines file = {"[END]"};
        for (const std::string& line : noticeLines(c.notice)) file.push_back(line);
        const std::string bytes = dosLines(file);
        RequestFileReader in(bytes);
        std::vector<FilledNotice> read;
        forEachNotice(in, [&](const FilledNotice& n) { read.push_back(n); });
        // An assertion, because read[0] below needs the notice to be there. Two notices would mean
        // that a line inside it was taken for the start of another.
        ASSERT_EQ(read.size(), 1u);
        // The two are compared by the lines they are written as.
        EXPECT_EQ(noticeLines(read[0]), noticeLines(c.notice));
    }
}

// Dates are month, day and year, and the difference of two day numbers is the days between them.
// The cases turn on leap years: February 28 to March 1 is 2 days in 2024 but 1 in 2023 and in
// 2100, a century year without a leap day, while 2000 has one and so counts 366 days.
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
        // Both dates must be readable before the next line takes the values out.
        ASSERT_TRUE(dayNumberOf(c.earlier) && dayNumberOf(c.later));
        EXPECT_EQ(*dayNumberOf(c.later) - *dayNumberOf(c.earlier), c.days);
    }
    // Month and day need two digits and the year four, with dashes between and nothing after.
    // Month 13, month 00 and day 32 are refused, and so is a date with one trailing blank.
    for (const char* bad : {"", "1-03-2027", "13-01-2027", "00-10-2027", "01-32-2027", "01/03/2027",
                            "01-03-27", "0a-03-2027", "01-03-2027 "}) {
        EXPECT_FALSE(dayNumberOf(bad)) << bad;
    }
}

// A request file on the fake platform, and where the rewrites find it.
struct Place {
    // Must stay declared before place, whose initializer uses fp.files; members are initialized in
    // the order they are declared.
    FakePlatform fp;
    RequestFilePlace place{*fp.files, "", {}};
    explicit Place(const Lines& file) { fp.writeFile(requestfile::kFileName, dosLines(file)); }
    std::string bytes() const { return fp.readFile(requestfile::kFileName); }
};

// The version of a list's first entries as the sysop's program prints it.
std::string versionOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Owners are given as they stand between the brackets, so the entry under "[ BOB ]" goes in as
    // " BOB " with its blanks, and in the order of the list.
    ListVersion version;
    for (const auto& [owner, request] : entries) version.add(owner, request);
    return version.text();
}

// Entries 1 and 3 of the list are taken off and JOHN's entry between them stays. Their notices go
// to the very end of the file, in the order of the entries, after whatever already stood below the
// marker. A file without a marker gets one first, since the same lines above it would read as
// entries.
TEST(FillNumberedEntries, TakesTheEntriesOffAndFilesTheirNoticesInTheSameRewrite) {
    const Lines head = {"[SYSOP]", "s", "[MARY]", "m", "[JOHN]", "j", "[ BOB ]", "b"};
    const Lines mary = {"[FILLED 01-03-2027]", "[MARY]", "m", "Filled"};
    // The owner line goes into the notice with its inner blanks, which keeps the notice with " BOB
    // " and not with "BOB".
    const Lines bob = {"[FILLED 01-03-2027]", "[ BOB ]", "b", "Filled"};
    // Covers the three entries of head, matching the count of 3 given below. In the last case
    // [NEW] is a fourth entry, outside the count, so the version still agrees.
    const std::string seen = versionOf({{"MARY", "m"}, {"JOHN", "j"}, {" BOB ", "b"}});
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
        {"entries added after those the sysop saw change no number",
         with(head, {"[NEW]", "n", "[END]"}),
         with(with({"[SYSOP]", "s", "[JOHN]", "j", "[NEW]", "n", "[END]"}, mary), bob)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place p(c.before);
        const SysopRemoval done =
            fillNumberedEntries(p.place, {3, 1}, seen, 3, "01-03-2027", "Filled");
        EXPECT_EQ(done.outcome, RewriteOutcome::Written);
        // An assertion, because the next line reads the second element. That one is entry 3: the
        // removed entries come in list order.
        ASSERT_EQ(done.removed.size(), 2u);
        EXPECT_EQ(done.removed[1].owner, " BOB ");
        EXPECT_EQ(p.bytes(), dosLines(c.after));
        // The notice is the entry's owner's, by the entry's rule.
        const std::string bytes = p.bytes();
        RequestFileReader in(bytes);
        EXPECT_EQ(ownersNotices(in, " BOB ").size(), 1u);
        // A second reader, as the first has already gone through these bytes.
        RequestFileReader again(bytes);
        EXPECT_EQ(ownersNotices(again, "BOB").size(), 0u);
    }
}

// The version is compared over as many entries as the sysop saw. With a count of 3 and only two
// entries in the file there is nothing to compare the third with, so the answer is Changed. An
// empty choice is Unchanged.
TEST(FillNumberedEntries, RefusesAsRemoveDoesAndWritesNothing) {
    const Lines file = {"[MARY]", "m", "[JOHN]", "j", "[END]", "note"};
    struct Case {
        const char* name;
        std::set<int64_t> numbers;
        std::string seen;  // the version the sysop saw
        int64_t count;
        RewriteOutcome outcome;
    } cases[] = {
        {"the first entry is another now",
         {1},
         versionOf({{"JOHN", "j"}}),
         1,
         RewriteOutcome::Changed},
        {"fewer entries than the sysop saw",
         {1},
         versionOf({{"MARY", "m"}, {"JOHN", "j"}, {"B", "b"}}),
         3,
         RewriteOutcome::Changed},
        {"nothing chosen", {}, versionOf({{"MARY", "m"}}), 1, RewriteOutcome::Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place p(file);
        const SysopRemoval done =
            fillNumberedEntries(p.place, c.numbers, c.seen, c.count, "01-03-2027", "n");
        EXPECT_EQ(done.outcome, c.outcome);
        // Even a refusal hands back the version of the file as it stands now, MARY's and JOHN's
        // entries, not the one the caller passed in.
        EXPECT_EQ(done.version, versionOf({{"MARY", "m"}, {"JOHN", "j"}}));
        EXPECT_EQ(p.bytes(), dosLines(file));
    }
    // An entry whose notice would not read back is not taken off the list.
    Place odd({"MARY", "m", "[END]"});
    // An owner line without brackets still loses its first and last character, so "MARY" gives the
    // owner "AR". The version has to be built from that name to agree with the file; otherwise the
    // call would end as Changed and never reach the notice.
    ListVersion seen;
    seen.add("AR", "m");
    // The notice would carry the owner line "MARY", which is not of the form [NAME], so the call
    // throws and the entry stays.
    EXPECT_THROW(fillNumberedEntries(odd.place, {1}, seen.text(), 1, "01-03-2027", ""),
                 std::invalid_argument);
    EXPECT_EQ(odd.bytes(), dosLines({"MARY", "m", "[END]"}));
}

// Four lines go, from the "[FILLED ...]" line to the note. The sysop's note before them, the other
// notice and the tail after them stay in order, and the dropped notice is returned.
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
    const std::vector<FilledNotice> dropped =
        dropNotices(p.place, [](const FilledNotice& n) { return n.date == "01-01-2027"; });
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].ownerLine, "[JOHN]");
    EXPECT_EQ(p.bytes(), dosLines({"[MARY]", "m", "[END]", "note", "[FILLED 01-02-2027]", "[MARY]",
                                   "b", "2", "tail"}));
    // A choice that picks nothing returns an empty list and leaves the bytes as they were.
    const std::string before = p.bytes();
    EXPECT_TRUE(dropNotices(p.place, [](const FilledNotice&) { return false; }).empty());
    EXPECT_EQ(p.bytes(), before);
}

// A broken notice (a first line, an owner line, a request, then the next
// notice) is notes. Taking out the notice after it leaves those lines
// before whatever followed, so it goes only where that is the end of the
// file or another notice; before any other line the notes would run on
// into a notice of their own, and it stays.
TEST(DropNotices, ANoticeThatCutsShortABrokenOneGoesOnlyWhereTheNotesStayNotes) {
    // The broken notice ends after one, two or three of its four lines, and each length is tried
    // with each of the endings below.
    const Lines broken[] = {{"[FILLED 01-01-2027]"},
                            {"[FILLED 01-01-2027]", "[MARY]"},
                            {"[FILLED 01-01-2027]", "[MARY]", "r"}};
    const Lines johns = {"[FILLED 01-02-2027]", "[JOHN]", "b", "2"};
    struct Case {
        const char* name;
        Lines after;
        bool johnsGoes;
    };
    // With two lines cut short and "x", "y" after John's notice, taking his out would leave
    // "[FILLED 01-01-2027]", "[MARY]", "x", "y": a notice of MARY's that nobody wrote. The
    // expected answer depends on what follows and is the same for the three lengths.
    const Case cases[] = {
        {"the file ends after it", {}, true},
        {"another notice follows", {"[FILLED 01-03-2027]", "[MARY]", "c", "3"}, true},
        {"an owner-like line follows", {"[MARY]", "y", "z"}, false},
        {"any other line follows", {"x", "y"}, false},
        // The next one goes, and the one after it would join the broken
        // lines to "x": the first goes, the second stays.
        {"another of John's, then another line", {"[FILLED 01-03-2027]", "[JOHN]", "c", "3", "x"}, true},
    };
    for (const Lines& cut : broken) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(cut.size()) + " line(s) cut short");
            const Lines head = with({"[MARY]", "m", "[END]"}, cut);
            Place p(with(with(head, johns), c.after));
            const std::vector<std::string> marysBefore = noticesIn(p.bytes(), "MARY");
            const std::vector<FilledNotice> dropped =
                dropNotices(p.place, [](const FilledNotice& n) { return n.ownerLine == "[JOHN]"; });
            // Never 2, though the last case has two notices of John's and the choice picks both.
            EXPECT_EQ(dropped.size(), c.johnsGoes ? 1u : 0u);
            EXPECT_EQ(p.bytes(), dosLines(c.johnsGoes ? with(head, c.after)
                                                      : with(with(head, johns), c.after)));
            // MARY owns the broken lines, so a notice made by accident would show up as one more
            // of hers.
            EXPECT_EQ(noticesIn(p.bytes(), "MARY"), marysBefore) << "the sysop's notes read as a notice";
        }
    }
}

// A line reading "[SYSOP]" far down, past the reader's first block, makes
// everything above it notes: the rewrite starts over knowing it, and a
// notice it had met before is no notice then.
TEST(DropNotices, ARewriteThatStartsOverCountsAfresh) {
    // Some 219,000 bytes of entries, then a marker and one complete notice, and only after those
    // the "[SYSOP]" line that turns them into notes.
    Lines file;
    for (int i = 0; i < 10000; ++i)
        file.insert(file.end(), {"[MARY]", "request " + std::to_string(i)});
    file.insert(file.end(), {"[END]", "[FILLED 01-01-2027]", "[MARY]", "a", "n", "[SYSOP]", "s"});
    Place p(file);
    // Guards the setup: with fewer entries the "[SYSOP]" line could fall within the first block,
    // and the rewrite would have no reason to start over.
    ASSERT_GT(p.bytes().size(), 128u * 1024);
    // The choice takes any notice, so an empty result means that the one met on the first pass was
    // forgotten.
    EXPECT_TRUE(dropNotices(p.place, [](const FilledNotice&) { return true; }).empty());
    EXPECT_EQ(p.bytes(), dosLines(file));
}

}  // namespace
}  // namespace wb

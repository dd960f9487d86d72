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
        {"cut short by the end of the file",
         {"[FILLED 01-03-2027]", "[JOHN SMITH]", "Telix"},
         {}},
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
        {"JOHN SMITH", true}, {"JOHN", false},        {"JOHN SMITH ", false},
        {"john smith", false}, {"JOHN SMITH JR", false}, {"", false},
        {"[JOHN SMITH]", false},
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
    Shown shown(with(kHead, with(with({"note 1"}, mine1),
                                 with(with(marys, {"note 2"}), with(broken, mine2)))));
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
        {"a notice filed after the caller's were read",
         with(kHead, with(first, second)),
         with(kHead, with(with(first, second), later)),
         with(kHead, later)},
        {"one of two shown taken out meanwhile by the sysop",
         with(kHead, with(first, second)),
         with(kHead, second),
         kHead},
        {"the very same notice twice, one shown",
         with(kHead, first),
         with(kHead, with(first, first)),
         with(kHead, first)},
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

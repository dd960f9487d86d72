// The door's side of the notices of filled requests: those of the caller,
// and their removal once shown, which leaves every other line as it stands.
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

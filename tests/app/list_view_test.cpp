// The list view on the sysop's screen model: title box, sysop box, note
// line, entries with their owners, paging and the caller's count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_rig.h"

namespace wb::book::test {
namespace {

const std::string kNote = "NOTE: Do Not Request Something More Than Once & Be Specific Not General";

std::string entryRow(const std::string& request, const std::string& owner) {
    std::string row(80, ' ');
    row[2] = '\xFE';
    row.replace(4, request.size(), request);
    row.replace(56, owner.size() + 2, "[" + owner + "]");
    return row;
}

TEST(ListView, TitleBoxFramesTitleCreditAndBbsName) {
    BookRig rig;
    drawTitleBox(rig.book);
    EXPECT_EQ(rig.row(1), "\xDA" + std::string(78, '\xC4') + "\xBF");
    EXPECT_EQ(rig.row(3), "\xC0" + std::string(78, '\xC4') + "\xD9");
    const std::string title = rig.row(2);
    EXPECT_EQ(title.substr(0, 1), "\xB3");
    EXPECT_EQ(title.substr(79, 1), "\xB3");
    EXPECT_EQ(title.substr(2, 14), "Wishboard v2.3");
    EXPECT_NE(title[77], ' ');  // the credit line ends in column 78
    EXPECT_EQ(title[78], ' ');
    EXPECT_EQ(title.substr(35, 8), "Test BBS");  // 8 characters centred from column 36
    EXPECT_EQ(rig.fgAt(2, 36), 7);
    EXPECT_EQ(rig.fgAt(2, 3), 15);
    EXPECT_EQ(rig.fgAt(1, 1), 8);
    EXPECT_EQ(rig.book.list.listRow, 5);
}

// Row 2 as the title box leaves it with the given BBS name: the title at the
// left end, the credit ending in column 78, the name centred between them.
std::string titleRow(const std::string& bbsName) {
    const std::string credit = "The Wishboard workshop";
    std::string row = "\xB3" + std::string(78, ' ') + "\xB3";
    row.replace(2, 14, "Wishboard v2.3");
    row.replace(78 - credit.size(), credit.size(), credit);
    const std::string name = bbsName.substr(0, 30);
    if (!name.empty()) row.replace((80 - name.size()) / 2 - 1, name.size(), name);
    return row;
}

TEST(ListView, BbsNameAndCreditBothStayWholeOnTheTitleLine) {
    const struct {
        const char* bbsName;
        int nameCol;  // where the name starts; 0 for none
    } cases[] = {
        {"Thirty Characters Of BBS Name!", 25},
        {"The Longest Name Any Sysop Chose For A Board", 25},  // cut to 30
        {"Twenty-nine Characters of BBS", 25},
        {"Test BBS", 36},
        {"X", 39},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bbsName);
        BookRig rig;
        rig.book.door.state.bbsProgramName = c.bbsName;
        drawTitleBox(rig.book);
        const std::string title = rig.row(2);
        EXPECT_EQ(title, titleRow(c.bbsName));
        EXPECT_EQ(title.substr(56, 22), "The Wishboard workshop");  // columns 57 to 78
        EXPECT_EQ(rig.fgAt(2, 78), 15);                             // in the title colour
        if (c.nameCol != 0) {
            const std::string name = std::string(c.bbsName).substr(0, 30);
            EXPECT_EQ(rig.at(2, c.nameCol, name.size()), name);
            EXPECT_EQ(rig.fgAt(2, c.nameCol), 7);
            EXPECT_EQ(rig.fgAt(2, c.nameCol + int(name.size()) - 1), 7);
        }
        EXPECT_EQ(rig.row(3), "\xC0" + std::string(78, '\xC4') + "\xD9");  // nothing ran on
    }
}

TEST(ListView, NewFileShowsNoteLineAndZeroCount) {
    BookRig rig;
    EXPECT_FALSE(showList(rig.book).ended);
    EXPECT_EQ(rig.at(10, 29, 22), "Creating New Wishboard");
    EXPECT_EQ(rig.at(4, 5, kNote.size()), kNote);
    EXPECT_EQ(rig.fgAt(4, 5), 4);    // "NOTE: "
    EXPECT_EQ(rig.fgAt(4, 14), 15);  // "Not "
    EXPECT_EQ(rig.at(22, 23, 32), "You Have 0 Requests On This List");
    EXPECT_EQ(rig.fgAt(22, 32), 15);
    EXPECT_EQ(rig.fgAt(22, 23), 7);
    EXPECT_EQ(rig.listBytes(), "[END]\r\n");
}

TEST(ListView, SysopSectionInItsBoxThenEntries) {
    BookRig rig;
    rig.writeList({"hidden above", "[SYSOP]", "  Double credit on uploads  ", "Be exact", "[MARY]",
                   "Nodelist", "[JOHN SMITH]", "Telix", "[END]"});
    EXPECT_FALSE(showList(rig.book).ended);
    EXPECT_EQ(rig.row(4).substr(2, 76),
              "\xDA" + std::string(19, '\xC4') + "\xC2" + std::string(54, '\xC4') + "\xBF");
    EXPECT_EQ(rig.row(5).substr(2, 76),
              "\xB3 \xFE DOUBLE CREDIT \xFE \xB3" + std::string(54, ' ') + "\xB3");
    EXPECT_EQ(rig.fgAt(5, 7), 4);
    EXPECT_EQ(rig.fgAt(5, 5), 8);
    EXPECT_EQ(rig.row(6).substr(2, 76),
              "\xC3" + std::string(19, '\xC4') + "\xD9" + std::string(54, ' ') + "\xB3");
    EXPECT_EQ(rig.row(7).substr(2, 76),
              "\xB3 Double credit on uploads" + std::string(49, ' ') + "\xB3");
    EXPECT_EQ(rig.at(8, 5, 8), "Be exact");
    EXPECT_EQ(rig.fgAt(8, 5), 15);
    EXPECT_EQ(rig.row(9).substr(2, 76), "\xC0" + std::string(74, '\xC4') + "\xD9");
    EXPECT_EQ(rig.at(10, 5, kNote.size()), kNote);
    EXPECT_EQ(rig.row(12), entryRow("Nodelist", "MARY"));
    EXPECT_EQ(rig.row(13), entryRow("Telix", "JOHN SMITH"));
    EXPECT_EQ(rig.fgAt(13, 3), 4);
    EXPECT_EQ(rig.fgAt(13, 5), 7);
    EXPECT_EQ(rig.fgAt(13, 57), 4);
    EXPECT_EQ(rig.fgAt(13, 58), 8);
    EXPECT_EQ(rig.at(22, 23, 32), "You Have 1 Requests On This List");
    EXPECT_EQ(rig.screen().find("hidden"), std::string::npos) << rig.screen();
}

TEST(ListView, WhereTheNoteLineAndFirstEntryGo) {
    struct Case {
        const char* name;
        std::vector<std::string> file;
        int noteRow;
        int firstEntryRow;
        bool sysopBox;  // the sysop's box stands on row 4
    } cases[] = {
        {"sysop start directly followed by an owner line",
         {"[SYSOP]", "[MARY]", "Nodelist", "[END]"},
         4,
         6,
         false},
        {"sysop start in lower case with blanks",
         {" [sysop] ", "s", "[MARY]", "Nodelist", "[END]"},
         9,
         11,
         true},
        {"no sysop section", {"[MARY]", "Nodelist", "[END]"}, 4, 6, false},
        // Without the end marker as last line the entries still read from the top.
        {"no sysop section and no end marker", {"[MARY]", "Nodelist"}, 4, 6, false},
        {"no sysop section, lines after the end marker",
         {"[MARY]", "Nodelist", "[END]", "[BOB]", "late"},
         4,
         6,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookRig rig;
        rig.writeList(c.file);
        EXPECT_FALSE(showList(rig.book).ended);
        EXPECT_EQ(rig.at(c.noteRow, 5, kNote.size()), kNote) << rig.screen();
        EXPECT_EQ(rig.row(c.firstEntryRow), entryRow("Nodelist", "MARY")) << rig.screen();
        EXPECT_EQ(rig.row(c.firstEntryRow + 1), std::string(80, ' ')) << rig.screen();
        EXPECT_EQ(rig.at(4, 3, 1) == "\xDA", c.sysopBox) << rig.screen();
    }
}

TEST(ListView, CountsOnlyOwnerLinesThatMatchTheTagExactly) {
    BookRig rig("John Q.");
    rig.writeList({"[JOHN ]", "a", " [JOHN ] ", "b", "[john ]", "c", "[JOHN]", "d", "[END]"});
    const ListShown shown = showList(rig.book);
    EXPECT_FALSE(shown.ended);
    EXPECT_EQ(shown.callerRequestCount, 2);
    EXPECT_EQ(rig.at(22, 23, 32), "You Have 2 Requests On This List");
    EXPECT_EQ(rig.row(8), entryRow("c", "JOHN "));  // shown in upper case, not counted
}

// Text from the file that would run past its field is cut on screen only:
// an owner up to its closing bracket in column 80, a request before the
// owner's opening bracket, a sysop line inside its box.
TEST(ListView, LongFieldsAreCutOnScreenAndKeptWholeInTheFile) {
    const std::string longName = "Bartholomew Maximilian Vanderstraaten Jr";  // 40 characters
    ASSERT_EQ(longName.size(), 40u);
    const std::string longTag = "BARTHOLOMEW MAXIMILIAN VANDERSTRAATEN JR";
    std::string request;
    while (request.size() < 200) request += "Telix " + std::to_string(request.size()) + " ";
    request.resize(200);
    std::string sysopLine;
    while (sysopLine.size() < 200)
        sysopLine += "Double credit " + std::to_string(sysopLine.size()) + " ";
    sysopLine.resize(200);
    const std::vector<std::string> file = {"[SYSOP]",
                                           sysopLine,
                                           "short sysop line",
                                           "[" + longTag + "]",
                                           "Nodelist",
                                           "[MARY]",
                                           request,
                                           "[" + longTag + "]",
                                           request,
                                           "[" + longTag + "X]",
                                           "Not the caller's",
                                           "[END]"};

    BookRig rig(longName);
    ASSERT_EQ(rig.book.settings.ownerTag, longTag);
    rig.writeList(file);
    const ListShown shown = showList(rig.book);
    EXPECT_FALSE(shown.ended);

    // The sysop box: the long line fills its cell up to the right side.
    EXPECT_EQ(rig.row(7).substr(2, 76), "\xB3 " + sysopLine.substr(0, 73) + "\xB3");
    EXPECT_EQ(rig.row(7).substr(78), "  ");
    EXPECT_EQ(rig.row(8).substr(2, 76), "\xB3 short sysop line" + std::string(57, ' ') + "\xB3");
    EXPECT_EQ(rig.row(9).substr(2, 76), "\xC0" + std::string(74, '\xC4') + "\xD9");
    // The entries, one to a row: 22 characters of the owner, bracket in 80.
    const std::string ownerShown = longTag.substr(0, 22);
    EXPECT_EQ(rig.row(12), entryRow("Nodelist", ownerShown));
    EXPECT_EQ(rig.row(12)[79], ']');
    EXPECT_EQ(rig.row(13), entryRow(request.substr(0, 52), "MARY"));
    EXPECT_EQ(rig.row(14), entryRow(request.substr(0, 52), ownerShown));
    EXPECT_EQ(rig.row(15), entryRow("Not the caller's", ownerShown));
    EXPECT_EQ(rig.row(16), std::string(80, ' '));
    // Counted by the whole name: the entry whose name differs only after the
    // cut is not the caller's.
    EXPECT_EQ(shown.callerRequestCount, 2);
    EXPECT_EQ(rig.at(22, 23, 32), "You Have 2 Requests On This List");
    EXPECT_EQ(rig.listBytes(), dosLines(file));
    // Neither does the caller's terminal get more than fits.
    EXPECT_EQ(rig.link.sent().find(request.substr(0, 53)), std::string::npos);
    EXPECT_EQ(rig.link.sent().find(longTag.substr(0, 23)), std::string::npos);
    EXPECT_EQ(rig.link.sent().find(sysopLine.substr(0, 74)), std::string::npos);
}

TEST(ListView, SixteenthEntryWaitsForAKeyAndOpensThePage) {
    BookRig rig;
    std::vector<std::string> file;
    for (int i = 1; i <= 17; ++i) {
        file.push_back("[MARY]");
        file.push_back("request " + std::to_string(i));
    }
    file.push_back(kEndMarker);
    rig.writeList(file);
    ensureRequestFile(rig.book);
    rig.keysAfter(0, "x");     // typed ahead: thrown away at the pause
    rig.keysAfter(7000, "z");  // the key that turns the page
    EXPECT_FALSE(showList(rig.book).ended);

    EXPECT_GE(rig.fp.clock.monotonicMs(), 7000);
    const std::string& sent = rig.link.sent();
    size_t pause = sent.find("[PAUSE]");
    ASSERT_NE(pause, std::string::npos);
    EXPECT_NE(sent.rfind("\x1b[21;1f", pause), std::string::npos);
    EXPECT_LT(sent.find("request 15"), pause);
    EXPECT_GT(sent.find("request 16"), pause);
    // The new page: title box, entries 16 and 17 on rows 5 and 6, the count.
    EXPECT_EQ(rig.at(2, 3, 14), "Wishboard v2.3");
    EXPECT_EQ(rig.row(5), entryRow("request 16", "MARY"));
    EXPECT_EQ(rig.row(6), entryRow("request 17", "MARY"));
    EXPECT_EQ(rig.row(21), std::string(80, ' '));
    EXPECT_EQ(rig.at(22, 23, 32), "You Have 0 Requests On This List");
}

TEST(ListView, LongSysopSectionPagesBeforeItReachesThePauseRow) {
    BookRig rig;
    std::vector<std::string> file = {"[SYSOP]"};
    for (int i = 1; i <= 15; ++i) file.push_back("sysop line " + std::to_string(i));
    file.insert(file.end(), {"[MARY]", "Nodelist", "[END]"});
    rig.writeList(file);
    ensureRequestFile(rig.book);
    rig.keysAfter(1000, "z");
    EXPECT_FALSE(showList(rig.book).ended);
    // Lines 1 to 14 filled rows 7 to 20; line 15, the bottom, the note
    // and the entry continue on the next page.
    const std::string& sent = rig.link.sent();
    size_t pause = sent.find("[PAUSE]");
    ASSERT_NE(pause, std::string::npos);
    EXPECT_LT(sent.find("sysop line 14"), pause);
    EXPECT_GT(sent.find("sysop line 15"), pause);
    EXPECT_EQ(rig.at(5, 5, 13), "sysop line 15");
    EXPECT_EQ(rig.row(6).substr(2, 1), "\xC0");
    EXPECT_EQ(rig.at(7, 5, kNote.size()), kNote);
    EXPECT_EQ(rig.row(9), entryRow("Nodelist", "MARY"));
}

TEST(ListView, FilesItCannotReadEndInFailure) {
    const std::vector<std::vector<std::string>> files = {
        {"[MARY]"},                                 // ends after an owner line
        {"[SYSOP]", "s", "[MARY]", "m", "[JOHN]"},  // same, after the sysop box
        {"[MARY]", "m", " [ ", "x", "[END]"},       // owner line shorter than two
        {"", "[END]"},                              // an empty owner line
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.front());
        BookRig rig;
        rig.writeList(file);
        EXPECT_THROW((void)showList(rig.book), RunTimeError);
    }
}

}  // namespace
}  // namespace wb::book::test

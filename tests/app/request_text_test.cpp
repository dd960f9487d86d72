// Owner tags, the stripping of typed requests and the numbers the screens
// print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_rig.h"

namespace wb::book {
namespace {

TEST(OwnerTag, TrimsUpperCasesAndCutsATrailingInitial) {
    struct Case {
        const char* userName;
        const char* tag;
    } cases[] = {
        {"JOHN Q.", "JOHN "},  // five characters: the initial and its point go
        {" mary smith ", "MARY SMITH"},
        {"John Smith", "JOHN SMITH"},
        {"", ""},
        {"   ", ""},
        {".", ""},  // nothing is left, nothing fails
        {"ALICE B. TOKLAS", "ALICE B. TOKLAS"},
        {"\x84rger", "\x84RGER"},  // only a to z change case
        // Names whose owner line would read as file structure.
        {"End", " END"},
        {"end]game", " END]GAME"},
        {"Sysop", " SYSOP"},
        {"Endor", "ENDOR"},
        {"SYSOP JOE", "SYSOP JOE"},
        // Line breaks from a binary drop file's name field would split the owner line.
        {"JOHN\nSMITH\r", "JOHN SMITH"},
        {"\nEND", " END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userName);
        EXPECT_EQ(ownerTagOf(c.userName), c.tag);
    }
}

TEST(StripRequest, LeavesOutCodeSymbolsAndLeadingBrackets) {
    struct Case {
        const char* typed;
        const char* kept;
        int stripped;
    } cases[] = {
        {"A~B@C", "ABC", 2},
        {"~`@^|{}", "", 7},
        {"  Telix 3.51  ", "  Telix 3.51  ", 0},
        {"[END]", "END]", 1},
        {"[END] and more", "END] and more", 1},
        {"  [JOHN SMITH]", "  JOHN SMITH]", 1},
        {"[ [[SYSOP]", " SYSOP]", 3},
        {"[~[x", "x", 3},  // a code symbol is not content: the next "[" still leads
        {"file [v2] please", "file [v2] please", 0},
        {"x[", "x[", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const StrippedRequest stripped = stripRequest(c.typed);
        EXPECT_EQ(stripped.request, c.kept);
        EXPECT_EQ(stripped.strippedCount, c.stripped);
    }
}

// Whatever a caller types, once stored it stays a request line: other
// callers' entries, the sysop section and the end marker read as before.
TEST(StripRequest, NoTypedRequestChangesHowTheFileReads) {
    const std::vector<std::string> hostile = {
        "[END]", "[END]x", " [END]", "[SYSOP]",   " [sysop] ", "[JOHN SMITH]", "  [JOHN SMITH]  ",
        "[]",    "[",      "~[END]", "@[SYSOP]@", "[[[MARY]"};
    const std::vector<std::string> base = {"[SYSOP]", "Double credit all month", "[MARY]",
                                           "Nodelist", kEndMarker};
    for (const auto& typed : hostile) {
        SCOPED_TRACE(typed);
        std::string request = stripRequest(typed).request;
        EXPECT_NE(trimBlanks(request).substr(0, 1), "[");

        // Bob stores it, then Mary adds one more: nothing of before is lost.
        auto file = appendedLines(base, "BOB", request);
        file = appendedLines(file, "MARY", "Second");
        const std::vector<std::string> expected = {"[SYSOP]", "Double credit all month",
                                                   "[MARY]",  "Nodelist",
                                                   "[BOB]",   request,
                                                   "[MARY]",  "Second",
                                                   kEndMarker};
        EXPECT_EQ(file, expected);

        // Removing John's entries (he has none) changes nothing; removing
        // Mary's keeps Bob's request with its owner.
        EXPECT_EQ(withoutAllEntries(file, "[JOHN SMITH]"), file);
        const std::vector<std::string> withoutMary = {"[SYSOP]", "Double credit all month", "[BOB]",
                                                      request, kEndMarker};
        EXPECT_EQ(withoutAllEntries(file, "[MARY]"), withoutMary);
        EXPECT_EQ(withoutOneEntry(file, "[MARY]", {"Second", 0}),
                  (std::vector<std::string>{"[SYSOP]", "Double credit all month", "[MARY]",
                                            "Nodelist", "[BOB]", request, kEndMarker}));
    }
}

// A caller whose name reads like file structure keeps entries like anyone
// else's, and nobody after them loses theirs.
TEST(OwnerTag, NamesLikeFileStructureStayOwners) {
    const std::vector<std::string> base = {"[SYSOP]", "Double credit all month", "[MARY]",
                                           "Nodelist", kEndMarker};
    for (const char* name : {"End", "SYSOP", "end]game"}) {
        SCOPED_TRACE(name);
        const std::string tag = ownerTagOf(name);
        auto file = appendedLines(base, tag, "Wanted");
        file = appendedLines(file, "MARY", "Second");
        const std::vector<std::string> expected = {"[SYSOP]", "Double credit all month",
                                                   "[MARY]",  "Nodelist",
                                                   "[" + tag + "]", "Wanted",
                                                   "[MARY]",  "Second",
                                                   kEndMarker};
        EXPECT_EQ(file, expected);
        EXPECT_EQ(withoutAllEntries(file, "[" + tag + "]"),
                  (std::vector<std::string>{"[SYSOP]", "Double credit all month", "[MARY]",
                                            "Nodelist", "[MARY]", "Second", kEndMarker}));
    }
}

// The list view of a file without a sysop section, holding Bob's stored
// request: no sysop box appears, John owns nothing, Bob's entry is drawn.
TEST(StripRequest, StoredRequestsNeverReadAsStructureInTheListView) {
    for (const char* typed : {"[SYSOP]", " [sysop] ", "[JOHN SMITH]", "[END]", "@[END]@"}) {
        SCOPED_TRACE(typed);
        const std::string request = stripRequest(typed).request;
        test::BookRig rig;
        rig.writeList(appendedLines({"[MARY]", "Nodelist", kEndMarker}, "BOB", request));
        const ListShown shown = showList(rig.book);
        EXPECT_FALSE(shown.ended);
        EXPECT_EQ(shown.callerRequestCount, 0);
        EXPECT_EQ(rig.at(4, 5, 6), "NOTE: ");
        EXPECT_EQ(rig.at(7, 5, request.size()), request);
        EXPECT_EQ(rig.at(7, 57, 5), "[BOB]");
        EXPECT_EQ(rig.at(22, 23, 32), "You Have 0 Requests On This List");
    }
}

TEST(BasicNumber, PrintsAsTheOldScreensDid) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, " 0"}, {3, " 3"}, {10, " 10"}, {2.5, " 2.5"}, {0.5, " .5"}, {-1, "-1"}, {-0.25, "-.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(basicNumber(c.value), c.text);
    }
}

}  // namespace
}  // namespace wb::book

// The list's version and the word-at-a-time scan for printable text: both
// read texts in wide loads, so their edge cases are the lengths and places
// where one load ends and the next begins.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "requestfile/requestfile.h"

namespace wb {
namespace {

std::string versionOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    ListVersion version;
    for (const auto& [owner, request] : entries) version.add(owner, request);
    return version.text();
}

TEST(ListVersion, TellsApartListsThatMoveTextBetweenLinesOrEntries) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> a, b;
    };
    const std::vector<Case> cases = {
        {"a character moved from the owner to the request", {{"AB", "C"}}, {{"A", "BC"}}},
        {"the owner and the request swapped", {{"MARY", "BOB"}}, {{"BOB", "MARY"}}},
        {"text moved to the next entry", {{"A", "B"}, {"C", "D"}}, {{"A", ""}, {"BC", "D"}}},
        {"two entries swapped", {{"A", "x"}, {"B", "y"}}, {{"B", "y"}, {"A", "x"}}},
        {"a trailing zero byte", {{"A", std::string("x\0", 2)}}, {{"A", "x"}}},
        {"a byte added where the next one echoes it", {{"A", "a```````"}}, {{"A", "a````````"}}},
        {"32 bytes and one more", {{"A", std::string(32, 'q')}}, {{"A", std::string(33, 'q')}}},
    };
    for (const Case& c : cases) {
        EXPECT_NE(versionOf(c.a), versionOf(c.b)) << c.what;
        EXPECT_EQ(versionOf(c.a), versionOf(c.a)) << c.what;
    }
    EXPECT_EQ(versionOf({{"A", "x"}, {"B", "y"}}).substr(0, 2), "2-");
}

// A change of any one byte, at any place of texts from one byte to past two
// of the hash's 32-byte steps, changes the version: no byte is left
// out by the short loads at a text's end.
TEST(ListVersion, EveryByteOfEveryLengthCounts) {
    for (size_t length = 1; length <= 70; ++length) {
        const std::string base(length, 'a');
        std::set<std::string> seen = {versionOf({{base, "r"}}), versionOf({{"o", base}})};
        for (size_t at = 0; at < length; ++at) {
            std::string changed = base;
            changed[at] = 'b';
            EXPECT_TRUE(seen.insert(versionOf({{changed, "r"}})).second) << length << " at " << at;
            EXPECT_TRUE(seen.insert(versionOf({{"o", changed}})).second) << length << " at " << at;
        }
    }
}

TEST(PrintableAsciiPrefix, StopsAtTheFirstByteOutsideSpaceToTilde) {
    // Each byte that ends the run, put at every place of a text long enough
    // for several eight-byte words.
    const std::vector<std::pair<unsigned char, bool>> bytes = {
        {0x00, false}, {0x09, false}, {0x1F, false}, {0x20, true}, {0x41, true}, {0x7E, true},
        {0x7F, false}, {0x80, false}, {0xA0, false}, {0xDF, false}, {0xE0, false}, {0xFF, false},
    };
    for (const auto& [byte, printable] : bytes) {
        for (size_t length = 1; length <= 27; ++length) {
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, 'x');
                text[at] = static_cast<char>(byte);
                EXPECT_EQ(printableAsciiPrefix(text), printable ? length : at)
                    << "byte " << int(byte) << " at " << at << " of " << length;
            }
        }
    }
    EXPECT_EQ(printableAsciiPrefix(""), 0u);
}

TEST(HasControlCharacter, FindsCodesBelowSpaceAndDeleteAnywhere) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"The Telix 3.51 manual", false},
        {"\xB0\xB1\xB2 graphics of the upper half \xDB", false},
        {"a tab\tin the middle of a long request line", true},
        {"sixteen letters\x7F", true},
        {std::string("zero byte \0 here", 16), true},
        {"\x1B[31m", true},
        {"upper half \xFF and then a bell\a", true},
    };
    for (const auto& [text, control] : cases) EXPECT_EQ(hasControlCharacter(text), control) << text;

    // One byte at every place of texts long enough for several words and
    // sixteen-byte steps, among
    // letters, blanks or bytes with the top bit set (where a word's
    // arithmetic could carry or borrow into the byte beside it).
    for (const char background : {'x', ' ', '\xA0', '\x80', '\xFF', '\x7E', '\x21'}) {
        for (const unsigned char byte : {0x00, 0x01, 0x1F, 0x20, 0x21, 0x5F, 0x7E, 0x7F, 0x80, 0x9F, 0xFF}) {
            for (size_t length = 1; length <= 40; ++length) {
                for (size_t at = 0; at < length; ++at) {
                    std::string text(length, background);
                    text[at] = static_cast<char>(byte);
                    EXPECT_EQ(hasControlCharacter(text), byte < 0x20 || byte == 0x7F)
                        << "byte " << int(byte) << " at " << at << " of " << length << " among "
                        << int(static_cast<unsigned char>(background));
                }
            }
        }
    }
}

}  // namespace
}  // namespace wb

// The list's forms copy plain ASCII many bytes a step and every other
// byte the long way: a byte that is not plain at each place of a word, in
// texts of every length from one byte past two steps, comes out as the
// long way writes it, in runs of entries the reader passes over and in
// entries it hands out one by one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"

namespace wb::e2e {
namespace {

// A byte of code page 437 and what each form makes of it.
struct Byte {
    char code;
    std::string_view json;   // the JSON string's text, once read back
    std::string_view html;   // on the page
    std::string_view utf8;   // list, in a UTF-8 locale
    std::string_view ascii;  // list, in any other
};

const Byte kBytes[] = {
    {'"', "\"", "&quot;", "\"", "\""},
    {'\\', "\\", "\\", "\\", "\\"},
    {'&', "&", "&amp;", "&", "&"},
    {'<', "<", "&lt;", "<", "<"},
    {'>', ">", "&gt;", ">", ">"},
    {'\'', "'", "&#39;", "'", "'"},
    {'~', "~", "~", "~", "~"},                                          // the last printable
    {'\x7F', "\u2302", "\u2302", "\u2302", "?"},                        // the first after it
    {'\x1F', "\u25bc", "\u25bc", "\u25bc", "?"},                        // the last before a blank
    {'\r', "\u266a", "\u266a", "\u266a", "?"},
    {'\x82', "\u00e9", "\u00e9", "\u00e9", "?"},
    {'\xFF', "\u00a0", "\u00a0", "\u00a0", "?"},
};

// Every length from 1 to 33 bytes (two steps of sixteen and one more), the
// byte at every place of it; owners of 1 to 17 letters.
constexpr size_t kLongest = 33;
constexpr size_t kLongestOwner = 17;

struct Entry {
    std::string owner;    // the owner line
    std::string request;  // as the file holds it
    const Byte* byte;
    size_t at;
};

std::vector<Entry> entries() {
    std::vector<Entry> list;
    for (const Byte& byte : kBytes) {
        for (size_t size = 1; size <= kLongest; ++size) {
            for (size_t at = 0; at < size; ++at) {
                std::string request(size, 'a');
                request[at] = byte.code;
                const std::string owner = "[" + std::string(1 + list.size() % kLongestOwner, 'b') + "]";
                list.push_back({owner, request, &byte, at});
            }
        }
    }
    return list;
}

// The list's file: every 50th entry ends its lines in LF alone, which the
// reader hands out on its own rather than in a run (but for a request that
// ends in CR, which would end in CR LF then).
std::string fileOf(const std::vector<Entry>& list) {
    std::string file = "[SYSOP]\r\nA notice\r\n";
    for (size_t i = 0; i < list.size(); ++i) {
        const bool lf = i % 50 == 49 && list[i].request.back() != '\r';
        const char* end = lf ? "\n" : "\r\n";
        file += list[i].owner + end + list[i].request + end;
    }
    return file + "[END]\r\n";
}

std::string expected(const Entry& e, std::string_view Byte::*form) {
    std::string text = e.request;
    return text.replace(e.at, 1, e.byte->*form);
}

std::string upper(std::string text) {
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

class PlainRuns : public ::testing::Test {
protected:
    void SetUp() override { node.write("WishBrd.Lst", fileOf(list)); }
    ToolRun admin(std::vector<std::string> args, const ToolOptions& options = {}) {
        args.insert(args.begin(), {"-d", node.path()});
        return runAdmin(args, options);
    }
    NodeDir node;
    const std::vector<Entry> list = entries();
};

TEST_F(PlainRuns, JsonStringsAsTheLibraryWritesThem) {
    const ToolRun run = admin({"list", "--json"});
    ASSERT_EQ(run.status, 0) << run.both();
    const nlohmann::json json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json["entries"].size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& entry = json["entries"][i];
        EXPECT_EQ(entry["request"].get<std::string>(), expected(list[i], &Byte::json))
            << "entry " << i + 1 << ", byte " << int(list[i].byte->code) << " at " << list[i].at;
        EXPECT_EQ(entry["owner"].get<std::string>(), list[i].owner.substr(1, list[i].owner.size() - 2));
        EXPECT_EQ(entry["number"].get<int64_t>(), static_cast<int64_t>(i + 1));
        EXPECT_EQ(entry["line"].get<int64_t>(), static_cast<int64_t>(3 + 2 * i));
    }
}

TEST_F(PlainRuns, PageTextsEscapedAndOwnersInCapitals) {
    const ToolRun run = admin({"export", "--format", "html"});
    ASSERT_EQ(run.status, 0) << run.both();
    size_t from = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string owner = list[i].owner.substr(1, list[i].owner.size() - 2);
        const std::string item = "<span class=\"request c11\">" + expected(list[i], &Byte::html) +
                                 "</span><span class=\"owner\"><span class=\"c12\">[</span>"
                                 "<span class=\"c13\">" + upper(owner) + "</span>";
        const size_t at = run.out.find(item, from);
        ASSERT_NE(at, std::string::npos) << "entry " << i + 1 << ": " << item;
        from = at + item.size();
    }
}

TEST_F(PlainRuns, ListTextInEitherLocale) {
    for (const auto& [lang, form] : {std::pair{"C.UTF-8", &Byte::utf8}, std::pair{"C", &Byte::ascii}}) {
        const ToolRun run = admin({"list"}, {.cwd = {}, .env = {{"LANG", lang}}, .input = {}});
        ASSERT_EQ(run.status, 0) << run.both();
        size_t from = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string number = std::to_string(i + 1);
            number.insert(0, number.size() < 4 ? 4 - number.size() : 0, ' ');
            // The owners' column: the longest owner line, 17 letters in brackets.
            const std::string line = number + "  " + list[i].owner +
                                     std::string(kLongestOwner + 2 - list[i].owner.size(), ' ') + "  " +
                                     expected(list[i], form) + "\n";
            const size_t at = run.out.find(line, from);
            ASSERT_NE(at, std::string::npos) << lang << ": " << line;
            from = at + line.size();
        }
    }
}

// check tells an entry with nothing to report at once: entries at the
// edges of that, each with what check says of it on line 3 or 4.
TEST(PlainEntries, CheckFindsWhatIsJustPastThePlain) {
    struct Case {
        const char* title;
        std::string owner;
        std::string request;
        std::string finding;  // empty: none
    };
    const std::string longest(52, 'r');
    const std::vector<Case> cases = {
        {"a short name and the longest request shown", "[ABCD]", longest, ""},
        {"the longest name shown", "[" + std::string(22, 'N') + "]", "one", ""},
        {"a name one longer", "[" + std::string(23, 'N') + "]", "one", ":3: an owner name the screen cuts after 22"},
        {"a request one longer", "[ABCDE]", longest + "r", ":4: a request of 53 characters"},
        {"blanks around the owner line", "  [ABCDE]  ", "one", ""},
        {"a control character in a name", "[ABC\x07" "DEF]", "one", ":3: a control character"},
        {"a control character last in a request", "[ABCDE]", "a request of some length\x01",
         ":4: a control character"},
        {"a control character first in a long request", "[ABCDE]", "\x1F" + std::string(30, 'r'),
         ":4: a control character"},
        {"a delete past the first sixteen bytes", "[ABCDE]", std::string(17, 'r') + "\x7F" + "rr",
         ":4: a control character"},
        {"UTF-8 after a word of ASCII", "[ABCDE]", "12345678Caf\xC3\xA9", ":4: text in UTF-8"},
        {"an owner line where the request belongs", "[BOB JONES]", "[MARY SMITH]",
         ":4: the owner line \"[MARY SMITH]\" where a request belongs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NodeDir node;
        node.write("WishBrd.Lst", "[SYSOP]\r\nA notice\r\n" + c.owner + "\r\n" + c.request +
                                      "\r\n[ABCDE]\r\nlast\r\n[END]\r\n");
        const ToolRun run = runAdmin({"-d", node.path(), "check"});
        if (c.finding.empty()) {
            EXPECT_EQ(run.status, 0) << run.both();
            EXPECT_NE(run.out.find(": no problems\n"), std::string::npos) << run.both();
        } else {
            EXPECT_EQ(run.status, 1) << run.both();
            EXPECT_NE(run.out.find(c.finding), std::string::npos) << run.both();
        }
    }
    // The first line of a file without a notice, after a byte-order mark.
    NodeDir node;
    node.write("WishBrd.Lst", "\xEF\xBB\xBF[ABCDEF]\r\none\r\n[END]\r\n");
    const ToolRun run = runAdmin({"-d", node.path(), "check"});
    EXPECT_NE(run.out.find(":1: note: a byte-order mark before the first line"), std::string::npos)
        << run.both();
}

}  // namespace
}  // namespace wb::e2e

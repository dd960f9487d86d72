// edit in the sysop's character set: the copy in UTF-8 where the locale is
// (code page 437 with --raw), converted back with each character the list
// cannot hold refused on its line; one byte-order mark, however the editor
// saves; one kept copy for refused edits, not a pile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

const std::string kMark = "\xEF\xBB\xBF";

// Runs edit with an editor script that first keeps what it was handed in
// seen.txt.
ToolRun edit(const NodeDir& node, const std::string& script, std::vector<std::string> options = {},
             const std::string& lang = "C.UTF-8") {
    node.write("editor.sh", "cp \"$1\" " + node.pathOf("seen.txt") + "\n" + script + "\n");
    std::vector<std::string> args = {"-d", node.path(), "edit"};
    args.insert(args.end(), options.begin(), options.end());
    return runAdmin(args, {.cwd = {}, .env = {{"EDITOR", "sh " + node.pathOf("editor.sh")}, {"LANG", lang}},
                           .input = {}});
}

// The copies the tool left in the door's directory.
std::vector<std::string> copiesIn(const NodeDir& node) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(node.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("WishBrd.edit")) names.push_back(name);
    }
    return names;
}

const Lines kList = {"[SYSOP]", "Caf\x82 open", "[J\x9aRGEN M\x9aLLER]", "Doom", "[END]", "notes"};

TEST(AdminEditCharset, TheEditorGetsUtf8AndTheListKeepsCodePage437) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    const ToolRun run = edit(node, "sed -i 's/Doom/REN\u00c9 \u2502 \u00bd/' \"$1\"");
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(node.read("seen.txt"),
              dosLines({"[SYSOP]", "Caf\u00e9 open", "[J\u00dcRGEN M\u00dcLLER]", "Doom", "[END]", "notes"}));
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Caf\x82 open", "[J\x9aRGEN M\x9aLLER]", "REN\x90 \xB3 \xAB", "[END]", "notes"}))
        << "notes after the end marker need no --force";
    EXPECT_TRUE(copiesIn(node).empty());
}

TEST(AdminEditCharset, RawHandsTheListsOwnBytes) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    ToolRun run = edit(node, "sed -i 's/Doom/Quake/' \"$1\"", {"--raw"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(node.read("seen.txt"), dosLines(kList));
    Lines after = kList;
    after[3] = "Quake";
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(after));
    // Without a UTF-8 locale the copy is the list's own bytes too.
    run = edit(node, "true", {}, "C");
    EXPECT_EQ(node.read("seen.txt"), dosLines(after));
}

TEST(AdminEditCharset, EachCharacterWithoutACodeIsRefusedOnItsLine) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const ToolRun run = edit(node, "sed -i -e 's/Doom/\u0141ukasz/' -e 's/notes/\u20ac/' \"$1\"");
        EXPECT_EQ(run.status, 1) << run.both();
        const std::string kept = node.pathOf("WishBrd.edit");
        EXPECT_NE(run.err.find(kept + ":4: \"\u0141\" (U+0141) has no code in code page 437"), std::string::npos)
            << run.both();
        EXPECT_NE(run.err.find(kept + ":6: \"\u20ac\" (U+20AC) has no code in code page 437"), std::string::npos)
            << run.both();
        EXPECT_NE(run.err.find("your copy is kept at " + kept), std::string::npos) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kList));
        // One copy, the last one refused, under the name the tool gave.
        EXPECT_EQ(copiesIn(node), std::vector<std::string>{"WishBrd.edit"});
        EXPECT_NE(node.read("WishBrd.edit").find("\u0141ukasz"), std::string::npos);
    }
    // A line the editor saved in another character set is not taken as code page 437.
    const ToolRun run = edit(node, "printf '[BOB]\\r\\nCaf\\351\\r\\n[END]\\r\\n' > \"$1\"");
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find(":2: not UTF-8"), std::string::npos) << run.both();
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kList));
}

TEST(AdminEditCharset, AByteOrderMarkStaysExactlyOne) {
    struct Case {
        std::string title;
        std::string list;
        std::string script;
        std::vector<std::string> options;
        std::string after;
    };
    const std::string withMark = kMark + dosLines({"[BOB]", "Doom", "[END]"});
    const std::string changed = kMark + dosLines({"[BOB]", "Quake", "[END]"});
    const std::string swap = "sed -i 's/Doom/Quake/' \"$1\"";
    const std::string addMark = "sed -i -e '1s/^/\\xef\\xbb\\xbf/' -e 's/Doom/Quake/' \"$1\"";
    const std::vector<Case> cases = {
        {"UTF-8 copy", withMark, swap, {}, changed},
        {"raw copy", withMark, swap, {"--raw"}, changed},
        {"forced past a problem",
         withMark, "sed -i 's/Doom/\\[Doom]/' \"$1\"", {"--force"}, kMark + dosLines({"[BOB]", "[Doom]", "[END]"})},
        {"the editor adds a second mark", withMark, addMark, {"--raw"}, changed},
        {"the editor marks a UTF-8 copy of a list without one", dosLines({"[BOB]", "Doom", "[END]"}),
         addMark, {}, dosLines({"[BOB]", "Quake", "[END]"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NodeDir node;
        node.write("WishBrd.Lst", c.list);
        const ToolRun run = edit(node, c.script, c.options);
        ASSERT_EQ(run.status, 0) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), c.after);
    }
}

}  // namespace
}  // namespace wb::e2e

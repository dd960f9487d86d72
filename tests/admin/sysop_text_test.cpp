// Names and texts the sysop types, in UTF-8, against a list that holds code
// page 437; the owner in every export form; the version of lists that differ
// only where an owner line ends and its request begins.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// Runs the admin tool on a fresh node directory whose list is written as raw code page 437 bytes,
// then checks the exit status, the printed text and the bytes left in the file. The helper admin
// puts "-d" and the directory in front of the arguments, so a test names just the command and its
// options. Where a test passes --expect, it takes the version with versionOf first, because the
// tool compares it with the list as it stands when the command runs. The tests expect status 0 for
// success, 1 for a list that has changed and 2 for an argument that cannot be taken.
ToolRun admin(const NodeDir& node, std::vector<std::string> args, const ToolOptions& options = {}) {
    args.insert(args.begin(), {"-d", node.path()});
    return runAdmin(args, options);
}

// J\x9aRGEN M\x9aLLER is "JÜRGEN MÜLLER", JOS\x90 is "JOSÉ" in code page 437.
const Lines kAccented = {"[SYSOP]", "Caf\x82 open", "[J\x9aRGEN M\x9aLLER]", "Amiga MODs",
                         "[BOB]", "Doom", "[J\x9aRGEN M\x9aLLER]", "Telix", "[END]"};

TEST(AdminTypedNames, AnAccentedOwnerNamedAsListPrintsIt) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kAccented));
    ToolRun run = admin(node, {"list", "--owner", "JÜRGEN MÜLLER"});
    ASSERT_EQ(run.status, 0) << run.both();
    // The numbers count the requests of the whole list, not the matches: BOB's Doom is number 2,
    // so the second match prints as 3. The sysop's notice has no number and is not among the 3
    // requests.
    EXPECT_NE(run.out.find("   1  [JÜRGEN MÜLLER]  Amiga MODs\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("   3  [JÜRGEN MÜLLER]  Telix\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 of 3 requests"), std::string::npos) << run.out;

    // The raw bytes still name the owner, as before.
    run = admin(node, {"list", "--owner", "J\x9aRGEN M\x9aLLER", "--json"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(nlohmann::json::parse(run.out)["entries"].size(), 2u);

    // The name may come in its brackets and in another case. Only the ASCII letters are small
    // here; both Ü are capitals as in the file, so the case of accented letters is not exercised.
    run = admin(node, {"remove", "--owner", "[jÜrgen mÜller]"});
    ASSERT_EQ(run.status, 0) << run.both();
    // Both numbers are the ones from before the removal: Telix is still reported as 3 although
    // entry 1 goes in the same command.
    EXPECT_EQ(run.out, "removed 1: [JÜRGEN MÜLLER] Amiga MODs\nremoved 3: [JÜRGEN MÜLLER] Telix\n");
    // The notice has to come through the rewrite with its byte 0x82 as it was, not as UTF-8.
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines({"[SYSOP]", "Caf\x82 open", "[BOB]", "Doom", "[END]"}));
}

TEST(AdminTypedNames, ACharacterWithoutACodeIsRefusedWithItsName) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
    };
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kAccented));
    // The rename case needs the current version, so that the new name is the one reason left to
    // refuse it.
    const std::string version = versionOf(node);
    const std::vector<Case> cases = {
        {{"list", "--owner", "ŁUKASZ"}, "--owner \"ŁUKASZ\": \"Ł\" (U+0141) has no code in code page 437"},
        {{"remove", "--owner", "ŁUKASZ"}, "\"Ł\" (U+0141) has no code in code page 437"},
        {{"add", "--owner", "BOB", "Price in €"}, "the request \"Price in €\": \"€\" (U+20AC) has no code"},
        {{"add", "--owner", "Łukasz", "Doom"}, "\"Ł\" (U+0141) has no code"},
        {{"rename", "--expect", version, "BOB", "ŁUKASZ"}, "the new name \"ŁUKASZ\": \"Ł\" (U+0141)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const ToolRun run = admin(node, c.args);
        EXPECT_EQ(run.status, 2) << run.both();
        // Only the refusal of list opens with the option's name; for the other commands this
        // checks no more than the program's prefix.
        EXPECT_NE(run.err.find("wishboard-admin: " + std::string(c.args[0] == "list" ? "--owner" : "")),
                  std::string::npos)
            << run.both();
        EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.both();
        EXPECT_EQ(run.out, "");
        // A refused command must leave the file byte for byte as it was.
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kAccented));
    }
}

TEST(AdminTypedNames, AnOwnerAboveAsciiInEveryExportForm) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines({"[JOS\x90]", "Caf\x82 manual", "[END]"}));
    struct Form {
        std::string format;
        // The HTML form has the name as the whole text between two tags, without brackets; the
        // text form keeps the brackets.
        std::string owner;  // how the owner must stand in it
    };
    for (const Form& f : std::vector<Form>{{"json", "JOSÉ"}, {"html", ">JOSÉ<"}, {"text", "[JOSÉ]"}}) {
        SCOPED_TRACE(f.format);
        const ToolRun run = admin(node, {"export", "--format", f.format});
        ASSERT_EQ(run.status, 0) << run.both();
        // U+FFFD is what a converter puts in place of bytes that are not valid UTF-8, as a lone
        // 0x90 would be.
        EXPECT_EQ(run.out.find("\uFFFD"), std::string::npos) << run.out;
        if (f.format == "json") {
            // Parsing makes an escaped É count the same as a literal one, which a text search
            // would not.
            const nlohmann::json doc = nlohmann::json::parse(run.out);
            EXPECT_EQ(doc["entries"][0]["owner"], f.owner);
            EXPECT_EQ(doc["entries"][0]["request"], "Café manual");
        } else {
            EXPECT_NE(run.out.find(f.owner), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("Café manual"), std::string::npos) << run.out;
        }
    }
}

TEST(AdminVersion, TextMovedAcrossTheOwnerLinesEndChangesIt) {
    NodeDir a, b;
    // Joined without a boundary, owner and request read "ABC" in both lists, so a version taken
    // from the bare letters would be the same for both.
    a.write("WishBrd.Lst", dosLines({"[AB]", "C", "[END]"}));
    b.write("WishBrd.Lst", dosLines({"[A]", "BC", "[END]"}));
    const std::string seen = versionOf(a);
    EXPECT_NE(seen, versionOf(b));

    // The list the sysop saw became the other one: the number is refused.
    a.write("WishBrd.Lst", dosLines({"[A]", "BC", "[END]"}));
    const ToolRun run = admin(a, {"remove", "--expect", seen, "1"});
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("the list changed since list showed version " + seen), std::string::npos)
        << run.both();
    // Number 1 exists in the new list too, so without the version check the command would remove a
    // request the sysop never saw.
    EXPECT_EQ(a.read("WishBrd.Lst"), dosLines({"[A]", "BC", "[END]"}));
}

TEST(AdminVersion, AMistypedVersionIsToldFromAStaleOne) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kAccented));
    const std::string version = versionOf(node);
    // Each digit changed in turn, and two neighbours swapped.
    std::vector<std::string> typos;
    for (size_t i = 0; i < version.size(); ++i) {
        if (version[i] == '-') continue;
        std::string typo = version;
        // A 7 becomes 8 and any other character becomes 7, so each typo differs from the version
        // in exactly one place.
        typo[i] = version[i] == '7' ? '8' : '7';
        typos.push_back(typo);
    }
    std::string swapped = version;
    const size_t dash = version.find('-');
    std::swap(swapped[dash + 1], swapped[dash + 2]);
    // Two equal neighbours swap into the same version, which would rightly be accepted, so that
    // case is left out.
    if (swapped != version) typos.push_back(swapped);
    typos.push_back("1-00000000");
    for (const std::string& typo : typos) {
        const ToolRun run = admin(node, {"remove", "--expect", typo, "1"});
        EXPECT_EQ(run.status, 2) << typo << "\n" << run.both();
        EXPECT_NE(run.err.find("\"" + typo + "\" is not a version list printed"), std::string::npos)
            << run.both();
    }
    // The version in capitals is the same version.
    std::string upper = version;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ToolRun run = admin(node, {"remove", "--expect", upper, "2", "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.out, "would remove 2: [BOB] Doom\n");
}

}  // namespace
}  // namespace wb::e2e

// add, rename and --dry-run: a request filed for a caller as the door files
// it, a caller's entries put under a new name, and every changing command
// tried without a change; the activity log names the sysop's login.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// Each run names the node's own directory and its own activity log, so a test reads just the lines
// its own commands left. Both options go in front of the subcommand, and args is taken by value,
// so the caller's vector stays as it was.
ToolRun admin(const NodeDir& node, std::vector<std::string> args, const ToolOptions& options = {}) {
    args.insert(args.begin(), {"-d", node.path(), "--activity-log", node.pathOf("activity.log")});
    return runAdmin(args, options);
}

// The name the log is expected to carry, looked up from the real user id; a user id with no
// password entry gives "uid " and the number instead.
std::string login() {
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "uid " + std::to_string(getuid());
}

// The log's lines, each without its date and time.
std::vector<std::string> logOf(const NodeDir& node) {
    // A log that was never written counts as one with no lines, so callers can compare sizes
    // without asking first whether the file exists.
    if (!node.exists("activity.log")) return {};
    std::vector<std::string> lines = linesOf(node.read("activity.log"));
    // The stamp is 10 characters of date, a blank, 8 of time and a blank: 20 in all. A line
    // shorter than that makes substr throw, which fails the test.
    for (std::string& line : lines) line = line.substr(20);  // "mm-dd-yyyy hh:mm:ss "
    return lines;
}

// The notice has no number, so Telix is entry 1 and Doom entry 2 in the commands below. "[END]" is
// at index 6, and the "kept" after it must come through every rewrite.
const Lines kList = {"[SYSOP]", "Notice", "[JOHN ]", "Telix", "[MARY]", "Doom", "[END]", "kept"};

TEST(AdminAdd, FiledAsTheDoorFilesACallersRequest) {
    NodeDir node;
    node.write("door.cfg", bookConfig(bookLines("1", 2)));
    node.write("WishBrd.Lst", dosLines(kList));
    // The door's owner tag of "John Q.", its stripping of colour codes and
    // a leading "[", and the entry just before the end marker.
    ToolRun run = admin(node, {"add", "--owner", "John Q.", "[~Quake {über"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.out, "added: [JOHN ] Quake über\n");
    // The three are the leading "[", the "~" and the "{": 13 characters typed, 10 filed. The
    // warning goes to standard error, so standard output holds nothing but the result.
    EXPECT_NE(run.err.find("warning: 3 characters left out"), std::string::npos) << run.both();
    Lines after = kList;
    // The pair goes in at index 6, just ahead of "[END]". The file holds ü as the code page 437
    // byte 81; the literal is split there because the "b" of "ber" would otherwise be read as one
    // more hex digit.
    after.insert(after.begin() + 6, {"[JOHN ]", "Quake \x81" "ber"});
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(after));
    // The log line carries the list's own byte for ü, where standard output had it in UTF-8.
    EXPECT_EQ(logOf(node), std::vector<std::string>{"admin " + login() + " added: [JOHN ] Quake \x81" "ber"});

    // The door.cfg's limit of two per caller.
    run = admin(node, {"add", "--owner", "JOHN Q.", "Doom", "II"});
    // Telix and the request just added make two, since "John Q." and "JOHN Q." both come to the
    // tag "[JOHN ]".
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("[JOHN ] has 2 requests on the list, as many as the door allows"),
              std::string::npos)
        << run.both();
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(after));
    run = admin(node, {"add", "--over-limit", "--owner", "JOHN Q.", "Doom", "II"});
    ASSERT_EQ(run.status, 0) << run.both();
    // The first addition moved "[END]" from index 6 to 8, so the new pair goes in there. The
    // separate arguments "Doom" and "II" are joined by a blank into one request.
    after.insert(after.begin() + 8, {"[JOHN ]", "Doom II"});
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(after));

    // A caller called END is filed so that the line never ends the list.
    run = admin(node, {"add", "--owner", "end", "Ultima"});
    ASSERT_EQ(run.status, 0) << run.both();
    after.insert(after.begin() + 10, {"[ END]", "Ultima"});
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(after));
}

// These are refused for their arguments alone, with status 2, unlike the limit per caller, which
// depends on the list and ends with 1. Every case has a fresh directory, so an absent log shows
// that this very refusal wrote nothing.
TEST(AdminAdd, RefusesWhatTheDoorWouldNotFile) {
    struct Case {
        std::string title;
        std::vector<std::string> args;
        std::string why;
    };
    // 50 characters is one past the longest request taken, and "[~{}" is made up wholly of
    // characters that are stripped.
    const std::vector<Case> cases = {
        {"nothing left once stripped", {"--owner", "BOB", "[~{}"}, "nothing is left of the request"},
        {"longer than the door takes", {"--owner", "BOB", std::string(50, 'r')},
         "the request is 50 characters long; the door takes at most 49"},
        {"a line end in the request", {"--owner", "BOB", "two\nlines"}, "control character"},
        {"a tab in the name", {"--owner", "BO\tB", "Doom"}, "control character"},
        {"no name", {"--owner", "   ", "Doom"}, "--owner names nobody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NodeDir node;
        node.write("WishBrd.Lst", dosLines(kList));
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = admin(node, args);
        EXPECT_EQ(run.status, 2) << run.both();
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kList));
        EXPECT_FALSE(node.exists("activity.log"));
    }
}

TEST(AdminRename, EveryEntryOfTheOldNameUnderTheNew) {
    NodeDir node;
    // Byte 9A is Ü and 81 is ü in code page 437. The old name stands on entries 1 and 3, the
    // second of them with an empty request, and MARY between them must stay as she is.
    const Lines list = {"[SYSOP]", "Notice", "[J\x9aRGEN]", "Telix", "[MARY]", "Doom",
                        "[J\x9aRGEN]", "", "[END]"};
    node.write("WishBrd.Lst", dosLines(list));
    const std::string version = versionOf(node);
    ToolRun run = admin(node, {"rename", "--expect", version, "jÜrgen", "Jürgen Müller"});
    ASSERT_EQ(run.status, 0) << run.both();
    // Only ASCII letters are put in capitals: "jÜrgen" finds "JÜRGEN", while the ü of the new name
    // stays small. An entry with an empty request is reported without the colon and text.
    EXPECT_EQ(run.out, "renamed 1: [JÜRGEN] to [JüRGEN MüLLER]: Telix\nrenamed 3: [JÜRGEN] to [JüRGEN MüLLER]\n");
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Notice", "[J\x81RGEN M\x81LLER]", "Telix", "[MARY]", "Doom",
                        "[J\x81RGEN M\x81LLER]", "", "[END]"}));
    EXPECT_EQ(logOf(node), (std::vector<std::string>{
                               "admin " + login() + " renamed: [J\x9aRGEN] to [J\x81RGEN M\x81LLER]: Telix",
                               "admin " + login() + " renamed: [J\x9aRGEN] to [J\x81RGEN M\x81LLER]"}));

    // The version seen is no longer the list's: nothing is renamed.
    const std::string before = node.read("WishBrd.Lst");
    // The version was taken before the rename above, which changed the list, so it no longer fits.
    run = admin(node, {"rename", "--expect", version, "MARY", "MARIA"});
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("the list changed since list showed version " + version), std::string::npos)
        << run.both();
    EXPECT_EQ(node.read("WishBrd.Lst"), before);

    // With the current version given, each refusal below comes from its own cause and not from a
    // stale version.
    const std::string now = versionOf(node);
    struct Refusal {
        std::vector<std::string> args;
        int status;
        std::string why;
    };
    // Status 1 is for a name the list does not have, 2 for arguments that are wrong in themselves.
    // "mary" and "[MARY]" are one owner because neither case nor brackets count.
    for (const Refusal& r : std::vector<Refusal>{
             {{"rename", "--expect", now, "NOBODY", "SOMEBODY"}, 1, "no entries of NOBODY on the list"},
             {{"rename", "--expect", now, "mary", "[MARY]"}, 2, "are one owner; nothing to rename"},
             {{"rename", "MARY", "MARIA"}, 2, "give the version list printed"},
             {{"rename", "--expect", now, "MARY", "MA\nRIA"}, 2, "control character"}}) {
        run = admin(node, r.args);
        EXPECT_EQ(run.status, r.status) << run.both();
        EXPECT_NE(run.err.find(r.why), std::string::npos) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), before);
    }
    // The two lines are those of the one rename that succeeded, one for each entry.
    EXPECT_EQ(logOf(node).size(), 2u) << "refusals leave no line";
}

TEST(AdminDryRun, EveryCommandThatChangesTheListChangesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // All cases share one directory and one version: a dry run that did write would also upset the
    // cases after it.
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    const std::string version = versionOf(node);
    const std::vector<Case> cases = {
        {{"remove", "--dry-run", "--expect", version, "2"}, "would remove 2: [MARY] Doom\n"},
        {{"remove", "--dry-run", "--owner", "mary"}, "would remove 2: [MARY] Doom\n"},
        {{"notice", "set", "--dry-run", "-"}, "would be set: 2 lines\n"},
        {{"notice", "clear", "--dry-run"}, "would be cleared: 1 line\n"},
        {{"add", "--dry-run", "--owner", "BOB", "Doom"}, "would add: [BOB] Doom\n"},
        {{"fill", "--dry-run", "--expect", version, "2"}, "would fill 2: [MARY] Doom\n"},
        {{"rename", "--dry-run", "--expect", version, "MARY", "MARIA"}, "would rename 2: [MARY] to [MARIA]: Doom\n"},
        {{"edit", "--dry-run"}, "would replace the list with your edit; your copy is kept at " +
                                    node.pathOf("WishBrd.edit") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // Only notice set reads standard input: a command that ends without
        // reading it would leave the harness writing into a closed pipe.
        const bool reads = c.args[0] == "notice" && c.args[1] == "set";
        // The editor command turns Doom into Quake in the copy, so edit has a real change to hold
        // back. The two lines of input are what notice set counts in its message.
        const ToolRun run = admin(node, c.args,
                                  {.cwd = {}, .env = {{"EDITOR", "sed -i s/Doom/Quake/"}},
                                   .input = reads ? "one\ntwo\n" : ""});
        EXPECT_EQ(run.status, 0) << run.both();
        EXPECT_EQ(run.out, c.says) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kList));
        EXPECT_FALSE(node.exists("WishBrd.New"));
        EXPECT_FALSE(node.exists("activity.log"));
    }
    // What a dry run says is what the change then does.
    const ToolRun run = admin(node, {"remove", "--expect", version, "2"});
    // The version taken before all the dry runs is still accepted here.
    EXPECT_EQ(run.out, "removed 2: [MARY] Doom\n") << run.both();
}

// With no request to show, both the output and the log line end at the owner, with no colon after
// it.
TEST(AdminRemove, AnEntryWithAnEmptyRequestIsLoggedByItsOwner) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines({"[BOB]", "", "[MARY]", "Doom", "[END]"}));
    const ToolRun run = admin(node, {"remove", "--owner", "BOB"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.out, "removed 1: [BOB]\n");
    EXPECT_EQ(logOf(node), std::vector<std::string>{"admin " + login() + " removed: [BOB]"});
}

}  // namespace
}  // namespace wb::e2e

namespace wb::e2e {
namespace {

// Filling entry 2 first leaves a notice for MARY to clear. That changes the list and may add to
// the log, so the dry run is compared with the state after the fill, not with the list as first
// written.
TEST(AdminDryRun, ClearingNoticesOfFilledRequestsChangesNothing) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    ToolRun run = admin(node, {"fill", "--expect", versionOf(node), "2", "--note", "In area 3"});
    ASSERT_EQ(run.status, 0) << run.both();
    const std::string filled = node.read("WishBrd.Lst");
    const size_t logged = logOf(node).size();
    run = admin(node, {"filled", "--clear", "--dry-run", "--owner", "mary"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_NE(run.out.find("would clear: "), std::string::npos) << run.both();
    EXPECT_NE(run.out.find("[MARY] Doom"), std::string::npos) << run.both();
    EXPECT_NE(run.out.find("1 notice(s) would be cleared\n"), std::string::npos) << run.both();
    EXPECT_EQ(node.read("WishBrd.Lst"), filled);
    EXPECT_EQ(logOf(node).size(), logged);
    // The same command without --dry-run does change the file, which shows that there was
    // something to clear and that the dry run held it back.
    run = admin(node, {"filled", "--clear", "--owner", "mary"});
    EXPECT_NE(run.out.find("1 notice(s) cleared\n"), std::string::npos) << run.both();
    EXPECT_NE(node.read("WishBrd.Lst"), filled);
}

}  // namespace
}  // namespace wb::e2e

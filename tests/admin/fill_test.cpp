// fill and filled through both built programs: the sysop fills a request,
// its owner's next visit shows the notice once, nobody else's visit
// changes by a byte; a stale version changes nothing; the notices waiting
// are listed and cleared.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// Follows a request from the entries above [END] to a notice below it and out of the file again.
// The fill command takes the entry out and appends four lines, [FILLED date], owner, request and
// note. The owner's next visit to the door shows and removes them, or the sysop clears them with
// filled. The check and export commands read the same lines. The tool's clock is fixed at
// 12-23-2026 and the clock of visit a day later, so the dates written, the ages of notices and the
// bytes of two visits can be compared exactly.
const std::map<std::string, std::string> kClock = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"}};

// Puts the directory ahead of the test's arguments and gives each run the fixed clock, which is
// where the expected [FILLED 12-23-2026] lines come from.
ToolRun admin(const NodeDir& node, std::vector<std::string> args) {
    args.insert(args.begin(), {"-d", node.path()});
    return runAdmin(args, {.cwd = {}, .env = kClock, .input = {}});
}

// Entries 1 and 3 belong to JOHN SMITH and 2 to MARY; entry n starts at index 2n, after the two
// lines of the notice. The line after [END] is free text of the sysop's, which has to survive
// fills and visits.
const Lines kList = {"[SYSOP]",  "Notes",        "[JOHN SMITH]", "Telix 3.51", "[MARY]",
                     "Nodelist", "[JOHN SMITH]", "Qmodem",       "[END]",      "my own note"};

// A visit of the caller to the door in the node directory, answering every
// pause and then No; every byte the caller received.
std::string visit(const NodeDir& node, const std::string& caller) {
    // Both files are written anew for each visit, so one directory can receive different callers
    // one after another.
    node.write("door.cfg", bookConfig());
    node.write("DOOR.SYS", remoteDoorSys(caller));
    DoorOptions options;
    options.args = {"door.cfg"};
    // With a fixed start time the door has no differing time to show, so visits to two directories
    // can be compared byte for byte.
    options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-24T12:00:00";
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "4";
    DoorRun run(node, options);
    // Waits for either prompt, since the number of pauses depends on what the door has to show
    // this caller. If neither comes, the loop ends, and a door that is stuck is reported by the
    // exit check below.
    while (run.waitFor(
        [&] { return run.caller().contains("[PAUSE]") || run.caller().contains("[N/y]"); })) {
        // Checked before a pause is answered, so a [PAUSE] still on the screen next to the
        // question does not get a key that the question would take.
        if (run.caller().contains("[N/y]")) break;
        run.pumpFor(300);
        run.send(" ");
        // Waits up to five seconds for the answered pause to leave the screen; otherwise the next
        // round would see the same [PAUSE] and send a second key for it.
        run.waitFor([&] { return !run.caller().contains("[PAUSE]"); }, 5000);
    }
    run.send("n");
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    return run.caller().received();
}

TEST(AdminFill, TheOwnersNextVisitShowsTheNoticeOnceAndNobodyElsesChanges) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    NodeDir without;  // the same list without notices, for the other callers
    without.write("WishBrd.Lst", dosLines({"[SYSOP]", "Notes", "[MARY]", "Nodelist", "[JOHN SMITH]",
                                           "Qmodem", "[END]", "my own note"}));
    const ToolRun fill =
        admin(node, {"--activity-log", node.pathOf("activity.log"), "fill", "--expect",
                     versionOf(node), "1", "--note", "In the Telix file area"});
    ASSERT_EQ(fill.status, 0) << fill.both();
    EXPECT_EQ(fill.out, "filled 1: [JOHN SMITH] Telix 3.51\n");
    // The notice goes at the very end, after the sysop's own text. What comes before it must equal
    // the list that never held the Telix request.
    EXPECT_EQ(node.read("WishBrd.Lst"),
              without.read("WishBrd.Lst") + dosLines({"[FILLED 12-23-2026]", "[JOHN SMITH]",
                                                      "Telix 3.51", "In the Telix file area"}));
    const std::vector<std::string> log = linesOf(node.read("activity.log"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" filled: [JOHN SMITH] Telix 3.51 - In the Telix file area"),
              std::string::npos)
        << log[0];

    // JOHN and JOHN SMITH JR. are a shorter and a longer form of the owner's name, so a match on
    // part of the name would show them the notice. These visits come before the owner's because
    // his visit removes the notice, and after that there would be nothing left to tell apart.
    for (const char* other : {"MARY", "JOHN", "JOHN SMITH JR."}) {
        SCOPED_TRACE(other);
        // Compared inside EXPECT_TRUE, so a failure prints one line and not two whole visits.
        EXPECT_TRUE(visit(node, other) == visit(without, other)) << "the visits differ";
    }
    const std::string first = visit(node, "JOHN SMITH");
    EXPECT_NE(first.find("Filled Since Your Last Visit"), std::string::npos);
    EXPECT_NE(first.find("In the Telix file area"), std::string::npos);
    // Showing the notice also takes its four lines out of the file, which leaves exactly the list
    // without it.
    EXPECT_EQ(node.read("WishBrd.Lst"), without.read("WishBrd.Lst"));
    const std::string second = visit(node, "JOHN SMITH");
    EXPECT_TRUE(second == visit(without, "JOHN SMITH")) << "the second visit shows it again";
}

TEST(AdminFill, RefusedChangesNothing) {
    NodeDir node;
    node.write("WishBrd.Lst", dosLines(kList));
    const std::string version = versionOf(node);
    Lines changed = kList;  // a caller removed entry 1 meanwhile
    // After this, number 1 names MARY's Nodelist. A fill that ignored the stale version would tell
    // the wrong caller that a request was filled.
    changed.erase(changed.begin() + 2, changed.begin() + 4);
    // The status tells two kinds of refusal apart. It is 1 where the command is well formed but
    // the list does not fit it, as with a stale version or entry 4 of three, and 2 where the
    // command line itself is wrong, as with a note of 73 characters where 72 are allowed. In this
    // table, file is the list on disk when the command runs.
    struct Case {
        const char* name;
        Lines file;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {"a stale version", changed, {"fill", "--expect", version, "1"}, 1, "nothing was filled"},
        {"no version", kList, {"fill", "1"}, 2, "--expect"},
        {"not a version", kList, {"fill", "--expect", "garbage", "1"}, 2, "not a version"},
        {"no such entry", kList, {"fill", "--expect", version, "4"}, 1, "no entry 4"},
        {"nothing named", kList, {"fill", "--expect", version}, 2, "no entry named"},
        {"a note too wide",
         kList,
         {"fill", "--expect", version, "1", "--note", std::string(73, 'x')},
         2,
         "at most 72"},
        {"a note code page 437 cannot hold",
         kList,
         {"fill", "--expect", version, "1", "--note", "\xE2\x82\xAC 5"},
         2,
         "code page 437"},
        {"a note with a control character",
         kList,
         {"fill", "--expect", version, "1", "--note", "a\tb"},
         2,
         "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.write("WishBrd.Lst", dosLines(c.file));
        // The log is an option of the program, not of fill, so it goes in front of the command's
        // own arguments.
        std::vector<std::string> args = {"--activity-log", node.pathOf("activity.log")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = admin(node, args);
        EXPECT_EQ(run.status, c.status) << run.both();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.both();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(c.file));
        // A refusal must not even create the log. The directory is shared by the cases, so a log
        // left by one of them would fail the later ones as well.
        EXPECT_FALSE(node.exists("activity.log"));
    }
}

TEST(AdminFilled, ListsTheNoticesWaitingAndClearsThem) {
    NodeDir node;
    // Notice k takes the four lines from index 2 + 4k. The second has an empty note, which still
    // takes up its line, and the third spells its owner in lower case.
    const Lines notices = {"[END]",
                           "note",
                           "[FILLED 12-01-2026]",
                           "[JOHN SMITH]",
                           "Telix",
                           "Old one",
                           "[FILLED 12-20-2026]",
                           "[MARY]",
                           "Nodelist",
                           "",
                           "[FILLED 12-22-2026]",
                           "[john smith]",
                           "Qmodem",
                           "Lower case owner"};
    node.write("WishBrd.Lst", dosLines(notices));
    ToolRun run = admin(node, {"filled"});
    ASSERT_EQ(run.status, 0) << run.both();
    // The notices come in file order. A note goes on a line of its own, indented by 12 to stand
    // under the owner (10 for the date and 2 blanks), and an empty note prints no line.
    EXPECT_EQ(run.out,
              "12-01-2026  [JOHN SMITH] Telix\n            Old one\n"
              "12-20-2026  [MARY] Nodelist\n"
              "12-22-2026  [john smith] Qmodem\n            Lower case owner\n"
              "3 notice(s) waiting\n");
    run = admin(node, {"filled", "--json"});
    ASSERT_EQ(run.status, 0) << run.both();
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["notices"].size(), 3u);
    // The owner is given without brackets, and an empty note stays in the object as an empty
    // string.
    EXPECT_EQ(
        doc["notices"][1],
        nlohmann::json(
            {{"owner", "MARY"}, {"request", "Nodelist"}, {"note", ""}, {"date", "12-20-2026"}}));

    // On 12-23-2026 the three notices are 22, 3 and 1 days old. The age given is a strict limit:
    // with 3 the notice of 12-20 stays, with 22 that of 12-01 stays too, and with 21 it goes.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> left;  // which of the three stay
    } cases[] = {
        {"an owner in any letter case", {"--owner", "John Smith"}, {1}},
        {"older than three days on 12-23-2026", {"--older-than", "3"}, {1, 2}},
        {"older than 22 days", {"--older-than", "22"}, {0, 1, 2}},
        {"older than 21 days", {"--older-than", "21"}, {1, 2}},
        {"an owner with none", {"--owner", "BOB"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.write("WishBrd.Lst", dosLines(notices));
        std::vector<std::string> args = {"filled", "--clear"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run = admin(node, args);
        EXPECT_EQ(run.status, 0) << run.both();
        Lines left = {"[END]", "note"};
        for (int k : c.left) {
            // For k = 1 this copies indexes 6 to 9, MARY's notice with its empty note.
            left.insert(left.end(), notices.begin() + 2 + 4 * k, notices.begin() + 6 + 4 * k);
        }
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(left));
        // Clearing nothing is no error: for BOB the run ends with status 0 and reports 0 notices
        // cleared.
        EXPECT_NE(run.out.find(std::to_string(3 - c.left.size()) + " notice(s) cleared"),
                  std::string::npos)
            << run.out;
    }
    // To clear, exactly one choice must be made, an owner or an age. Neither, both, an owner
    // without --clear and a negative age are refused as wrong usage, with status 2 and the file
    // untouched.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"filled", "--clear"},
          {"filled", "--clear", "--owner", "MARY", "--older-than", "3"},
          {"filled", "--owner", "MARY"},
          {"filled", "--clear", "--older-than", "-1"}}) {
        node.write("WishBrd.Lst", dosLines(notices));
        run = admin(node, wrong);
        EXPECT_EQ(run.status, 2) << run.both();
        EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(notices));
    }
}

// Eight callers on eight nodes, each with a notice waiting, page past it
// (its removal) and add a request while the sysop fills one entry and then
// two: every entry added is there, every entry filled is gone with exactly
// its notice, every notice shown is gone, and nothing else changed.
TEST(AdminFill, WhileEightNodesVisit) {
    constexpr int kNodes = 8;
    Lines app = bookLines();
    app[14] = "0";
    app[15] = "10";
    NodeDir shared;
    Lines file = {"[SYSOP]", "Double credit"};
    for (int i = 0; i < 6; ++i) file.insert(file.end(), {"[MARY]", "old " + std::to_string(i)});
    file.insert(file.end(), {"[END]", "a note"});
    for (int i = 1; i <= kNodes; ++i) {
        const std::string n = std::to_string(i);
        // Each node has its own configuration pointing to its own DOOR.SYS, so eight different
        // callers are in at once, while the list is the one file they share.
        shared.write("door" + n + ".cfg",
                     dosLines(coreLines("node" + n + "/DOOR.SYS")) + dosLines(app));
        shared.write("node" + n + "/DOOR.SYS", remoteDoorSys("CALLER " + n));
        // These lines come after "a note", one four-line notice for each caller with an empty note
        // as its last line.
        file.insert(file.end(), {"[FILLED 12-20-2026]", "[CALLER " + n + "]", "earlier " + n, ""});
    }
    shared.write("WishBrd.Lst", dosLines(file));

    std::vector<std::unique_ptr<DoorRun>> runs;
    for (int i = 1; i <= kNodes; ++i) {
        DoorOptions options;
        options.args = {"door" + std::to_string(i) + ".cfg"};
        // Twice real speed: a node waits for another's lock for half a
        // minute of its own time.
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "2";
        runs.push_back(std::make_unique<DoorRun>(shared, options));
        // Every node is held at its first pause, so the keys that page past the notices can be
        // sent while the fill runs.
        ASSERT_TRUE(runs.back()->waitFor("[PAUSE]")) << runs.back()->diagnostics();
    }
    // Reads the version while the nodes stand idle, then runs the fill on a second thread and the
    // nodes' steps on this one. The result is checked after the join, when the thread can no
    // longer be writing it.
    auto fillAlongside = [&](const std::vector<std::string>& numbers,
                             const std::function<void()>& nodes) {
        std::vector<std::string> args = {"fill", "--expect", versionOf(shared)};
        args.insert(args.end(), numbers.begin(), numbers.end());
        ToolRun fill;
        std::thread sysop([&] { fill = admin(shared, args); });
        nodes();
        sysop.join();
        EXPECT_EQ(fill.status, 0) << fill.both();
    };
    // Entry 2 is "old 1". The nodes are taking out notices below [END] meanwhile, and that must
    // not make the version stale, because it shifts no entry.
    fillAlongside({"2"}, [&] {
        for (auto& r : runs) r->send(" ");
        // An ASSERT that fails here returns from this lambda alone, so fillAlongside still reaches
        // its join.
        for (auto& r : runs) ASSERT_TRUE(r->waitFor("[N/y]")) << r->diagnostics();
    });
    for (int i = 1; i <= kNodes; ++i) {
        DoorRun& r = *runs[size_t(i - 1)];
        r.send("ya");
        ASSERT_TRUE(r.waitFor("AutoMatically")) << r.diagnostics();
        r.send("from node " + std::to_string(i) + "\r");
        ASSERT_TRUE(r.waitFor("Add This?")) << r.diagnostics();
    }
    // The numbers are those of the list after the first fill. With "old 1" gone, entries 1 to 5
    // are old 0, 2, 3, 4 and 5, so 3 and 5 name "old 3" and "old 5". The nodes add behind them at
    // the same time.
    fillAlongside({"3", "5"}, [&] {
        for (auto& r : runs) r->send("y");
        for (auto& r : runs) EXPECT_EQ(r->waitExit(), 0) << r->diagnostics();
    });

    const std::vector<std::string> after = linesOf(shared.read("WishBrd.Lst"));
    const Lines head = {"[SYSOP]", "Double credit", "[MARY]", "old 0",
                        "[MARY]",  "old 2",         "[MARY]", "old 4"};
    // The notices stand in the order they were filled, after the sysop's text, each with an empty
    // note line. None of the eight "earlier" notices may be among them.
    Lines tail = {"[END]", "a note"};
    for (int k : {1, 3, 5}) {
        tail.insert(tail.end(), {"[FILLED 12-23-2026]", "[MARY]", "old " + std::to_string(k), ""});
    }
    // 8 lines of head, 16 for the eight requests added and 14 of tail make 38. A lost or doubled
    // entry changes the count.
    ASSERT_EQ(after.size(), head.size() + 2 * kNodes + tail.size()) << shared.read("WishBrd.Lst");
    EXPECT_EQ(Lines(after.begin(), after.begin() + 8), head);
    EXPECT_EQ(Lines(after.end() - static_cast<long>(tail.size()), after.end()), tail);
    // The order of the added entries depends on which node got the lock first, so they are
    // collected in a set and looked up. Eight different pairs found in 16 lines means each is
    // there exactly once.
    std::set<std::string> added;
    for (size_t i = head.size(); i < head.size() + 2 * kNodes; i += 2) {
        added.insert(after[i] + " " + after[i + 1]);
    }
    for (int i = 1; i <= kNodes; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(added.count("[CALLER " + n + "] from node " + n)) << i;
    }
    EXPECT_FALSE(shared.exists("WishBrd.New"));
}

// check reads the notices as the door does: whole ones are no problem, a
// cut one is named at its first line.
TEST(AdminCheck, ReadsTheNoticesOfFilledRequests) {
    // A whole notice is four lines even when the note is empty. The last line is part of it, so
    // leaving it out makes the notice cut short.
    const Lines whole = {"[FILLED 12-23-2026]", "[MARY]", "m", ""};
    struct Case {
        const char* name;
        Lines afterEnd;
        std::vector<std::string> reported;  // "line: a word of the problem"
    } cases[] = {
        {"whole notices",
         {whole[0], whole[1], whole[2], whole[3], whole[0], whole[1], whole[2], "note"},
         {}},
        {"one cut short by the next",
         {whole[0], whole[1], whole[0], whole[1], whole[2], whole[3]},
         {"4: cut short"}},
        {"one cut short by the end of the file", {whole[0], whole[1], whole[2]}, {"4: cut short"}},
        {"one whose date is not a date",
         {"[FILLED soon]", "[MARY]", "m", ""},
         {"4: \"soon\", not mm-dd-yyyy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        Lines file = {"[MARY]", "x", "[END]"};
        file.insert(file.end(), c.afterEnd.begin(), c.afterEnd.end());
        node.write("WishBrd.Lst", dosLines(file));
        const ToolRun run = admin(node, {"check"});
        EXPECT_EQ(run.status, c.reported.empty() ? 0 : 1) << run.both();
        for (const std::string& problem : c.reported) {
            const std::string line = problem.substr(0, problem.find(':'));
            // The + 2 skips the colon and the blank after the line number, leaving the words to
            // look for.
            const std::string what = problem.substr(problem.find(':') + 2);
            const std::string want = node.pathOf("WishBrd.Lst") + ":" + line + ": ";
            const size_t at = run.out.find(want);
            ASSERT_NE(at, std::string::npos) << run.out;
            // The search is kept to the reported line, from its path to the newline, so words from
            // another problem cannot satisfy it.
            EXPECT_NE(run.out.substr(at, run.out.find('\n', at) - at).find(what), std::string::npos)
                << run.out;
        }
    }
}

// The notices name callers: export shows them in no form unless asked.
TEST(AdminExport, TheNoticesOnlyWithFilled) {
    NodeDir node;
    // The open entry shares no word with the notice, so "Telix" or "JOHN" anywhere in the output
    // can come only from the notice. The angle brackets in the note show whether the HTML form
    // escapes it, while text and JSON must keep it as written.
    node.write("WishBrd.Lst", dosLines({"[MARY]", "Nodelist", "[END]", "[FILLED 12-22-2026]",
                                        "[JOHN SMITH]", "Telix manual", "In the <Telix> area"}));
    struct Case {
        const char* format;
        std::vector<std::string> shown;  // what the notice shows as in this form
    } cases[] = {
        {"text",
         {"12-22-2026  [JOHN SMITH] Telix manual", "In the <Telix> area", "1 notice(s) waiting"}},
        {"json", {"\"filled\": [", "\"owner\":\"JOHN SMITH\"", "\"note\":\"In the <Telix> area\""}},
        {"html", {"Telix manual", "12-22-2026", "JOHN SMITH", "In the &lt;Telix&gt; area"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const ToolRun without = admin(node, {"export", "--format", c.format});
        ASSERT_EQ(without.status, 0) << without.both();
        EXPECT_EQ(without.out.find("Telix"), std::string::npos) << without.out;
        EXPECT_EQ(without.out.find("JOHN"), std::string::npos) << without.out;
        const ToolRun with = admin(node, {"export", "--format", c.format, "--with-filled"});
        ASSERT_EQ(with.status, 0) << with.both();
        for (const std::string& text : c.shown) {
            EXPECT_NE(with.out.find(text), std::string::npos) << text << "\n" << with.out;
        }
        // Everything else is the export without them.
        EXPECT_NE(with.out.find("Nodelist"), std::string::npos);
        // JSON can be compared as a whole: once the "filled" member is taken out, the document
        // must equal the export made without the option.
        if (std::string(c.format) == "json") {
            nlohmann::json doc = nlohmann::json::parse(with.out);
            EXPECT_EQ(doc["filled"].size(), 1u);
            doc.erase("filled");
            EXPECT_EQ(doc, nlohmann::json::parse(without.out));
        }
    }
}

}  // namespace
}  // namespace wb::e2e

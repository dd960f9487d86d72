// The activity log: one line for each change a caller makes, in the file
// WISHBOARD_ACTIVITY_LOG names; a log that cannot be written costs the
// caller nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

struct LogVisit {
    std::string user;
    std::vector<std::pair<std::string, std::string>> steps;  // wait for, then type
};

// The test clock starts at noon on a fixed day and runs at rate 20, so the date in a log line is
// known but its minutes and seconds are not.
DoorOptions loggedOptions(const std::string& log) {
    DoorOptions options;
    options.args = {"door.cfg"};
    options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "20";
    options.env["WISHBOARD_ACTIVITY_LOG"] = log;
    return options;
}

// Plays one whole visit and waits for the door to exit, so that visits follow one another and the
// files can be read as soon as it returns. DOOR.SYS is written anew to change the caller. A failed
// ASSERT leaves only this function; the calling test goes on.
void play(NodeDir& node, const LogVisit& visit, const std::string& log) {
    node.write("DOOR.SYS", remoteDoorSys(visit.user));
    DoorRun run(node, loggedOptions(log));
    for (const auto& [text, keys] : visit.steps) {
        ASSERT_TRUE(run.waitFor(text)) << run.diagnostics();
        run.send(keys);
    }
    ASSERT_TRUE(run.waitFor("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
}

// The answers that lead to an added request. The \r appended to the request is the Enter that ends
// its line.
const std::vector<std::pair<std::string, std::string>> kAdd(const std::string& request) {
    return {{"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "y"}, {"AutoMatically", request + "\r"},
            {"Add This?", "y"}};
}

TEST(ActivityLog, EachAddAndRemoveOfACallerIsOneLine) {
    NodeDir node;
    node.write("door.cfg", bookConfig());
    node.write("WishBrd.Lst", dosLines({"[SYSOP]", "Hello", "[JOHN SMITH]", "old one",
                                        "[MARY]", "hers", "[JOHN SMITH]", "old two", "[END]"}));
    play(node, {"JANE DOE", kAdd("Doom II")}, "logs/activity.log");
    play(node, {"MARY", {{"[N/y]", "y"}, {"[A/r/q]", "r"}, {"Which Request", "1"}}},
         "logs/activity.log");
    // A log named from the door's directory; its directory must be there.
    EXPECT_FALSE(node.exists("logs/activity.log"));
    // Writing a file under logs brings the directory into being, so from here on the same log name
    // can be opened.
    node.write("logs/.keep", "");
    play(node, {"JANE DOE", kAdd("Quake")}, "logs/activity.log");
    // The answer "a" takes out both of this caller's requests in one visit, and each still gets
    // its own line in the log.
    play(node, {"JOHN SMITH", {{"[N/y]", "y"}, {"[A/r/q]", "r"}, {"Which Request", "a"}}},
         "logs/activity.log");

    const std::string log = node.read("logs/activity.log");
    // Lines are cut at \n below, so the \r stays in the text and the pattern has to ask for it.
    const std::regex line(R"(12-23-2026 12:\d\d:\d\d node 1 ([A-Z ]+) (added|removed): (.*)\r)");
    std::vector<std::string> seen;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line ends in CR LF";
        const std::string text = log.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        seen.push_back(m[1].str() + " " + m[2].str() + ": " + m[3].str());
        start = end + 1;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"JANE DOE added: Quake",
                                              "JOHN SMITH removed: old one",
                                              "JOHN SMITH removed: old two"}));
    // The failed writes of the first two visits each left a line in the
    // error log; their changes were made all the same.
    const std::string errors = node.read("PORVAN.ERR");
    size_t count = 0;
    // 580 marks a failed log write in the error log; one is expected for Doom II and one for
    // MARY's removal.
    for (size_t at = errors.find("580"); at != std::string::npos; at = errors.find("580", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << errors;
    EXPECT_NE(errors.find("writing logs/activity.log"), std::string::npos) << errors;
    // Both adds and both removal visits took effect, those whose log line failed included.
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Hello", "[JANE DOE]", "Doom II", "[JANE DOE]", "Quake", "[END]"}));
}

TEST(ActivityLog, OffUntilNamed) {
    NodeDir node;
    node.write("door.cfg", bookConfig());
    play(node, {"JANE DOE", kAdd("Doom II")}, "");
    EXPECT_FALSE(node.exists("PORVAN.ERR"));
    // The test lays out no request file; the visit leaves one holding the new entry and the end
    // marker.
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines({"[JANE DOE]", "Doom II", "[END]"}));
}

}  // namespace
}  // namespace wb::e2e

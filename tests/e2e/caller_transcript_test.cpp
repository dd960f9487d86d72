// Every byte a caller receives in a whole visit, compared with a transcript
// recorded from the program: how output is gathered into writes to the line
// must never change what the caller gets, nor its order. To record the
// transcripts again after a deliberate change to what callers see, run this
// test with WISHBOARD_RECORD_TRANSCRIPTS=1 and review the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// Sixteen entries, so the list pauses once; two of them are the caller's.
Lines requestFile() {
    Lines file = {"[SYSOP]", "Double credit on uploads"};
    for (int i = 1; i <= 16; ++i) {
        file.push_back(i % 7 == 0 ? "[JOHN SMITH]" : "[MARY]");
        file.push_back("request number " + std::to_string(i));
    }
    file.push_back("[END]");
    return file;
}

struct Step {
    const char* waitFor;
    const char* keys;
};

struct TranscriptCase {
    const char* name;
    const char* fixture;
    bool sysopConsole;
    std::vector<Step> steps;
    Lines afterEnd = {};  // notices of filled requests and notes after the end marker
    // The visit ends with this one's bytes from its first clear screen on:
    // after the notices comes the very visit a caller without any has.
    const char* thenAs = nullptr;
};

std::string fixturePath(const char* name) {
    return std::string(WISHBOARD_SOURCE_DIR) + "/tests/e2e/transcripts/" + name;
}

std::string readFixture(const char* name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    EXPECT_TRUE(in) << fixturePath(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first byte where the two streams part, with a little of each around it.
std::string firstDifference(const std::string& want, const std::string& got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    const size_t from = i < 40 ? 0 : i - 40;
    auto show = [&](const std::string& s) {
        std::string out;
        for (size_t k = from; k < s.size() && k < i + 40; ++k) {
            unsigned char c = static_cast<unsigned char>(s[k]);
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    };
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(want.size()) +
           " recorded / " + std::to_string(got.size()) + " received\n  recorded: " + show(want) +
           "\n  received: " + show(got);
}

TEST(CallerTranscript, WholeVisitsSendExactlyTheRecordedBytes) {
    const std::vector<Step> listAndAdd = {{"[PAUSE]", " "},
                                          {"[N/y]", "y"},
                                          {"[A/r/q]", "a"},
                                          {"[Yes/no]", "y"},
                                          {"AutoMatically", "Telix 3.51\r"},
                                          {"[Y/n]", "y"},
                                          {"Returning To BBS...", ""}};
    const std::vector<Step> remove = {{"[PAUSE]", " "},
                                      {"[N/y]", "y"},
                                      {"[A/r/q]", "r"},
                                      {"Which Request", "2"},
                                      {"Returning To BBS...", ""}};
    const std::vector<Step> listOnly = {{"[PAUSE]", " "}, {"[N/y]", "n"}};
    // The list's pause comes after its sysop box, on a screen cleared of
    // the notices' pause.
    const std::vector<Step> noticesThenList = {
        {"[PAUSE]", " "}, {"DOUBLE CREDIT", ""}, {"[PAUSE]", " "}, {"[N/y]", "n"}};
    const TranscriptCase cases[] = {
        {"list, then add one", "list_and_add.bin", false, listAndAdd},
        // The sysop's console takes nothing from what the caller gets.
        {"list, then add one, sysop watching", "list_and_add.bin", true, listAndAdd},
        {"list, then remove one", "remove_one.bin", false, remove},
        {"list, then leave", "list_only.bin", false, listOnly},
        {"the caller's filled requests, then the list",
         "notices_then_list.bin",
         false,
         noticesThenList,
         {"a note of the sysop's", "[FILLED 12-22-2026]", "[JOHN SMITH]", "request number 3",
          "Uploaded to the Telix area", "[FILLED 12-22-2026]", "[MARY]", "request number 4",
          "Not this caller's", "[FILLED 12-23-2026]", "[JOHN SMITH]", "request number 9", ""},
         "list_only.bin"},
    };
    const bool record = std::getenv("WISHBOARD_RECORD_TRANSCRIPTS") != nullptr;
    for (const TranscriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        // The credit warning in a shorter wording of its own.
        node.write("door.cfg",
                   bookConfig(bookLines("1", 3,
                                        {"Do You Have The Required File Points?",
                                         "To Download The Request When It Is Uploaded?",
                                         "NOTE: Requesting Files With NO Credit WILL Get "
                                         "You Deleted!"})));
        node.write("DOOR.SYS", remoteDoorSys());
        Lines file = requestFile();
        file.insert(file.end(), c.afterEnd.begin(), c.afterEnd.end());
        node.write("WishBrd.Lst", dosLines(file));
        DoorOptions options;
        options.args = {"door.cfg"};
        options.sysopPty = c.sysopConsole;
        options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
        // Slow enough that the terminal's answer to the probe always comes
        // within its first wait, even on a loaded machine.
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "4";
        DoorRun run(node, options);
        for (const Step& step : c.steps) {
            ASSERT_TRUE(run.waitFor(step.waitFor)) << step.waitFor << "\n" << run.diagnostics();
            // The page pause throws away keys typed before it shows; its
            // prompt reaches the caller just before that, so give the door
            // a moment to get to its wait.
            if (std::string_view(step.waitFor) == "[PAUSE]") run.pumpFor(500);
            run.send(step.keys);
        }
        ASSERT_EQ(run.waitExit(), 0) << run.diagnostics();
        const std::string& got = run.caller().received();
        if (record && !c.sysopConsole) {
            std::ofstream out(fixturePath(c.fixture), std::ios::binary | std::ios::trunc);
            out << got;
            ASSERT_TRUE(out.good()) << fixturePath(c.fixture);
            continue;
        }
        const std::string want = readFixture(c.fixture);
        EXPECT_TRUE(want == got) << firstDifference(want, got);
        if (c.thenAs) {
            const std::string ordinary = readFixture(c.thenAs);
            const std::string fromClear = ordinary.substr(std::min(ordinary.find("\x1b[2J"),
                                                                   ordinary.size()));
            ASSERT_GT(fromClear.size(), 1000u);
            EXPECT_TRUE(got.ends_with(fromClear))
                << "the visit after the notices is not the ordinary one";
        }
    }
}

}  // namespace
}  // namespace wb::e2e

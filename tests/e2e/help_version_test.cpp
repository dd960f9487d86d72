// The two questions the program answers by itself, without a call: --help
// and --version as the only argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace wb::e2e {
namespace {

TEST(HelpAndVersion, AnsweredOnStandardOutputWithNoFileTouched) {
    const struct {
        const char* arg;
        std::vector<std::string> shown;
    } cases[] = {
        {"--help",
         {"Usage: wishboard CONFIG [LOCAL] [/FD] [/UTF8] [/IRQ]", "  LOCAL ", "  /FD ",
          "  /UTF8 ", "man wishboard", "PORVAN.ERR"}},
        {"--version", {"wishboard " WISHBOARD_TEST_VERSION "\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        NodeDir node;
        DoorOptions options;
        options.caller = DoorOptions::Caller::None;
        options.args = {c.arg};
        DoorRun run(node, options);
        EXPECT_EQ(run.waitExit(), 0);
        for (const std::string& text : c.shown)
            EXPECT_NE(run.output().find(text), std::string::npos) << run.output();
        EXPECT_TRUE(std::filesystem::is_empty(node.path())) << run.output();
    }
}

// Beside other words they are no answer but a call: the first word is the
// configuration file, which is not there.
TEST(HelpAndVersion, NotTheOnlyArgumentIsACall) {
    NodeDir node;
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.args = {"--help", "/FD"};
    options.env = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                   {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
    DoorRun run(node, options);
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_EQ(run.output().find("Usage:"), std::string::npos) << run.output();
    EXPECT_NE(node.read("PORVAN.ERR").find("ERROR #  53  in Line 10 "), std::string::npos);
}

}  // namespace
}  // namespace wb::e2e

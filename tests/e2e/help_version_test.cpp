// The two questions the program answers by itself, without a call: --help
// and --version as the only argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace wb::e2e {
namespace {

// The copyright line of LICENSE, as --version prints it.
std::string copyrightOfLicense() {
    std::ifstream license(WISHBOARD_SOURCE_DIR "/LICENSE");
    std::string line;
    while (std::getline(license, line))
        if (line.rfind("Copyright (c) ", 0) == 0) return "Copyright (C) " + line.substr(14) + "\n";
    ADD_FAILURE() << "LICENSE has no copyright line";
    return "no copyright line";
}

TEST(HelpAndVersion, AnsweredOnStandardOutputWithNoFileTouched) {
    const struct {
        const char* arg;
        std::vector<std::string> shown;
    } cases[] = {
        {"--help",
         {"Usage: wishboard CONFIG [LOCAL] [/FD] [/UTF8] [/IRQ]", "  LOCAL ", "  /FD ",
          "  /UTF8 ", "man wishboard", "PORVAN.ERR"}},
        // The GNU form: name and version, the copyright, the licence.
        {"--version",
         {"wishboard " WISHBOARD_TEST_VERSION "\n" + copyrightOfLicense() + "License MIT: ",
          "\nThere is NO WARRANTY, to the extent permitted by law.\n"}},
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

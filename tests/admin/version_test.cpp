// wishboard-admin --version: the GNU form, with the copyright of LICENSE.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "admin_tool.h"

namespace wb::e2e {
namespace {

std::string licenseCopyright() {
    std::ifstream license(WISHBOARD_SOURCE_DIR "/LICENSE");
    std::string line;
    // The prefix is 14 characters long, so substr(14) returns what follows it on the first line
    // that matches.
    while (std::getline(license, line))
        if (line.rfind("Copyright (c) ", 0) == 0) return line.substr(14);
    // ASSERT macros need a function returning void; this one returns text, so it records the
    // failure and goes on.
    ADD_FAILURE() << "LICENSE has no copyright line";
    return "no copyright line";
}

TEST(AdminVersion, NameVersionCopyrightAndLicence) {
    const ToolRun run = runAdmin({"--version"});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "wishboard-admin " WISHBOARD_TEST_VERSION "\n"
                       "Copyright (C) " + licenseCopyright() + "\n"
                       "License MIT: the MIT License <https://spdx.org/licenses/MIT.html>\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace
}  // namespace wb::e2e

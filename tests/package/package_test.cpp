// The installed package: the program found through PATH in the installed
// tree runs a local visit on the demo node installed with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/e2e.h"

namespace wb::e2e {
namespace {

std::string packageRoot() {
    const char* root = std::getenv("WB_PACKAGE_ROOT");
    return root ? root : "";
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstalledPackage, RunsFromPathOnTheInstalledDemoNode) {
    const std::string root = packageRoot();
    ASSERT_FALSE(root.empty()) << "WB_PACKAGE_ROOT names the unpacked package";
    const std::filesystem::path demo = root + "/usr/share/doc/wishboard/examples/demo";
    ASSERT_TRUE(std::filesystem::is_directory(demo)) << demo;

    NodeDir node;
    for (const auto& entry : std::filesystem::directory_iterator(demo)) {
        node.write(entry.path().filename().string(), readFile(entry.path()));
    }
    const std::string listBefore = node.read("WishBrd.Lst");

    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.sysopPty = true;
    // The shell finds the program by its name in the installed tree's PATH.
    options.command = {"/bin/sh", "-c",
                       "[ \"$(command -v wishboard)\" = \"$WB_EXPECTED\" ] || exit 99; "
                       "exec wishboard door.cfg"};
    options.env = {{"PATH", root + "/usr/bin:/usr/bin:/bin"},
                   {"WB_EXPECTED", root + "/usr/bin/wishboard"},
                   {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
    DoorRun run(node, options);
    ASSERT_TRUE(run.waitForSysop("[N/y]")) << run.diagnostics();
    EXPECT_TRUE(run.sysop().contains("DOUBLE CREDIT"));
    EXPECT_TRUE(run.sysop().contains("Wishboard Demo BBS"));
    run.sendSysop("n");
    EXPECT_TRUE(run.waitForSysop("Returning To BBS...")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    EXPECT_EQ(node.read("WishBrd.Lst"), listBefore);
    EXPECT_FALSE(node.exists("PORVAN.ERR"));
}

}  // namespace
}  // namespace wb::e2e

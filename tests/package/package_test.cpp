// The installed package: the program found through PATH in the installed
// tree runs a local visit on the demo node installed with it, and a caller's
// visit under /FD through the installed node wrapper, as a BBS starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string joinCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The installed demo node's DOOR.SYS as a BBS writes it for a caller on
// port 1 of the given node.
std::string remoteDoorSys(const std::filesystem::path& demo, const std::string& node,
                          const std::string& name) {
    std::vector<std::string> lines = splitCrLf(readFile(demo / "DOOR.SYS"));
    lines.at(0) = "COM1:";
    lines.at(1) = "38400";
    lines.at(3) = node;
    lines.at(4) = "38400";
    lines.at(9) = name;
    return joinCrLf(lines);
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

// One door.cfg for every node, its first line naming the node's drop file
// by %PCBNODE%, and the installed wishboard-node started as a BBS starts it
// with the node number: the caller on node 2 is node 2's caller.
TEST(InstalledPackage, NodeWrapperGivesTheCallerTheirOwnNode) {
    const std::string root = packageRoot();
    ASSERT_FALSE(root.empty()) << "WB_PACKAGE_ROOT names the unpacked package";
    const std::filesystem::path examples = root + "/usr/share/doc/wishboard/examples";
    const std::filesystem::path wrapper = examples / "wishboard-node";
    ASSERT_TRUE(std::filesystem::is_regular_file(wrapper)) << wrapper;
    const auto perms = std::filesystem::status(wrapper).permissions();
    ASSERT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none)
        << "the installed wrapper is not executable";

    NodeDir node;
    std::vector<std::string> config = splitCrLf(readFile(examples / "demo" / "door.cfg"));
    config.at(0) = "nodes/%PCBNODE%/DOOR.SYS";
    node.write("door.cfg", joinCrLf(config));
    node.write("WishBrd.Lst", readFile(examples / "demo" / "WishBrd.Lst"));
    node.write("nodes/1/DOOR.SYS", remoteDoorSys(examples / "demo", "1", "Other Caller"));
    node.write("nodes/2/DOOR.SYS", remoteDoorSys(examples / "demo", "2", "Mary Smith"));
    std::filesystem::copy_file(wrapper, node.pathOf("wishboard-node"));

    DoorOptions options;
    options.caller = DoorOptions::Caller::Pty;
    options.command = {"/bin/sh", "-c", "exec ./wishboard-node 2 /FD"};
    options.env = {{"PATH", root + "/usr/bin:/usr/bin:/bin"},
                   {"WISHBOARD_CONSOLE", "none"},
                   {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
    DoorRun run(node, options);
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "y"}, {"AutoMatically", "Telix\r"},
        {"Add This?", "y"}, {"Returning To BBS...", ""}};
    for (const auto& [text, keys] : steps) {
        ASSERT_TRUE(run.waitFor(text)) << "never saw " << text << "\n" << run.diagnostics();
        if (!keys.empty()) run.send(keys);
    }
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    const std::string list = node.read("WishBrd.Lst");
    EXPECT_NE(list.find("[MARY SMITH]\r\nTelix\r\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("[OTHER CALLER]"), std::string::npos) << list;
    EXPECT_FALSE(node.exists("PORVAN.ERR")) << node.read("PORVAN.ERR");
}

// The installed sysop's tool, found through PATH, reads the installed demo
// node's list and tells what the door would read for its caller.
TEST(InstalledPackage, TheSysopsToolReadsTheInstalledDemoNode) {
    const std::string root = packageRoot();
    ASSERT_FALSE(root.empty()) << "WB_PACKAGE_ROOT names the unpacked package";
    const std::filesystem::path demo = root + "/usr/share/doc/wishboard/examples/demo";
    NodeDir node;
    for (const auto& entry : std::filesystem::directory_iterator(demo)) {
        node.write(entry.path().filename().string(), readFile(entry.path()));
    }
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.command = {"/bin/sh", "-c",
                       "[ \"$(command -v wishboard-admin)\" = \"$WB_EXPECTED\" ] || exit 99; "
                       "wishboard-admin check && wishboard-admin list && wishboard-admin caller"};
    options.env = {{"PATH", root + "/usr/bin:/usr/bin:/bin"},
                   {"WB_EXPECTED", root + "/usr/bin/wishboard-admin"}};
    DoorRun run(node, options);
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    EXPECT_NE(run.output().find("no problems"), std::string::npos) << run.diagnostics();
    EXPECT_NE(run.output().find("requests; version "), std::string::npos) << run.diagnostics();
    EXPECT_NE(run.output().find("family:        DOOR.SYS"), std::string::npos) << run.diagnostics();
}

}  // namespace
}  // namespace wb::e2e

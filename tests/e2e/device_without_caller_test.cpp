// A BBS that hands the caller over on standard input and output but leaves
// /FD off the command line makes the door look for its caller on the drop
// file's serial port. Nobody is there: the port cannot be opened, or it has
// no carrier. The built program then leaves the sysop one line in
// PORVAN.ERR that names the device and says what is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// The door's configuration and a DOOR.SYS on COM1:, with COM1 the given
// device; the program runs without /FD and without a caller of its own.
DoorOptions onDevice(const std::string& device) {
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.args = {"door.cfg"};
    options.env = {{"WISHBOARD_COM1", device},
                   {"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                   {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
    return options;
}

void writeNode(const NodeDir& node) {
    node.write("door.cfg", bookConfig());
    node.write("DOOR.SYS", remoteDoorSys());
}

// The error log holds exactly one line, and it says all of `parts`.
void expectOneLogLine(const NodeDir& node, const std::vector<std::string>& parts) {
    ASSERT_TRUE(node.exists("PORVAN.ERR"));
    const std::string log = node.read("PORVAN.ERR");
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
    for (const std::string& part : parts) EXPECT_NE(log.find(part), std::string::npos) << log;
}

TEST(DeviceWithoutCaller, PortThatCannotBeOpenedIsLogged) {
    NodeDir node;
    writeNode(node);
    DoorRun run(node, onDevice("/nonexistent/path"));
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    expectOneLogLine(node, {"/nonexistent/path cannot be opened (No such file or directory)",
                            "must pass /FD"});
}

// A pty stands for the serial line: the door opens it, then the other end
// goes away before the call has started, as a line without carrier.
TEST(DeviceWithoutCaller, PortWithoutCarrierIsLogged) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);

    NodeDir node;
    writeNode(node);
    DoorRun run(node, onDevice(slave));
    // Until the door has the device open.
    const std::string fds = "/proc/" + std::to_string(run.pid()) + "/fd";
    const auto opened = [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError) == slave) return true;
        }
        return false;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!opened() && !run.exited() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(opened()) << run.diagnostics();
    close(master);

    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    expectOneLogLine(node, {slave + " has no carrier", "must pass /FD"});
}

}  // namespace
}  // namespace wb::e2e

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

// A line of another kind that never opens (a descriptor that is not open
// or not a number, a BBS port that refuses, a host without an address, the
// descriptor of a DOOR32.SYS read without /FD) leaves its one line too,
// naming the line and the reason, without the advice about /FD.
TEST(DeviceWithoutCaller, LineThatNeverOpensIsLoggedWithItsReason) {
    const std::string noHost = std::string(64, 'a') + ".invalid";
    struct Case {
        const char* name;
        std::string setting;  // WISHBOARD_COM1; empty: a DOOR32.SYS naming descriptor 9
        std::string logged;
    };
    const Case cases[] = {
        {"descriptor not open", "fd:9",
         "WISHBOARD_COM1=fd:9 cannot be opened (Bad file descriptor) at the start of the call"},
        {"no descriptor number", "fd:abc",
         "WISHBOARD_COM1=fd:abc cannot be opened (no descriptor number after fd:) at the start "
         "of the call"},
        {"connection refused", "tcp:127.0.0.1:1",
         "WISHBOARD_COM1=tcp:127.0.0.1:1 cannot be opened (Connection refused) at the start of "
         "the call"},
        {"host without an address", "tcp:" + noHost + ":23",
         "WISHBOARD_COM1=tcp:" + noHost +
             ":23 cannot be opened (Name or service not known) at the start of the call"},
        {"DOOR32.SYS descriptor", "",
         "DOOR32.SYS descriptor 9 cannot be opened (Bad file descriptor) at the start of the "
         "call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDir node;
        writeNode(node);
        DoorOptions options = onDevice(c.setting);
        if (c.setting.empty()) {
            options.env.erase("WISHBOARD_COM1");
            node.write("door.cfg", dosLines(coreLines("DOOR32.SYS")) + dosLines(bookLines()));
            node.write("DOOR32.SYS", dosLines({"2", "9", "38400", "Some BBS v1", "7", "JOHN SMITH",
                                               "Johnny", "20", "60", "1", "1"}));
        }
        DoorRun run(node, std::move(options));
        EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
        expectOneLogLine(node, {"in Line 235 ", " - " + c.logged + "\r\n"});
        EXPECT_EQ(node.read("PORVAN.ERR").find("/FD"), std::string::npos);
    }
}

}  // namespace
}  // namespace wb::e2e

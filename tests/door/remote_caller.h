// A door started for a remote caller from a DOOR.SYS, as a BBS starts it:
// the shared set-up of the input, sysop-key and chat tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/door.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb::test {

// A DOOR.SYS for a remote caller on COM1 with 60 minutes left.
inline std::string remoteDoorSys(std::string_view securityLevel = "20") {
    const std::string level(securityLevel);
    const char* lines[] = {"COM1:",       "19200",
                           "8",           "1",
                           "19200",       "Y",
                           "N",           "N",
                           "N",           "JOE CALLER",
                           "SPRINGFIELD", "555-1234",
                           "555-5678",    "SECRET",
                           level.c_str(), "5",
                           "12/20/26",    "3600",
                           "60",          "GR",
                           "24",          "N",
                           "1",           "1",
                           "12/31/99",    "7",
                           "Z",           "3",
                           "4",           "0",
                           "9999",        "01/01/80",
                           "C:\\BBS",     "C:\\BBS\\GEN",
                           "THE SYSOP",   "JOE",
                           "00:00",       "Y",
                           "Y",           "Y",
                           "7",           "0",
                           "12/20/26",    "11:55",
                           "10:00",       "99",
                           "0",           "10",
                           "20",          "",
                           "1",           "0"};
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

class RemoteCallerTest : public ::testing::Test {
protected:
    FakePlatform fake;
    FakeLink link{fake.clock};
    Door door{fake.platform(), link};

    // Starts the door for the DOOR.SYS caller as a BBS would.
    void startRemoteCaller(std::string_view securityLevel = "20") {
        fake.writeFile("DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nJoe\r\nSysop\r\n");
        fake.writeFile("DOOR.SYS", remoteDoorSys(securityLevel));
        fake.platform().commandLine = "DOOR.CFG";
        door.screenState.programTitle = "Wishboard";
        door.screenState.programVersion = " v2.3";
        door.state.idleLimitSeconds = 240;
        ASSERT_FALSE(startDoor(door));
        door.state.configHandle.reset();
    }
};

}  // namespace wb::test

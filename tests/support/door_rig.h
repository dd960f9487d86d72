// A door on the fake platform with a recording link, as the door and
// application tests set it up, and the files and records they start from:
// the door configuration, a DOOR.SYS, and a remote caller already on the
// line at the end of a call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb::test {

// The platform, the caller's line and the door over both; LinkType is a
// FakeLink or a link built on it.
template <class LinkType>
struct DoorRigOn {
    FakePlatform fp;
    LinkType link{fp.clock};
    Door door{fp.platform(), link};
};
using DoorRig = DoorRigOn<FakeLink>;

// The lines as a DOS text file: each ended by CR LF.
inline std::string dosFile(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A door configuration: the drop-file line, the BBS's name, the sysop's
// first and last names, then whatever more the test puts after them.
inline std::string doorConfig(std::string_view dropFileLine = "DOOR.SYS",
                              std::string_view more = "") {
    return std::string(dropFileLine) + "\r\nTestBBS\r\nSam\r\nSysop\r\n" + std::string(more);
}

// The 52 lines of a DOOR.SYS for JOHN SMITH on node 3 with 60 minutes left,
// on at 11:30; the speed stands on line 2 and on line 5.
inline std::vector<std::string> doorSysLines(std::string_view port = "COM1:",
                                             std::string_view speed = "2400") {
    std::vector<std::string> lines(52);
    lines[0] = port;
    lines[1] = lines[4] = speed;
    lines[3] = "3";
    lines[5] = "Y";
    lines[9] = "JOHN SMITH";
    lines[18] = "60";
    lines[43] = "11:30";
    return lines;
}

// JOHN SMITH on COM1 at the given speed, the sysop's screen on.
inline void remoteCallerOnCom1(CallerRecord& c, std::string_view speed) {
    c.localMode = false;
    c.localDisplay = true;
    c.comPortName = "COM1:";
    c.comPort = 1;
    c.connectSpeed = c.lockedSpeed = std::string(speed);
    c.userName = "JOHN SMITH";
}

}  // namespace wb::test

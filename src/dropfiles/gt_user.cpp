// GTUSER.BBS: one line of blank-separated fields; read only, never written.
#include <algorithm>
#include <array>
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;

constexpr int kReadLocation = location::GtUserRead;

// The security level a line's first character stands for.
int32_t securityFromLetter(char first) {
    if (first >= '0' && first <= '9') return 110 - first;
    if (first >= 'A' && first <= 'Z') return 117 - first;
    if (first >= 'a' && first <= 'z') return 123 - first;
    return 63;
}

// The one line read; its fields are taken apart by the reader itself.
constexpr LineRule kGtUserLines[] = {kept()};
constexpr LineFamily kGtUser{DropFileKind::GtUser, kReadLocation, 0, kGtUserLines};

// The nine blanks that divide the line; b7 is looked for from two
// characters past b6 on. RunTimeError 5 when one is missing.
std::array<size_t, 10> findBlanks(const std::string& line) {
    std::array<size_t, 10> b{};
    for (int k = 1; k <= 9; ++k) {
        size_t from = k == 1 ? 0 : k == 7 ? b[6] + 2 : b[k - 1] + 1;
        b[k] = line.find(' ', from);
        if (b[k] == std::string::npos) throw RunTimeError(5, kReadLocation);
    }
    return b;
}

}  // namespace

CallerRecord readGtUser(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    CallerRecord& c = files.caller;
    std::string line = readFamilyLines(files, kGtUser)[0];

    c.securityLevel = securityFromLetter(line.empty() ? '\0' : line[0]);

    std::array<size_t, 10> b = findBlanks(line);
    auto field = [&](int k) { return trimBlanks(line.substr(b[k - 1], b[k] - b[k - 1])); };

    c.firstName = field(2);
    c.lastName = field(3);
    if (c.lastName == ";") c.lastName = " ";
    std::string speeds = field(5);
    size_t comma = speeds.find(',');
    if (comma != std::string::npos) {
        c.lockedSpeed = speeds.substr(0, comma);
        c.connectSpeed = speeds.substr(comma + 1);
    } else {
        c.connectSpeed = speeds;
    }
    if (speeds.find("LOCAL") != std::string::npos) c.connectSpeed = "LOCAL";
    if (field(6) == "ANSI") c.graphicsPreferred = true;
    c.lastCallDate = field(7);
    c.userName = c.firstName + " " + c.lastName;

    setLogonTime(c, line.substr(line.size() - std::min<size_t>(5, line.size())));

    // Minutes since logon; a logon before midnight is still the same call.
    TimeOfDay now = files.platform.clock.timeOfDay();
    int32_t sinceLogon = now.hour * 60 + now.minute - c.logonMinute;
    if (sinceLogon < 0) sinceLogon += 1440;
    int64_t limit = std::min(toInt32(field(8), kReadLocation), toInt32(field(9), kReadLocation));
    int64_t left = limit - sinceLogon;
    if (left < INT16_MIN || left > INT16_MAX) throw RunTimeError(6, kReadLocation);
    c.minutesLeftAtStart = static_cast<int16_t>(left);

    c.localDisplay = true;
    return caller;
}

}  // namespace wb

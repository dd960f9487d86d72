// DORINFOx.DEF: 13 lines; the x of the file name is the node.
#include <span>
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

constexpr int kReadLocation = location::DorInfoRead;
constexpr int kWriteLocation = location::DorInfoWrite;

// The last line goes back only when the file as read had something there.
bool lastLineWritten(const C&, std::span<const std::string> asRead) {
    return asRead.size() == 13 && !asRead.back().empty();
}

constexpr LineRule kDorInfoLines[] = {
    kept(),  // 1 the BBS's name
    kept(),  // 2 the sysop's first name
    kept(),  // 3 the sysop's last name
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.comPortName = line;
         applyPortRule(ctx, line);
     },
     [](const C& c, const std::string&) {
         return c.localMode ? std::string("COM0") : c.comPortName;
     }},  // 4
    // 5 "2400 BAUD,N,8,1": the speed is the text before the first blank,
    // unless the port has already made the call local
    {[](ReadContext& ctx, const std::string& line) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos && !ctx.caller.localMode) {
            ctx.caller.connectSpeed = line.substr(0, blank);
        }
    }},
    kept(),                 // 6 record locking
    text<&C::firstName>(),  // 7
    text<&C::lastName>(),   // 8
    text<&C::city>(),       // 9
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.graphicsPreferred = line != "0";
     }},  // 10 graphics
    {&readInt32<&C::securityLevel>,
     [](const C& c, const std::string&) { return numberWithBlank(c.securityLevel); }},  // 11
    {&readMinutesLeft,
     [](const C& c, const std::string&) { return numberWithBlank(c.minutesLeft); }},  // 12
    {nullptr, nullptr, &lastLineWritten},                                             // 13
};

constexpr LineFamily kDorInfo{DropFileKind::DorInfo, kReadLocation, kWriteLocation, kDorInfoLines};

// The node from the x of DORINFOx.DEF: the 8th of the path's last 12
// characters; 1 when it is not a number of 1 or more.
int16_t nodeFromPath(const std::string& path) {
    size_t start = path.size() >= 12 ? path.size() - 12 : 0;
    size_t at = start + 7;
    int16_t node = at < path.size() ? toInt16(path.substr(at, 1), kReadLocation) : int16_t{0};
    return node < 1 ? int16_t{1} : node;
}

}  // namespace

CallerRecord readDorInfo(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    readFamily(files, kDorInfo);
    CallerRecord& c = files.caller;
    c.userName = c.firstName + " " + c.lastName;
    c.nodeNumber = nodeFromPath(c.dropFilePath);
    c.localDisplay = true;
    c.lockedSpeed = c.connectSpeed;
    setLogonTime(c, clockHhmm(files.platform));
    c.timesOn = 1;
    c.lastCallDate = "01-01-80";
    return caller;
}

void writeDorInfo(DropFiles& files) { writeFamily(files, kDorInfo); }

}  // namespace wb

// DOOR32.SYS: 11 lines, written by today's BBSes for doors that take the
// caller's line by its descriptor. It is never written back.
#include <string>
#include <string_view>
#include <vector>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

constexpr int kReadLocation = location::Door32SysRead;
constexpr int16_t kCommLocal = 0;
constexpr size_t kCommTypeLine = 1;
constexpr size_t kMinutesLine = 9;
constexpr size_t kNodeLine = 11;
constexpr int kTypeMismatch = 13;

// Digits, with a sign before them or not; a line the file does not have
// is empty and counts as 0, as in every family.
bool isWholeNumberOrMissing(std::string_view text) {
    if (text.empty()) return true;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// No BBS reads DOOR32.SYS back, so no line has a write rule.
constexpr LineRule kDoor32Lines[] = {
    {&readInt16<&C::commType>, nullptr},    // 1 comm type: 0 local, 1 serial, 2 telnet
    {&readInt32<&C::commHandle>, nullptr},  // 2 the line's descriptor
    // 3 speed. A BBS that hands the caller over on standard input and output
    // may write comm type 0 for a caller on the line (Synchronet does for
    // its standard-I/O doors, WWIV on Linux always): there it is no local call.
    {[](ReadContext& ctx, const std::string& line) {
         C& c = ctx.caller;
         c.lockedSpeed = line;
         const bool local = c.commType == kCommLocal && !ctx.files.callerOnStandardIo;
         c.connectSpeed = local ? std::string("LOCAL") : line;
     },
     nullptr},
    {nullptr, nullptr},                           // 4 the BBS's name and version
    {&readInt16<&C::userRecordNumber>, nullptr},  // 5
    {&readText<&C::userName>, nullptr},           // 6 real name
    {&readText<&C::alias>, nullptr},              // 7 handle
    {&readInt32<&C::securityLevel>, nullptr},     // 8
    {&readMinutesLeft, nullptr},                  // 9 minutes left
    // 10 emulation: 0 plain text, 1 ANSI, 2 Avatar, 3 RIP, 4 the most there is
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.graphicsPreferred = toInt16(line, ctx.location) >= 1;
     },
     nullptr},
    {&readInt16<&C::nodeNumber>, nullptr},  // 11
};

constexpr LineFamily kDoor32{DropFileKind::Door32Sys, kReadLocation, kReadLocation,
                             kDoor32Lines};

}  // namespace

CallerRecord readDoor32Sys(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    const std::vector<std::string> lines = readFamilyLines(files, kDoor32);
    // Another file saved under this name (a DOOR.SYS starts "COM1:") would
    // otherwise run as a caller named by whatever its line 6 holds.
    const std::string& commType = lines[kCommTypeLine - 1];
    if (!isWholeNumberOrMissing(commType) || !isWholeNumberOrMissing(lines[kMinutesLine - 1]) ||
        !isWholeNumberOrMissing(lines[kNodeLine - 1])) {
        dropFileUnreadable(files, kTypeMismatch, kReadLocation);
    }
    applyReadRules(files, kDoor32, lines);
    if (commType != "0" && commType != "1" && commType != "2")
        dropFileUnreadable(files, kTypeMismatch, kReadLocation);
    CallerRecord& c = files.caller;
    // What the file does not carry, as for the other families without it.
    c.comPort = 0;
    c.localDisplay = true;
    c.timesOn = 1;
    setLogonTime(c, clockHhmm(files.platform));
    return caller;
}

}  // namespace wb

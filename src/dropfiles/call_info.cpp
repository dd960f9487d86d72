// CALLINFO.BBS: 36 lines; the speed is a one-digit code, and lines 31 to 36
// only count when they hold something.
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

constexpr int kReadLocation = location::CallInfoRead;
constexpr int kWriteLocation = location::CallInfoWrite;

struct SpeedCode {
    std::string_view code;
    std::string_view speed;
};

constexpr SpeedCode kSpeedCodes[] = {
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
};

// A code outside the table leaves connectSpeed as it was, and writeSpeedCode relies on that to
// hand the code back.
void readSpeedCode(ReadContext& ctx, const std::string& line) {
    for (const SpeedCode& entry : kSpeedCodes) {
        if (line == entry.code) {
            ctx.caller.connectSpeed = std::string(entry.speed);
            if (entry.speed == "LOCAL") ctx.caller.localMode = true;
        }
    }
}

// A speed without a code (the file named a code outside the table) goes
// back as the code that was read.
std::string writeSpeedCode(const C& c, const std::string& asRead) {
    for (const SpeedCode& entry : kSpeedCodes) {
        if (c.connectSpeed == entry.speed) return std::string(entry.code);
    }
    return asRead;
}

// Taking the field as a template argument makes each use a plain function whose address fits in a
// LineRule.
template <std::string CallerRecord::*Field>
void readTextWhenPresent(ReadContext& ctx, const std::string& line) {
    if (!line.empty()) ctx.caller.*Field = line;
}

// A rule's place in this list is its line number in the file, so the kept() entries must stay:
// dropping one would shift the rules after it onto the wrong lines.
constexpr LineRule kCallInfoLines[] = {
    text<&C::userName>(),                   // 1
    {&readSpeedCode, &writeSpeedCode},      // 2
    text<&C::city>(),                       // 3
    number32<&C::securityLevel>(),          // 4
    {&readMinutesLeft, &writeMinutesLeft},  // 5
    {[](ReadContext& ctx, const std::string& line) {
         // The match is exact, so "Color" or an empty line turns graphics off.
         ctx.caller.graphicsPreferred = line == "COLOR";
     }},                               // 6 graphics
    text<&C::password>(),              // 7
    number16<&C::userRecordNumber>(),  // 8
    number16<&C::minutesUsed>(),       // 9
    kept(),                            // 10
    {[](ReadContext& ctx, const std::string& line) {
        // Five characters hold HH:MM. A short hour may bring a blank along, which is trimmed:
        // "9:05 AM" is cut to "9:05 " and becomes "9:05".
        setLogonTime(ctx.caller, trimBlanks(std::string_view(line).substr(0, 5)));
    }},                              // 11
    kept(),                          // 12 conferences joined
    number32<&C::filesToday>(),      // 13
    number32<&C::downloadKLimit>(),  // 14
    number32<&C::downloadKToday>(),  // 15
    keptNumber32(),                  // 16
    text<&C::homePhone>(),           // 17
    // 18 last call date first, MM/DD/YY
    {[](ReadContext& ctx, const std::string& line) {
        // Anything after the date is dropped and the slashes become dashes: "12/31/95 23:10" gives
        // "12-31-95".
        std::string date = line.substr(0, 8);
        for (char& ch : date) {
            if (ch == '/') ch = '-';
        }
        ctx.caller.lastCallDate = date;
    }},
    text<&C::expertMode>(),       // 19
    text<&C::defaultProtocol>(),  // 20
    text<&C::lastDirScanDate>(),  // 21
    number16<&C::timesOn>(),      // 22
    number16<&C::pageLength>(),   // 23
    kept(),                       // 24
    number32<&C::uploads>(),      // 25
    number32<&C::downloads>(),    // 26
    kept(),                       // 27
    {[](ReadContext& ctx, const std::string& line) {
        if (upperCase(line) == "LOCAL") ctx.caller.connectSpeed = "LOCAL";
    }},  // 28
    {[](ReadContext& ctx, const std::string& line) {
         // The name is stored just as it was read, so that writeText can put it back, before the
         // port rule works on the line.
         ctx.caller.comPortName = line;
         applyPortRule(ctx, line);
     },
     &writeText<&C::comPortName>},                                         // 29
    text<&C::birthDate>(),                                                 // 30
    {&readTextWhenPresent<&C::lockedSpeed>, &writeText<&C::lockedSpeed>},  // 31
    kept(),                                                                // 32
    {[](ReadContext& ctx, const std::string& line) {
        // MNP may stand anywhere in the line. A line without it does not clear the flag.
        if (line.find("MNP") != std::string::npos) ctx.caller.errorCorrected = true;
    }},      // 33 connection type
    kept(),  // 34
    // 35 node; the node is 1 unless the line names a higher one
    {[](ReadContext& ctx, const std::string& line) {
         // An empty line skips the conversion. "0" and "-3" become 1, "7" stays 7, and "40000"
         // does not fit and makes toInt16 throw.
         int16_t node = line.empty() ? int16_t{1} : toInt16(line, ctx.location);
         ctx.caller.nodeNumber = node < 1 ? int16_t{1} : node;
     },
     &writeNumber<&C::nodeNumber>},
    kept(),  // 36
};

constexpr LineFamily kCallInfo{DropFileKind::CallInfo, kReadLocation, kWriteLocation,
                               kCallInfoLines};

}  // namespace

CallerRecord readCallInfo(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    readFamily(files, kCallInfo);
    files.caller.localDisplay = true;
    return caller;
}

void writeCallInfo(DropFiles& files) { writeFamily(files, kCallInfo); }

}  // namespace wb

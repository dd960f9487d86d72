// DOOR.SYS: 52 lines; lines 33 and 34, and how many lines the file had,
// decide how much of the tail is written back.
#include <span>
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

constexpr int kReadLocation = location::DoorSysRead;
constexpr int kWriteLocation = location::DoorSysWrite;
constexpr int kMinutesLeftLine = 19;

bool flagOf(const std::string& line) { return line == "Y"; }

// How many lines the file as read calls for: 32 without a main directory
// path (line 33), 33 without a general one (line 34), all 52 with both.
int fieldLines(std::span<const std::string> asRead) {
    auto empty = [&](size_t line) { return line > asRead.size() || asRead[line - 1].empty(); };
    if (empty(33)) return 32;
    if (empty(34)) return 33;
    return 52;
}

// Line N of the tail (33 to 52) is written when the fields call for it or
// when the file as read had it: what the BBS wrote after an empty line 33
// (the sysop's name, the alias, time credits) comes back.
template <int N>
bool tailLineWritten(const C& c, std::span<const std::string> asRead) {
    return N <= fieldLines(asRead) || N <= c.dropFileLines;
}
// A Y/N line.
template <bool CallerRecord::*Field>
constexpr LineRule flag() {
    return {[](ReadContext& ctx, const std::string& line) { ctx.caller.*Field = flagOf(line); },
            [](const C& c, const std::string&) { return yesNo(c.*Field); }};
}

template <int N>
constexpr LineRule tail(ReadRule read, WriteRule write) {
    return {read, write, &tailLineWritten<N>};
}
template <int N>
constexpr LineRule tail(LineRule rule) {
    return tail<N>(rule.read, rule.write);
}

constexpr LineRule kDoorSysLines[] = {
    // 1 port; "LOCAL" in any case stands for no port at all
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.comPortName = upperCase(line) == "LOCAL" ? "COM0:" : line;
         applyPortRule(ctx, ctx.caller.comPortName);
     },
     &writeText<&C::comPortName>},
    // 2 speed; when the port has already made the call local, the speed
    // text does not undo that
    {[](ReadContext& ctx, const std::string& line) {
        if (!ctx.caller.localMode) ctx.caller.connectSpeed = line;
    }},
    keptNumber16(),                 // 3 parity
    number16<&C::nodeNumber>(),     // 4
    text<&C::lockedSpeed>(),        // 5
    flag<&C::localDisplay>(),       // 6
    flag<&C::printerOn>(),          // 7
    flag<&C::pageBell>(),           // 8
    flag<&C::callerAlarm>(),        // 9
    text<&C::userName>(),           // 10
    text<&C::city>(),               // 11
    text<&C::homePhone>(),          // 12
    text<&C::dataPhone>(),          // 13
    text<&C::password>(),           // 14
    number32<&C::securityLevel>(),  // 15
    number16<&C::timesOn>(),        // 16
    // 17 MM/DD/YY kept as MM-DD-YY, and written back so
    {[](ReadContext& ctx, const std::string& line) {
         std::string_view s(line);
         std::string last2(s.size() >= 2 ? s.substr(s.size() - 2) : s);
         ctx.caller.lastCallDate = std::string(s.substr(0, 2)) + "-" +
                                   std::string(s.size() > 3 ? s.substr(3, 2) : "") + "-" + last2;
     },
     &writeText<&C::lastCallDate>},
    kept(),                                 // 18 seconds left
    {&readMinutesLeft, &writeMinutesLeft},  // 19
    // 20 graphics, kept and written back in upper case
    {[](ReadContext& ctx, const std::string& line) {
         *ctx.asRead = upperCase(line);
         const std::string& g = *ctx.asRead;
         ctx.caller.graphicsPreferred = g == "GR" || g == "RIP";
     }},
    number16<&C::pageLength>(),     // 21
    text<&C::expertMode>(),         // 22
    kept(),                         // 23 conferences joined
    {&readText<&C::conferenceNumber>,
     [](const C& c, const std::string&) {
         size_t first = c.conferenceNumber.find_first_not_of(' ');
         return first == std::string::npos ? std::string() : c.conferenceNumber.substr(first);
     }},                               // 24
    text<&C::expirationDate>(),        // 25
    number16<&C::userRecordNumber>(),  // 26
    text<&C::defaultProtocol>(),       // 27
    number32<&C::uploads>(),           // 28
    number32<&C::downloads>(),         // 29
    number32<&C::downloadKToday>(),    // 30
    number32<&C::downloadKLimit>(),    // 31
    text<&C::birthDate>(),             // 32
    tail<33>(kept()),                  // main directory
    tail<34>(kept()),                  // general directory
    tail<35>(kept()),                  // the sysop's name
    tail<36>(text<&C::alias>()),
    tail<37>(kept()),  // event time
    tail<38>(flag<&C::errorCorrected>()),
    tail<39>(kept()),  // ANSI detected
    tail<40>(kept()),  // record locking
    tail<41>(keptNumber16()),  // default colour
    tail<42>(keptNumber16()),  // time credits
    tail<43>(text<&C::lastDirScanDate>()),
    tail<44>([](ReadContext& ctx, const std::string& line) { setLogonTime(ctx.caller, line); },
             &writeText<&C::logonTime>),
    tail<45>(kept()),          // last call time
    tail<46>(keptNumber32()),  // files a day
    tail<47>(number32<&C::filesToday>()),
    tail<48>(keptNumber32()),  // kilobytes uploaded
    tail<49>(keptNumber32()),  // kilobytes downloaded
    tail<50>(text<&C::comment>()),
    tail<51>(keptNumber16()),  // doors opened
    tail<52>(number32<&C::messagesLeft>()),
};

constexpr LineFamily kDoorSys{DropFileKind::DoorSys, kReadLocation, kWriteLocation, kDoorSysLines};

}  // namespace

namespace lines {

void readDoorSysLines(DropFiles& files) {
    readFamily(files, kDoorSys);
    if (files.caller.logonTime.empty()) setLogonTime(files.caller, clockHhmm(files.platform));
}

}  // namespace lines

CallerRecord readDoorSys(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    lines::readDoorSysLines(files);
    // A file that ends before the caller's minutes left would start a call
    // with no time at all; it is a drop file the door cannot read.
    if (files.caller.dropFileLines < kMinutesLeftLine)
        dropFileUnreadable(files, 62, kReadLocation);
    return caller;
}

void writeDoorSys(DropFiles& files) { writeFamily(files, kDoorSys); }

}  // namespace wb

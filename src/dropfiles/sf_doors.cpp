// SFDOORS.DAT: 33 lines; the logon time comes as seconds since midnight.
#include <span>
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

// Turns a caller record into drop file lines and back through one table, where an entry's position
// is the number of the line it handles. Reading fetches the lines, sets defaults from the clock,
// applies the table over them and last derives the logon time text from the seconds read. Writing
// runs the same table the other way.
constexpr int kReadLocation = location::SfDoorsRead;
constexpr int kWriteLocation = location::SfDoorsWrite;

// Case is ignored but the whole line must match, so "true" counts while "YES" or an empty line is
// false.
bool isTrue(const std::string& line) { return upperCase(line) == "TRUE"; }

// The last line goes back only when the file as read had something there.
bool lastLineWritten(const C&, std::span<const std::string> asRead) {
    // The size test comes first, so back() is never called on an empty span; a file of 32 lines
    // gives false.
    return asRead.size() == 33 && !asRead.back().empty();
}

// Order is the file format: an entry added or dropped in the middle shifts every later line.
constexpr LineRule kSfDoorsLines[] = {
    number16<&C::userRecordNumber>(),  // 1
    text<&C::userName>(),              // 2
    text<&C::password>(),              // 3
    text<&C::firstName>(),             // 4
    // 5 speed, 0 for a local call
    {[](ReadContext& ctx, const std::string& line) {
         // Only a number of zero becomes LOCAL; otherwise the whole text is kept, not just its
         // digits.
         ctx.caller.connectSpeed = leadingNumber(line) != 0 ? line : "LOCAL";
     },
     [](const C& c, const std::string&) {
         return c.connectSpeed == "LOCAL" ? std::string("0") : c.connectSpeed;
     }},
    number16<&C::comPort>(),                // 6
    {&readMinutesLeft, &writeMinutesLeft},  // 7
    keptNumber32(),                         // 8
    kept(),                                 // 9
    {[](ReadContext& ctx, const std::string& line) {
        // Only ever switches the two on: with anything but TRUE they keep the values the record
        // came in with.
        if (isTrue(line)) {
            ctx.caller.ansiEnabled = true;
            ctx.caller.graphicsPreferred = true;
        }
    }},                             // 10
    number32<&C::securityLevel>(),  // 11
    number32<&C::uploads>(),        // 12
    number32<&C::downloads>(),      // 13
    keptNumber16(),                 // 14 time allowed
    number32<&C::logonSeconds>(),   // 15
    // 16 carried as the number it holds and written back the same
    keptNumber32(),
    kept(),  // 17
    kept(),  // 18
    kept(),  // 19
    kept(),  // 20
    {[](ReadContext& ctx, const std::string& line) { ctx.caller.errorCorrected = isTrue(line); },
     [](const C& c, const std::string&) {
         return std::string(c.errorCorrected ? "TRUE" : "FALSE");
     }},                                   // 21
    kept(),                                // 22
    kept(),                                // 23
    number16<&C::nodeNumber>(),            // 24
    keptNumber32(),                        // 25
    number32<&C::filesToday>(),            // 26
    number32<&C::downloadKLimit>(),        // 27
    number32<&C::downloadKToday>(),        // 28
    keptNumber32(),                        // 29 kilobytes uploaded
    keptNumber32(),                        // 30 kilobytes downloaded
    text<&C::homePhone>(),                 // 31
    text<&C::city>(),                      // 32
    {nullptr, nullptr, &lastLineWritten},  // 33
};

constexpr LineFamily kSfDoors{DropFileKind::SfDoors, kReadLocation, kWriteLocation, kSfDoorsLines};

}  // namespace

// The lines are fetched and applied in two steps, so that the defaults can be set in between and
// give way to what the file says.
CallerRecord readSfDoors(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    CallerRecord& c = files.caller;
    std::vector<std::string> lines = readFamilyLines(files, kSfDoors);

    c.localDisplay = true;
    std::string date = files.platform.clock.dateText();  // mm-dd-yyyy
    // Cuts the century: "03-09-2024" gives "03-09-" and "24". The size test keeps size() - 2 from
    // wrapping below zero.
    c.lastCallDate = date.substr(0, 6) + (date.size() >= 2 ? date.substr(date.size() - 2) : "");
    setLogonTime(c, clockHhmm(files.platform));
    c.timesOn = 1;

    applyReadRules(files, kSfDoors, lines);

    // hours:minutes without leading zeros (32700 gives 9:5); logonMinute
    // stays the one taken from the clock
    c.logonTime =
        std::to_string(c.logonSeconds / 3600) + ":" + std::to_string(c.logonSeconds % 3600 / 60);
    return caller;
}

void writeSfDoors(DropFiles& files) { writeFamily(files, kSfDoors); }

}  // namespace wb

// SFDOORS.DAT: 33 lines; the logon time comes as seconds since midnight.
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

constexpr int kReadLocation = location::SfDoorsRead;
constexpr int kWriteLocation = location::SfDoorsWrite;

bool isTrue(const std::string& line) { return upperCase(line) == "TRUE"; }

constexpr LineRule kSfDoorsLines[] = {
    number16<&C::userRecordNumber>(),  // 1
    text<&C::userName>(),              // 2
    text<&C::password>(),              // 3
    text<&C::firstName>(),             // 4
    // 5 speed, 0 for a local call
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.connectSpeed = leadingNumber(line) != 0 ? line : "LOCAL";
     },
     [](const C& c) { return c.connectSpeed == "LOCAL" ? std::string("0") : c.connectSpeed; }},
    number16<&C::comPort>(),                // 6
    {&readMinutesLeft, &writeMinutesLeft},  // 7
    number32<&C::sfDoors8>(),               // 8
    text<&C::sfDoors9>(),                   // 9
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.sfDoors10 = line;
         if (isTrue(line)) {
             ctx.caller.ansiEnabled = -1;
             ctx.caller.graphicsPreferred = -1;
         }
     },
     &writeText<&C::sfDoors10>},    // 10
    number32<&C::securityLevel>(),  // 11
    number32<&C::uploads>(),        // 12
    number32<&C::downloads>(),      // 13
    number16<&C::timeAllowed>(),    // 14
    number32<&C::logonSeconds>(),   // 15
    // 16 carried as the number it holds and written back the same
    number32<&C::sfDoors16>(),
    text<&C::sfDoors17>(),  // 17
    text<&C::sfDoors18>(),  // 18
    text<&C::sfDoors19>(),  // 19
    text<&C::sfDoors20>(),  // 20
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.errorCorrected = isTrue(line) ? 1 : 0;
     },
     [](const C& c) { return std::string(c.errorCorrected == 1 ? "TRUE" : "FALSE"); }},  // 21
    text<&C::sfDoors22>(),                                                               // 22
    text<&C::sfDoors23>(),                                                               // 23
    number16<&C::nodeNumber>(),                                                          // 24
    number32<&C::sfDoors25>(),                                                           // 25
    number32<&C::filesToday>(),                                                          // 26
    number32<&C::downloadKLimit>(),                                                      // 27
    number32<&C::downloadKToday>(),                                                      // 28
    number32<&C::uploadKTotal>(),                                                        // 29
    number32<&C::downloadKTotal>(),                                                      // 30
    text<&C::homePhone>(),                                                               // 31
    text<&C::city>(),                                                                    // 32
    {&readText<&C::trailerText>, &writeText<&C::trailerText>,
     [](const C& c) { return !c.trailerText.empty(); }},  // 33
};

constexpr LineFamily kSfDoors{DropFileKind::SfDoors, kReadLocation, kWriteLocation, kSfDoorsLines};

}  // namespace

void readSfDoors(DropFiles& files) {
    CallerRecord& c = files.caller;
    std::vector<std::string> lines = readFamilyLines(files, kSfDoors);

    c.localDisplay = -1;
    std::string date = files.platform.clock.dateText();  // mm-dd-yyyy
    c.lastCallDate = date.substr(0, 6) + (date.size() >= 2 ? date.substr(date.size() - 2) : "");
    setLogonTime(c, clockHhmm(files.platform));
    c.timesOn = 1;

    applyReadRules(files, kSfDoors, lines);

    // hours:minutes without leading zeros (32700 gives 9:5); logonMinute
    // stays the one taken from the clock
    c.logonTime =
        std::to_string(c.logonSeconds / 3600) + ":" + std::to_string(c.logonSeconds % 3600 / 60);
}

void writeSfDoors(DropFiles& files) { writeFamily(files, kSfDoors); }

}  // namespace wb

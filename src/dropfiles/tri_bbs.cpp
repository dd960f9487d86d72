// TRIBBS.SYS: 18 lines, taken as they are (not trimmed).
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

// Maps an 18-line drop file to the caller record and back through a table ordered by line number.
// Reading applies the table first and then fills in what no line supplies: the local display, the
// logon time from the clock, the call count and a fixed last call date. Writing uses the same
// table, turning LOCAL speeds and flags back into the file's spelling.
constexpr int kReadLocation = location::TriBbsRead;
constexpr int kWriteLocation = location::TriBbsWrite;

// Only a capital Y is true; "y", "N" and an empty line are all false.
bool flagOf(const std::string& line) { return trimBlanks(line) == "Y"; }

constexpr LineRule kTriBbsLines[] = {
    number16<&C::userRecordNumber>(),  // 1
    {[](ReadContext& ctx, const std::string& line) {
         // The full line is the name, and the part before its first blank the first name: "RED
         // FOX" gives "RED". Without a blank, firstName keeps its earlier value; a line that
         // starts with a blank makes it empty.
         ctx.caller.userName = line;
         size_t blank = line.find(' ');
         if (blank != std::string::npos) ctx.caller.firstName = line.substr(0, blank);
     },
     &writeText<&C::userName>},     // 2
    text<&C::password>(),           // 3
    number32<&C::securityLevel>(),  // 4
    {[](ReadContext& ctx, const std::string& line) { ctx.caller.expertMode = trimBlanks(line); },
     &writeText<&C::expertMode>},  // 5
    {[](ReadContext& ctx, const std::string& line) { ctx.caller.ansiEnabled = flagOf(line); },
     [](const C& c, const std::string&) { return yesNo(c.ansiEnabled); }},  // 6
    {&readMinutesLeft, &writeMinutesLeft},                                  // 7
    text<&C::homePhone>(),                                                  // 8
    text<&C::city>(),                                                       // 9
    text<&C::birthDate>(),                                                  // 10
    number16<&C::nodeNumber>(),                                             // 11
    number16<&C::comPort>(),                                                // 12
    // 13 speed, "0" for a local call; "0 " is a speed text, not "0"
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.connectSpeed = line == "0" ? "LOCAL" : line;
     },
     [](const C& c, const std::string&) {
         return c.connectSpeed == "LOCAL" ? std::string("0") : c.connectSpeed;
     }},
    // 14 port speed, "0" for the speed of line 13
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.lockedSpeed = line == "0" ? ctx.caller.connectSpeed : line;
     },
     [](const C& c, const std::string&) {
         return c.lockedSpeed == "LOCAL" ? std::string("0") : c.lockedSpeed;
     }},
    kept(),  // 15
    {[](ReadContext& ctx, const std::string& line) { ctx.caller.errorCorrected = flagOf(line); },
     [](const C& c, const std::string&) { return yesNo(c.errorCorrected); }},  // 16
    kept(),                                                                    // 17 the BBS's name
    // 18 the sysop's name, which replaces the one of the door configuration
    {[](ReadContext& ctx, const std::string& line) {
         CallerRecord& c = ctx.caller;
         // Trimmed before the search, so the blank found is one between words. Everything after
         // the first one is the last name, further words included; a single word replaces only
         // sysopNameText and leaves the first and last names as they were.
         c.sysopNameText = trimBlanks(line);
         size_t blank = c.sysopNameText.find(' ');
         if (blank != std::string::npos) {
             c.sysopFirstName = c.sysopNameText.substr(0, blank);
             c.sysopLastName = c.sysopNameText.substr(blank + 1);
         }
     },
     &writeText<&C::sysopNameText>},
};

constexpr LineFamily kTriBbs{DropFileKind::TriBbs, kReadLocation, kWriteLocation, kTriBbsLines,
                             false};

}  // namespace

CallerRecord readTriBbs(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    readFamily(files, kTriBbs);
    // These come after the table without undoing it, as no entry above sets any of these fields.
    CallerRecord& c = files.caller;
    c.localDisplay = true;
    setLogonTime(c, clockHhmm(files.platform));
    c.timesOn = 1;
    c.lastCallDate = "01-01-80";
    return caller;
}

void writeTriBbs(DropFiles& files) { writeFamily(files, kTriBbs); }

}  // namespace wb

// Failures, the end of the program and the table of error locations.
#pragma once

#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace wb {

// A run-time failure: the error number of the fatal error table and the
// location (line) number where it happened. Each trapped module catches it
// and hands it to the fatal error report, or to its own error screen.
class RunTimeError : public std::exception {
public:
    RunTimeError(int errorNumber, int location = 0, int errnoValue = 0, std::string step = {})
        : number(errorNumber), line(location), systemError(errnoValue), doing(std::move(step)) {}
    const char* what() const noexcept override {
        return doing.empty() ? "run-time failure" : doing.c_str();
    }
    int number;
    int line;
    // The errno of the system call that failed, 0 when none did; the error
    // log's own lines give its words ("No such file or directory").
    int systemError;
    // What the failed step was doing, with its file ("writing WishBrd.New"),
    // where a log line names it; empty when the number and location say all.
    std::string doing;
};

// Thrown by the fatal error report, which ends the program from wherever a
// trapped step failed; the main line catches it once and returns the exit
// code. Every other end of a call is returned as an Ending.
struct ProgramEnded {
    int exitCode = 0;
    std::string reason;  // short tag for tests and diagnostics, e.g. "endCall"
};

[[noreturn]] void endProgram(std::string reason, int exitCode = 0);

// How a run ended: the road it took (a screen's own name for it, "endCall"
// for the door core's end of a call) and the program's exit code. Screens,
// waits and readers return it; only the main line ends the program.
struct Ending {
    std::string reason;
    int exitCode = 0;
};
// The ending the fatal error report's end of the program carries.
inline Ending endingOf(const ProgramEnded& ended) { return {ended.reason, ended.exitCode}; }

// Error number of the fatal error table for a failed system call.
int errorNumberForErrno(int err);

// The system's words for an errno value; empty for 0.
std::string systemErrorText(int err);

// Error locations
//
// Every step that can fail has a location number of its own, which the error
// log names after "in Line". The start-up numbers 10 to 130 are those the
// door has always had; every number stands once in kErrorLocations, which
// docs/troubleshooting.md follows (tests/docs checks it).

namespace location {
// Start-up: the configuration file and the drop-file readers.
constexpr int ConfigFile = 10;
constexpr int CallInfoRead = 20;
constexpr int DoorSysRead = 30;
constexpr int DorInfoRead = 40;
constexpr int GtUserRead = 45;
constexpr int PcboardSysRead = 50;
constexpr int PcboardDatRead = 60;
constexpr int UserFileReadForPcboard = 70;
constexpr int TriBbsRead = 73;
constexpr int UserInfoRead = 75;
constexpr int UsersPcboardSysRead = 80;
constexpr int UserFileReadForUsers = 100;
constexpr int UsersSysRead = 110;
constexpr int UsersSysReread = 112;
constexpr int SfDoorsRead = 120;
constexpr int Door32SysRead = 130;
// The drop-file writers at the end of a call.
constexpr int CallInfoWrite = 21;
constexpr int DoorSysWrite = 31;
constexpr int DorInfoWrite = 41;
constexpr int TriBbsWrite = 74;
constexpr int UserInfoWrite = 76;
constexpr int SfDoorsWrite = 121;
constexpr int UserFileWrite = 150;
constexpr int PcboardSysWrite = 160;
constexpr int UsersSysWrite = 170;
// The door core.
constexpr int StartDoor = 200;
constexpr int ProbeTerminal = 210;
constexpr int Confinement = 215;
constexpr int EndCall = 220;
constexpr int CarrierLost = 230;
constexpr int DeviceAtStart = 235;
constexpr int DropFileWrite = 240;
constexpr int PressEnter = 250;
constexpr int PollKey = 260;
constexpr int InputLine = 270;
constexpr int WatchTime = 280;
constexpr int Pause = 285;
constexpr int FlushInput = 290;
// The screen output.
constexpr int PrintAt = 300;
constexpr int NewLines = 305;
constexpr int ClearScreen = 310;
constexpr int StatusLine = 315;
constexpr int HelpLine = 320;
constexpr int ClearToEndOfLine = 325;
constexpr int SaveScreen = 330;
constexpr int RestoreScreen = 335;
constexpr int Banner = 340;
constexpr int Send = 345;
constexpr int LocalConsole = 350;
// The request book.
constexpr int BookSettings = 400;
constexpr int CallerCharset = 410;
constexpr int RequestLock = 510;
constexpr int RequestOpen = 520;
constexpr int RequestRead = 530;
constexpr int RequestCreate = 540;
constexpr int RequestWrite = 550;
constexpr int RequestReplace = 560;
constexpr int RequestLook = 570;
}  // namespace location

struct ErrorLocation {
    int number;
    std::string_view step;  // as the troubleshooting page names it
};

inline constexpr ErrorLocation kErrorLocations[] = {
    {location::ConfigFile, "the configuration file named on the command line"},
    {location::CallInfoRead, "reading CALLINFO.BBS"},
    {location::DoorSysRead, "reading DOOR.SYS"},
    {location::DorInfoRead, "reading DORINFOx.DEF"},
    {location::GtUserRead, "reading GTUSER.BBS"},
    {location::PcboardSysRead, "reading PCBOARD.SYS"},
    {location::PcboardDatRead, "reading PCBOARD.DAT"},
    {location::UserFileReadForPcboard, "reading the PCBoard user file"},
    {location::TriBbsRead, "reading TRIBBS.SYS"},
    {location::UserInfoRead, "reading USERINFO.DAT"},
    {location::UsersPcboardSysRead, "reading the PCBOARD.SYS beside USERS.SYS"},
    {location::UserFileReadForUsers, "reading the PCBoard user file for USERS.SYS"},
    {location::UsersSysRead, "reading USERS.SYS"},
    {location::UsersSysReread, "reading USERS.SYS again at its full length"},
    {location::SfDoorsRead, "reading SFDOORS.DAT"},
    {location::Door32SysRead, "reading DOOR32.SYS"},
    {location::CallInfoWrite, "writing CALLINFO.BBS back"},
    {location::DoorSysWrite, "writing DOOR.SYS back"},
    {location::DorInfoWrite, "writing DORINFOx.DEF back"},
    {location::TriBbsWrite, "writing TRIBBS.SYS back"},
    {location::UserInfoWrite, "writing USERINFO.DAT back"},
    {location::SfDoorsWrite, "writing SFDOORS.DAT back"},
    {location::UserFileWrite, "writing the PCBoard user file"},
    {location::PcboardSysWrite, "writing PCBOARD.SYS back"},
    {location::UsersSysWrite, "writing USERS.SYS back"},
    {location::StartDoor, "the rest of start-up"},
    {location::ProbeTerminal, "asking the caller's terminal for ANSI"},
    {location::Confinement, "confining the door for the call"},
    {location::EndCall, "ending the call"},
    {location::CarrierLost, "ending the call after a hang-up"},
    {location::DeviceAtStart, "opening the caller's port at the start of the call"},
    {location::DropFileWrite, "choosing the drop file to write back"},
    {location::PressEnter, "the press-Enter prompt"},
    {location::PollKey, "looking for a key"},
    {location::InputLine, "reading a typed line"},
    {location::WatchTime, "watching the time left and the idle time"},
    {location::Pause, "a timed pause"},
    {location::FlushInput, "emptying the caller's type-ahead"},
    {location::PrintAt, "printing text at a place"},
    {location::NewLines, "moving to a new line"},
    {location::ClearScreen, "clearing the screen"},
    {location::StatusLine, "drawing the status line"},
    {location::HelpLine, "drawing the sysop's help line"},
    {location::ClearToEndOfLine, "clearing to the end of a line"},
    {location::SaveScreen, "saving the screen"},
    {location::RestoreScreen, "restoring the screen"},
    {location::Banner, "drawing a banner"},
    {location::Send, "sending to the caller"},
    {location::LocalConsole, "drawing on the sysop's screen"},
    {location::BookSettings, "the request book's 19 lines of the configuration file"},
    {location::CallerCharset, "the WISHBOARD_CHARSET setting"},
    {location::RequestLock, "locking the request file (WishBrd.Lck)"},
    {location::RequestOpen, "opening the request file"},
    {location::RequestRead, "reading the request file"},
    {location::RequestCreate, "creating the request file or its new version"},
    {location::RequestWrite, "writing the new version (WishBrd.New)"},
    {location::RequestReplace, "replacing the request file with its new version"},
    {location::RequestLook, "looking for the request file"},
};

// True when no two entries of the table share a number.
constexpr bool errorLocationsDistinct() {
    for (size_t i = 0; i < std::size(kErrorLocations); ++i)
        for (size_t j = i + 1; j < std::size(kErrorLocations); ++j)
            if (kErrorLocations[i].number == kErrorLocations[j].number) return false;
    return true;
}
static_assert(errorLocationsDistinct(), "two steps share an error location number");

}  // namespace wb

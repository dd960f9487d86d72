// The caller record and the drop files: one reader and one writer for each
// family a BBS may hand over, the numeric conversion they share, and the
// time accounting that keeps the caller's minutes current.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace wb {

// The drop-file family read at start-up; it also picks the writer.
enum class DropFileKind : int16_t {
    None = 0,  // command-line local mode: nothing read, nothing written
    PcboardSys = 1,
    UsersSys = 2,
    DoorSys = 3,
    CallInfo = 4,
    DorInfo = 6,
    SfDoors = 7,
    UserInfo = 8,
    GtUser = 9,
    TriBbs = 10,
    Door32Sys = 11,  // DOOR32.SYS: read, never written back
};

// Everything the BBS told the door about the caller and the call. Text is
// stored trimmed unless a family says otherwise; numbers start at 0.
struct CallerRecord {
    // The call
    DropFileKind dropFileKind = DropFileKind::None;
    std::string dropFilePath;
    // How many lines the drop file had when read (at most its family's
    // number); DOOR.SYS is written back with all of them.
    int dropFileLines = 0;

    // Identity and account
    std::string userName, firstName, lastName, alias, city, homePhone, dataPhone, password,
        birthDate;
    int16_t userRecordNumber = 0;
    int32_t securityLevel = 0;
    std::string expertMode, defaultProtocol;
    int16_t pageLength = 0;
    int16_t timesOn = 0;
    std::string lastCallDate, lastDirScanDate, expirationDate;
    int32_t uploads = 0, downloads = 0;
    std::string comment;
    int32_t messagesLeft = 0, downloadKToday = 0, downloadKLimit = 0, filesToday = 0;
    std::string conferenceNumber;

    // Line and terminal
    // DOOR32.SYS lines 1 and 2: 0 local, 1 serial, 2 telnet; the descriptor
    // of the caller's line, -1 or 0 for standard input and output.
    int16_t commType = 0;
    int32_t commHandle = 0;
    std::string comPortName;
    int16_t comPort = 0;
    std::string connectSpeed, lockedSpeed;
    bool localMode = false;  // a local call, no caller on the line
    bool errorCorrected = false;
    int16_t nodeNumber = 0;
    bool localDisplay = false;  // the sysop's screen is on
    bool printerOn = false, pageBell = false, callerAlarm = false;
    bool graphicsPreferred = false;
    bool ansiEnabled = false;

    // Time, in minutes unless stated
    int16_t minutesLeftAtStart = 0;
    int16_t minutesLeft = 0;
    std::string logonTime;  // hh:mm
    int16_t logonMinute = 0;
    int16_t minutesUsed = 0;
    int16_t minutesDeducted = 0;  // negative when time was granted
    int32_t logonSeconds = 0;
    int16_t elapsedToday = 0;

    // PCBoard
    std::string pcbSysopFlag;
    std::string usersFilePath;

    // TRIBBS.SYS names the sysop; the name replaces the configuration's.
    std::string sysopNameText, sysopFirstName, sysopLastName;

    bool operator==(const CallerRecord&) const = default;
};

// The drop files exactly as read, kept for the whole run so that the
// writers change only the door's own fields and put every other byte back.
struct DropFileBytes {
    // A line family's lines as read (trimmed where the family trims), with
    // its numbers in the form they are written back in.
    std::vector<std::string> lines;
    std::string pcboardSys;        // the 128-byte PCBOARD.SYS record
    std::string userRecord;        // the caller's 400-byte record of the PCBoard user file
    std::string usersSys;          // the USERS.SYS record: 258 bytes, or 285 from version 1500 on
    int16_t userRecordNumber = 0;  // where userRecord was read, and is written back
};

// What the readers read with: the platform, the bytes they keep for the
// writers, and how the caller's line was handed over.
struct DropFileSource {
    Platform& platform;
    DropFileBytes& kept;
    // The caller's line is standard input and output (/FD): a port number
    // outside 1..15 then names no line rather than a local call (and the
    // door keeps such a call on the line whatever the speed says).
    bool callerOnStandardIo = false;
};

// What the writers work on (and the readers' steps, on the record they
// are completing): the platform and the records to write back.
struct DropFiles {
    Platform& platform;
    CallerRecord& caller;
    DropFileBytes& kept;
    bool callerOnStandardIo = false;

    DropFileSource source() const { return {platform, kept, callerOnStandardIo}; }
};

// A PCBoard reader's record, and the ending when the drop file ends the
// call at once (nothing is written back then).
struct DropFileRead {
    CallerRecord caller;
    std::optional<Ending> ending;
};

// Text without its leading and trailing blanks.
std::string trimBlanks(std::string_view text);
// The same as a view into the text.
std::string_view blanksTrimmed(std::string_view text);
// Upper case as DOS makes it: only a to z change.
std::string upperCase(std::string_view text);
// A drop file's text as it may be shown or filed: every control character
// (0 to 31 and 127) becomes a blank, so a name can neither move a cursor,
// clear or colour a screen nor split a line of a file.
std::string blankControls(std::string_view text);

// The leading decimal number of a text (blanks, sign, digits, decimal point,
// exponent); 0 when the text does not start with one.
double leadingNumber(std::string_view text);
// The leading number rounded to the nearest whole number (half-way values
// to the even one, as the PC's integer conversion does: 2.5 gives 2);
// RunTimeError 6 (with the given location) when it does not fit the width.
int16_t toInt16(std::string_view text, int location);
int32_t toInt32(std::string_view text, int location);

// logonMinute from an hh:mm text: first two characters x 60 + last two.
int16_t logonMinuteOf(std::string_view hhmm);

// Brings minutesUsed and minutesLeft up to date for the clock minute
// nowMinute (hours x 60 + minutes), across midnight as well.
void accountTime(CallerRecord& caller, int doorStartMinute, int nowMinute);

// After a reader: firstName from userName when empty, localMode from
// connectSpeed.
void normaliseAfterReading(CallerRecord& caller);

// The local "Error reading System File!!" message, a beep, a 4-second wait a
// local key ends, then RunTimeError 53 with the family's location code.
[[noreturn]] void dropFileMissing(DropFiles& files, int location);
// The same path for a drop file that is there but cannot be used: the
// message, the pause, then RunTimeError errorNumber with the location.
[[noreturn]] void dropFileUnreadable(DropFiles& files, int errorNumber, int location);

// Readers: each takes the record as start-up has begun it (the drop-file
// path above all), reads caller.dropFilePath and gives the record back with
// the fields its family carries and dropFileKind set. Failures throw
// RunTimeError with the family's location code (the record begun stays as
// it was, with nothing half read in it). The two PCBoard readers may
// end the call themselves, nothing written: they give the ending then.
// readUserInfo reads the DOOR.SYS beside the USERINFO.DAT first, then the
// USERINFO.DAT itself. readTriBbs puts the sysop's name of line 18 into
// sysopNameText (and sysopFirstName/sysopLastName when it holds a blank):
// it replaces the sysop's name of the door configuration.
[[nodiscard]] DropFileRead readPcboardSys(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] DropFileRead readUsersSys(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] CallerRecord readDoorSys(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] CallerRecord readCallInfo(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] CallerRecord readDorInfo(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] CallerRecord readSfDoors(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] CallerRecord readUserInfo(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] CallerRecord readGtUser(const DropFileSource& from, CallerRecord caller);
[[nodiscard]] CallerRecord readTriBbs(const DropFileSource& from, CallerRecord caller);
// DOOR32.SYS: comm type 0 is a local call (connectSpeed "LOCAL"), unless the
// caller is on standard input and output.
[[nodiscard]] CallerRecord readDoor32Sys(const DropFileSource& from, CallerRecord caller);

// Writers: each writes the record back into caller.dropFilePath (and, for
// PCBoard, the files read with it).
void writePcboardSys(DropFiles& files);
void writeUsersSys(DropFiles& files);
void writeDoorSys(DropFiles& files);
void writeCallInfo(DropFiles& files);
void writeDorInfo(DropFiles& files);
void writeSfDoors(DropFiles& files);
void writeUserInfo(DropFiles& files);
void writeTriBbs(DropFiles& files);

// Writes the drop file of caller.dropFileKind back into its place in one
// step (a failed write leaves the old file whole and throws RunTimeError
// with the writer's location: the family's read location + 1). GtUser,
// Door32Sys and kind 5 write nothing; returns false, writing nothing, for a
// kind outside 1..11 (also None: no drop file was read).
bool writeDropFile(DropFiles& files);

// PCBoard's day number of a date with a four-digit year, as 16 bits:
// 1 for 1 January 1900, 36525 (stored as -29011) for 1 January 2000.
int16_t pcbJulianDate(int year, int month, int day);

}  // namespace wb

// Shared pieces of the two PCBoard families (PCBOARD.SYS and USERS.SYS):
// byte-level access to their fixed records, PCBOARD.DAT, the caller's record
// of the PCBoard user file, and the location numbers of their steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dropfiles/dropfiles.h"

namespace wb::pcb {

// Record lengths of the four files.
constexpr size_t kPcboardSysLength = 128;
constexpr size_t kUserRecordLength = 400;
constexpr size_t kUsersSysShortLength = 258;  // below version 1500
constexpr size_t kUsersSysLongLength = 285;   // version 1500 on, with the alias
constexpr int16_t kUsersSysAliasVersion = 1500;
constexpr int kPcbDatLines = 119;

// Location numbers of the steps, as the fatal error report shows them.
// How the call ends when a PCBoard drop file cannot go on (Ending::reason).
inline constexpr std::string_view kEndNoConnectSpeed = "noConnectSpeed";
inline constexpr std::string_view kEndPcboardSysUnreadable = "pcboardSysUnreadable";

// Runs one step of a reader or writer; a failure that carries no location
// yet (the file system's) gets the step's.
template <class Step>
auto atLocation(int location, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (RunTimeError& failure) {
        if (failure.line == 0) {
            failure.line = location;
        }
        throw;
    }
}

// Reading fixed-position fields (the record is always long enough: the
// readers check the record length before they take fields).

inline uint8_t byteAt(std::string_view record, size_t offset) {
    return static_cast<uint8_t>(record[offset]);
}

inline int16_t int16At(std::string_view record, size_t offset) {
    auto value = static_cast<uint16_t>(byteAt(record, offset) | (byteAt(record, offset + 1) << 8));
    return static_cast<int16_t>(value);
}

inline int32_t int32At(std::string_view record, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(byteAt(record, offset + i)) << (8 * i);
    }
    return static_cast<int32_t>(value);
}

inline std::string textAt(std::string_view record, size_t offset, size_t width) {
    return std::string(record.substr(offset, width));
}

inline std::string trimmedAt(std::string_view record, size_t offset, size_t width) {
    return trimBlanks(record.substr(offset, width));
}

// A USERS.SYS text field: NUL characters become blanks, then trimmed.
inline std::string cleanedAt(std::string_view record, size_t offset, size_t width) {
    std::string text = textAt(record, offset, width);
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return trimBlanks(text);
}

// A PCBOARD.SYS flag field: "-1" is yes, anything else no.
inline bool flagAt(std::string_view record, size_t offset) {
    return record.substr(offset, 2) == "-1";
}

// Writing fixed-position fields.

// Text at the start of the field, cut at its width or padded with blanks.
inline void putText(std::string& record, size_t offset, size_t width, std::string_view text) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    record.replace(offset, width, field);
}

// The low 16 bits of the value, least significant byte first.
inline void putInt16(std::string& record, size_t offset, int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    record[offset] = static_cast<char>(bits & 0xFFu);
    record[offset + 1] = static_cast<char>((bits >> 8) & 0xFFu);
}

inline void putInt32(std::string& record, size_t offset, int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
    }
}

// A one-byte number field; a value that is no character code is an
// illegal function call (5), raised before anything is written.
inline void putByte(std::string& record, size_t offset, int32_t value) {
    if (value < 0 || value > 255) {
        throw RunTimeError(5);
    }
    record[offset] = static_cast<char>(static_cast<uint8_t>(value));
}

// A flag in the "-1"/" 0" form.
inline void putFlag(std::string& record, size_t offset, bool flag) {
    putText(record, offset, 2, flag ? "-1" : " 0");
}

// Dates.

// YYMMDD (trimmed) to MM-DD-YY, taking the pieces that are there.
std::string lastCallDateFromYymmdd(std::string_view yymmdd);
// Puts MM-DD-YY back as YYMMDD at the user record's last-call field; a date
// not in that form (a blank or broken field as read) leaves the bytes as read.
void putLastCallDate(std::string& userRecord, std::string_view mmddyy);
// Day number of a YYMMDD date, years taken as 19YY; 0 for an empty date.
int16_t dayNumberOfYymmdd(std::string_view yymmdd);

// Steps shared by both readers and writers.

// The PCBOARD.SYS record; empty when the file is shorter than one record.
std::optional<std::string> readPcboardSysRecord(FileSystem& fs, std::string_view path);
// Takes lockedSpeed and connectSpeed from the kept PCBOARD.SYS record; with
// no connect speed the call ends at once (every file is closed by then):
// the ending is given back.
[[nodiscard]] std::optional<Ending> takeSpeedsOrEnd(DropFiles& files);
// Takes the PCBOARD.SYS fields both families read from the kept record; the
// PCBOARD.SYS family also takes the ones only it reads.
void takePcboardSysFields(DropFiles& files, bool pcboardSysFamily);
// The kept PCBOARD.SYS record with the fields the writers change.
std::string updatedPcboardSys(const DropFiles& files, bool pcboardSysFamily);

// Sets usersFilePath (and perhaps pcbSysopFlag) from PCBOARD.DAT.
void readPcbDat(DropFiles& files);

// Reads the caller's record of the user file into files.kept.userRecord.
void readUserRecord(DropFiles& files, int location);
// Takes the user-record fields of the family from the kept record.
void takeUserRecordFields(DropFiles& files, bool pcboardSysFamily);
// The caller's user record as the writers put it back.
std::string updatedUserRecord(const DropFiles& files);
// Writes the given record at the caller's own record of the user file.
void writeUserRecord(DropFiles& files, std::string_view record);
// RunTimeError 5 unless the records to write back were all read.
void requireBuffers(const DropFileBytes& pcb, bool withUsersSys);

// Replaces the file in one step with the record at its start and every byte
// after the record as the file holds it now.
void replaceLeadingRecord(DropFiles& files, std::string_view path, std::string_view record);

// The PCBOARD.SYS or PCBOARD.DAT beside USERS.SYS: the drop-file path
// without its last 9 characters (the name "USERS.SYS") and the new name.
std::string besideUsersSys(std::string_view usersSysPath, std::string_view name);

}  // namespace wb::pcb

// The PCBOARD.SYS family: the 128-byte PCBOARD.SYS record and the caller's
// 400-byte record of the PCBoard user file, read at start-up and written
// back at the end of the call with only the door's own fields changed.
#include <string>
#include <string_view>

#include "dropfiles/dropfiles.h"
#include "dropfiles/pcboard_internal.h"

namespace wb::pcb {

namespace {

// BASIC-style MID$: the piece of text from 1-based start, as much as is there.
std::string mid(std::string_view text, size_t start, size_t count) {
    if (start < 1 || start > text.size()) {
        return {};
    }
    return std::string(text.substr(start - 1, count));
}

// A DOS program ignores trailing blanks in a file name; a path typed into
// PCBOARD.DAT may carry some.
std::string openablePath(std::string_view path) {
    size_t last = path.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

// Checks that the user file holds the whole record: the caller's record is
// never read or written past the end of a file that does not have it.
void requireUserRecord(RecordFile& file, int16_t recordNumber) {
    if (recordNumber < 1 || file.length() < static_cast<int64_t>(recordNumber) *
                                                static_cast<int64_t>(kUserRecordLength)) {
        throw RunTimeError(63);  // Bad record number
    }
}

}  // namespace

std::string lastCallDateFromYymmdd(std::string_view yymmdd) {
    std::string date = trimBlanks(yymmdd);
    return mid(date, 3, 2) + "-" + mid(date, 5, 2) + "-" + mid(date, 1, 2);
}

void putLastCallDate(std::string& userRecord, std::string_view mmddyy) {
    bool wellFormed = mmddyy.size() == 8 && mmddyy[2] == '-' && mmddyy[5] == '-';
    if (!wellFormed) {
        return;
    }
    putText(userRecord, 87, 6, mid(mmddyy, 7, 2) + mid(mmddyy, 1, 2) + mid(mmddyy, 4, 2));
}

int16_t dayNumberOfYymmdd(std::string_view yymmdd) {
    auto valueOf = [&](size_t start) {
        double value = leadingNumber(mid(yymmdd, start, 2));
        return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5);
    };
    return pcbJulianDate(1900 + valueOf(1), valueOf(3), valueOf(5));
}

std::optional<std::string> readPcboardSysRecord(FileSystem& fs, std::string_view path) {
    auto file = fs.openRecords(path, false);
    if (file->length() < static_cast<int64_t>(kPcboardSysLength)) {
        return std::nullopt;
    }
    return file->readRecord(1, kPcboardSysLength);
}

std::optional<Ending> takeSpeedsOrEnd(DropFiles& files) {
    const std::string& record = files.kept.pcboardSys;
    CallerRecord& caller = files.caller;
    caller.lockedSpeed = trimmedAt(record, 13, 5);
    caller.connectSpeed = trimmedAt(record, 18, 5);
    for (char& c : caller.connectSpeed) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (caller.connectSpeed.empty()) {
        // No caller to serve: back to the BBS at once, leaving its files as they are.
        return Ending{std::string(kEndNoConnectSpeed)};
    }
    return std::nullopt;
}

void takePcboardSysFields(DropFiles& files, bool pcboardSysFamily) {
    const std::string& record = files.kept.pcboardSys;
    CallerRecord& caller = files.caller;
    caller.localDisplay = flagAt(record, 0);
    caller.printerOn = flagAt(record, 2);
    caller.pageBell = flagAt(record, 4);
    caller.callerAlarm = flagAt(record, 6);
    caller.pcbSysopFlag = trimmedAt(record, 8, 1);
    caller.errorCorrected = flagAt(record, 9);
    caller.graphicsPreferred = record[11] == 'Y';
    caller.userRecordNumber = int16At(record, 23);
    caller.firstName = trimmedAt(record, 25, 15);
    caller.logonMinute = int16At(record, 52);
    caller.logonTime = textAt(record, 56, 5);
    caller.conferenceNumber = textAt(record, 65, 1);
    caller.minutesLeftAtStart = int16At(record, 109);
    caller.nodeNumber = byteAt(record, 111);
    char port = record[125];
    caller.comPort = static_cast<int16_t>(port >= '0' && port <= '9' ? port - '0' : 0);
    if (pcboardSysFamily) {
        caller.password = trimmedAt(record, 40, 12);
        caller.minutesUsed = int16At(record, 54);
        caller.userName = trimmedAt(record, 84, 25);
    }
}

std::string updatedPcboardSys(const DropFiles& files, bool pcboardSysFamily) {
    std::string record = files.kept.pcboardSys;
    const CallerRecord& caller = files.caller;
    putFlag(record, 0, caller.localDisplay);
    putFlag(record, 2, caller.printerOn);
    putFlag(record, 4, caller.pageBell);
    putFlag(record, 6, caller.callerAlarm);
    putText(record, 8, 1, caller.pcbSysopFlag);
    putText(record, 11, 1, record[11] == 'Y' ? "Y" : "N");  // graphics as Y or N
    putInt16(record, 54, caller.minutesUsed);
    putInt16(record, 109, caller.minutesLeft);
    if (pcboardSysFamily) {
        // The language extension goes back without the blanks before it.
        putText(record, 80, 4, trimBlanks(textAt(record, 80, 4)));
    }
    return record;
}

void readUserRecord(DropFiles& files, int location) {
    atLocation(location, [&] {
        auto file =
            files.platform.files.openRecords(openablePath(files.caller.usersFilePath), false);
        int16_t recordNumber = files.caller.userRecordNumber;
        requireUserRecord(*file, recordNumber);
        files.kept.userRecord = file->readRecord(recordNumber, kUserRecordLength);
        files.kept.userRecordNumber = recordNumber;
    });
}

void takeUserRecordFields(DropFiles& files, bool pcboardSysFamily) {
    const std::string& record = files.kept.userRecord;
    CallerRecord& caller = files.caller;
    caller.lastCallDate = lastCallDateFromYymmdd(textAt(record, 87, 6));
    caller.lastDirScanDate = textAt(record, 101, 6);
    caller.expirationDate = textAt(record, 185, 6);
    if (pcboardSysFamily) {
        caller.city = trimmedAt(record, 25, 24);
        caller.dataPhone = trimmedAt(record, 61, 13);
        caller.homePhone = trimmedAt(record, 74, 13);
        caller.expertMode = textAt(record, 98, 1);
        caller.defaultProtocol = textAt(record, 99, 1);
        caller.securityLevel = byteAt(record, 107);
        caller.timesOn = int16At(record, 108);
        caller.pageLength = byteAt(record, 110);
        caller.uploads = int16At(record, 111);
        caller.downloads = int16At(record, 113);
        caller.comment = textAt(record, 123, 30);
        caller.elapsedToday = int16At(record, 183);
    }
}

std::string updatedUserRecord(const DropFiles& files) {
    std::string record = files.kept.userRecord;
    const CallerRecord& caller = files.caller;
    putText(record, 25, 24, caller.city);
    putText(record, 61, 13, caller.dataPhone);
    putText(record, 74, 13, caller.homePhone);
    putLastCallDate(record, caller.lastCallDate);
    putText(record, 98, 1, caller.expertMode);
    putText(record, 99, 1, caller.defaultProtocol);
    putText(record, 101, 6, caller.lastDirScanDate);
    putByte(record, 107, caller.securityLevel);
    putInt16(record, 108, caller.timesOn);
    putByte(record, 110, caller.pageLength);
    putInt16(record, 111, caller.uploads);
    putInt16(record, 113, caller.downloads);
    putText(record, 123, 30, caller.comment);
    putText(record, 185, 6, caller.expirationDate);
    return record;
}

void writeUserRecord(DropFiles& files, std::string_view record) {
    // The user file is shared by every node: only the caller's own record is
    // written, in place, so other callers' records are never touched.
    atLocation(location::UserFileWrite, [&] {
        auto file =
            files.platform.files.openRecords(openablePath(files.caller.usersFilePath), true);
        requireUserRecord(*file, files.kept.userRecordNumber);
        file->writeRecord(files.kept.userRecordNumber, record);
        file->sync();
    });
}

void replaceLeadingRecord(DropFiles& files, std::string_view path, std::string_view record) {
    FileSystem& fs = files.platform.files;
    std::string content(record);
    if (fs.exists(path)) {
        std::string current = fs.readAll(path);
        if (current.size() > record.size()) {
            content += current.substr(record.size());
        }
    }
    auto writer = fs.openReplace(path);
    writer->write(content);
    writer->commit();
}

void requireBuffers(const DropFileBytes& pcb, bool withUsersSys) {
    bool complete = pcb.pcboardSys.size() == kPcboardSysLength &&
                    pcb.userRecord.size() == kUserRecordLength &&
                    (!withUsersSys || pcb.usersSys.size() == kUsersSysShortLength ||
                     pcb.usersSys.size() == kUsersSysLongLength);
    if (!complete) {
        // Nothing was read to write back; writing would put blank records over the BBS's files.
        throw RunTimeError(5);
    }
}

}  // namespace wb::pcb

namespace wb {

DropFileRead readPcboardSys(const DropFileSource& from, CallerRecord caller) {
    using namespace pcb;
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    caller.dropFileKind = DropFileKind::PcboardSys;
    FileSystem& fs = files.platform.files;
    if (fs.fileCanOpen(caller.dropFilePath) == 0) {
        dropFileMissing(files, location::PcboardSysRead);
    }
    atLocation(location::PcboardSysRead, [&] {
        std::optional<std::string> record = readPcboardSysRecord(fs, caller.dropFilePath);
        if (!record) {
            throw RunTimeError(62);  // Input past end
        }
        files.kept.pcboardSys = std::move(*record);
    });
    if (auto ended = takeSpeedsOrEnd(files)) return {std::move(caller), std::move(ended)};
    takePcboardSysFields(files, true);
    readPcbDat(files);
    readUserRecord(files, location::UserFileReadForPcboard);
    takeUserRecordFields(files, true);
    return {std::move(caller), std::nullopt};
}

void writePcboardSys(DropFiles& files) {
    using namespace pcb;
    // Every record is built before any is written, so a value that does not
    // fit its field leaves all three files as they were.
    std::string userRecord = atLocation(location::UserFileWrite, [&] {
        requireBuffers(files.kept, false);
        return updatedUserRecord(files);
    });
    std::string pcboardSys = updatedPcboardSys(files, true);
    writeUserRecord(files, userRecord);
    atLocation(location::PcboardSysWrite,
               [&] { replaceLeadingRecord(files, files.caller.dropFilePath, pcboardSys); });
    files.kept.userRecord = std::move(userRecord);
    files.kept.pcboardSys = std::move(pcboardSys);
}

}  // namespace wb

// The USERS.SYS family: USERS.SYS with the PCBOARD.SYS beside it, PCBOARD.DAT
// and the caller's record of the PCBoard user file.
#include <string>

#include "dropfiles/dropfiles.h"
#include "dropfiles/pcboard_internal.h"

namespace wb::pcb {

namespace {

// PCBOARD.SYS beside USERS.SYS is missing or short: the sysop sees why on
// the local screen for a few seconds (a key ends the wait) and the call
// goes back to the BBS with nothing written.
Ending pcboardSysUnreadable(DropFiles& files) {
    Platform& platform = files.platform;
    platform.speaker.beep();
    platform.console.print("Error reading PCBOARD.SYS\r\n");
    InputSource* sources[] = {&platform.keyboard};
    platform.clock.waitForInput(4000, sources);
    return {std::string(kEndPcboardSysUnreadable)};
}

std::string readUsersSysRecord(FileSystem& fs, std::string_view path, size_t length) {
    auto file = fs.openRecords(path, false);
    if (file->length() < static_cast<int64_t>(length)) {
        throw RunTimeError(62);  // Input past end
    }
    return file->readRecord(1, length);
}

void takeUsersSysFields(CallerRecord& caller, std::string_view record) {
    caller.userName = cleanedAt(record, 40, 26);
    caller.city = cleanedAt(record, 66, 25);
    caller.password = cleanedAt(record, 91, 13);
    caller.dataPhone = trimmedAt(record, 104, 14);
    caller.homePhone = trimmedAt(record, 118, 14);
    caller.expertMode = byteAt(record, 140) == 1 ? "Y" : "N";
    caller.defaultProtocol = textAt(record, 141, 1);
    caller.securityLevel = int16At(record, 145);
    caller.timesOn = int16At(record, 147);
    caller.pageLength = byteAt(record, 149);
    caller.uploads = int16At(record, 150);
    caller.downloads = int16At(record, 152);
    caller.comment = cleanedAt(record, 158, 31);
    caller.elapsedToday = int16At(record, 220);
    caller.messagesLeft = int32At(record, 254);
    if (record.size() >= kUsersSysLongLength) {
        caller.alias = record[258] == '0' ? std::string() : cleanedAt(record, 259, 26);
    }
}

std::string updatedUsersSys(DropFiles& files) {
    std::string record = files.kept.usersSys;
    const CallerRecord& caller = files.caller;
    putByte(record, 39, 1);  // tells PCBoard the door changed the record
    putText(record, 134, 6, files.platform.clock.timeText().substr(0, 5) + " ");
    putText(record, 141, 1, caller.defaultProtocol);
    putInt16(record, 145, caller.securityLevel);
    putByte(record, 149, caller.pageLength);
    putInt16(record, 150, caller.uploads);
    putInt16(record, 152, caller.downloads);
    // Time the sysop took counts as used today; time granted gives some back.
    putInt16(record, 220, caller.minutesDeducted + caller.elapsedToday);
    putInt16(record, 222, dayNumberOfYymmdd(caller.expirationDate));
    putInt32(record, 254, caller.messagesLeft);
    if (record.size() == kUsersSysLongLength) {
        putText(record, 259, 26, caller.alias);  // the alias mark at 258 stays as read
    }
    return record;
}

}  // namespace

}  // namespace wb::pcb

namespace wb {

DropFileRead readUsersSys(const DropFileSource& from, CallerRecord caller) {
    using namespace pcb;
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    caller.dropFileKind = DropFileKind::UsersSys;
    FileSystem& fs = files.platform.files;
    std::string pcboardSysPath = besideUsersSys(caller.dropFilePath, "PCBOARD.SYS");
    std::optional<std::string> pcboardSys;
    atLocation(location::UsersPcboardSysRead, [&] {
        if (fs.fileCanOpen(pcboardSysPath) != 0) {
            pcboardSys = readPcboardSysRecord(fs, pcboardSysPath);
        }
    });
    if (!pcboardSys) {
        Ending ended = pcboardSysUnreadable(files);
        return {std::move(caller), std::move(ended)};
    }
    files.kept.pcboardSys = std::move(*pcboardSys);
    if (auto ended = takeSpeedsOrEnd(files)) return {std::move(caller), std::move(ended)};
    takePcboardSysFields(files, false);

    readPcbDat(files);

    readUserRecord(files, location::UserFileReadForUsers);
    takeUserRecordFields(files, false);

    std::string usersSys = atLocation(location::UsersSysRead, [&] {
        return readUsersSysRecord(fs, caller.dropFilePath, kUsersSysShortLength);
    });
    if (int16At(usersSys, 0) >= kUsersSysAliasVersion) {
        usersSys = atLocation(location::UsersSysReread, [&] {
            return readUsersSysRecord(fs, caller.dropFilePath, kUsersSysLongLength);
        });
    }
    takeUsersSysFields(caller, usersSys);
    files.kept.usersSys = std::move(usersSys);
    return {std::move(caller), std::nullopt};
}

void writeUsersSys(DropFiles& files) {
    using namespace pcb;
    // Every record is built before any is written, so a value that does not
    // fit its field leaves all three files as they were.
    std::string userRecord = atLocation(location::UserFileWrite, [&] {
        requireBuffers(files.kept, true);
        return updatedUserRecord(files);
    });
    std::string pcboardSys = updatedPcboardSys(files, false);
    std::string usersSys =
        atLocation(location::UsersSysWrite, [&] { return updatedUsersSys(files); });

    writeUserRecord(files, userRecord);
    atLocation(location::PcboardSysWrite, [&] {
        replaceLeadingRecord(files, besideUsersSys(files.caller.dropFilePath, "PCBOARD.SYS"),
                             pcboardSys);
    });
    atLocation(location::UsersSysWrite,
               [&] { replaceLeadingRecord(files, files.caller.dropFilePath, usersSys); });
    files.kept.userRecord = std::move(userRecord);
    files.kept.pcboardSys = std::move(pcboardSys);
    files.kept.usersSys = std::move(usersSys);
}

}  // namespace wb

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "dropfiles/dropfiles.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kUserRecordLength = 400;

// Everything of the user file but the caller's own record.
std::string otherRecords(std::string file, int16_t recordNumber) {
    if (recordNumber < 1) return file;
    const size_t from = static_cast<size_t>(recordNumber - 1) * kUserRecordLength;
    if (from < file.size()) file.erase(from, kUserRecordLength);
    return file;
}

}  // namespace

// The two PCBoard families. The first byte picks PCBOARD.SYS (even) or
// USERS.SYS (odd); the rest holds PCBOARD.SYS, PCBOARD.DAT, the user file
// "USERS" and USERS.SYS, cut by separators. Any files give a filled record,
// a run-time failure or the program's own end, never a crash; writing back
// changes only the caller's record of the user file, and only the leading
// record of PCBOARD.SYS and USERS.SYS.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool usersSys = data[0] & 1;
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data + 1, size - 1), 4);
    wb::fuzz::Node node;
    const char* names[] = {"PCBOARD.SYS", "PCBOARD.DAT", "USERS", "USERS.SYS"};
    for (size_t i = 0; i < 4; ++i) node.fp.writeFile(names[i], pieces[i]);

    wb::CallerRecord caller;
    wb::DropFileBytes pcb;
    wb::DropFiles files{node.platform(), caller, pcb};
    caller.dropFilePath = usersSys ? "USERS.SYS" : "PCBOARD.SYS";
    try {
        wb::DropFileRead read = usersSys ? wb::readUsersSys(files.source(), caller)
                                         : wb::readPcboardSys(files.source(), caller);
        caller = std::move(read.caller);
        if (!read.ending) {
            wb::normaliseAfterReading(caller);
            wb::writeDropFile(files);
        }
    } catch (const wb::RunTimeError&) {
    }
    const std::string userFile = node.fp.readFile("USERS");
    wb::fuzz::require(userFile.size() == pieces[2].size());
    wb::fuzz::require(otherRecords(userFile, pcb.userRecordNumber) ==
                      otherRecords(pieces[2], pcb.userRecordNumber));
    const size_t leading[] = {128, 0, 0, usersSys ? std::max<size_t>(pcb.usersSys.size(), 258) : 0};
    for (size_t i : {size_t{0}, size_t{3}}) {
        const std::string now = node.fp.readFile(names[i]);
        wb::fuzz::require(now.size() >= pieces[i].size());
        if (pieces[i].size() > leading[i])
            wb::fuzz::require(now.substr(leading[i]) == pieces[i].substr(leading[i]));
    }
    wb::fuzz::require(node.fp.readFile("PCBOARD.DAT") == pieces[1]);
    return 0;
}

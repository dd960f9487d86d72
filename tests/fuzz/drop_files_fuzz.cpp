#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "dropfiles/dropfiles.h"
#include "fuzz_support.h"

namespace {

struct Family {
    const char* fileName;
    wb::CallerRecord (*read)(const wb::DropFileSource&, wb::CallerRecord);
    bool writtenBack;
};

constexpr Family kFamilies[] = {
    {"DOOR.SYS", wb::readDoorSys, true},        {"CALLINFO.BBS", wb::readCallInfo, true},
    {"DORINFO1.DEF", wb::readDorInfo, true},    {"SFDOORS.DAT", wb::readSfDoors, true},
    {"GTUSER.BBS", wb::readGtUser, false},      {"TRIBBS.SYS", wb::readTriBbs, true},
    {"USERINFO.DAT", wb::readUserInfo, true},   {"DOOR32.SYS", wb::readDoor32Sys, false},
};
static_assert(std::size(kFamilies) == 8, "the first byte's low three bits pick the family");

// Reads the family's file and writes it back; the bytes written, or the
// empty text when the reader or the writer failed.
std::string readAndWriteBack(wb::fuzz::Node& node, const Family& family, bool onStandardIo) {
    wb::CallerRecord caller;
    wb::DropFileBytes pcb;
    wb::DropFiles files{node.platform(), caller, pcb, onStandardIo};
    caller.dropFilePath = family.fileName;
    try {
        caller = family.read(files.source(), caller);
        wb::normaliseAfterReading(caller);
        if (!wb::writeDropFile(files)) return {};
    } catch (const wb::RunTimeError&) {
        return {};
    } catch (const wb::ProgramEnded&) {
        return {};
    }
    return node.fp.fileExists(family.fileName) ? node.fp.readFile(family.fileName) : "";
}

}  // namespace

// The first byte's low three bits pick the family, the next one whether the
// caller's line is standard input and output; the rest is its file (for
// USERINFO.DAT: the file, a separator, the DOOR.SYS beside it). Any content
// gives a filled record or a run-time failure, never a crash; a family never
// written back keeps its bytes, and a file once written back reads and
// writes back again with the same number of lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Family& family = kFamilies[data[0] & 7];
    const bool onStandardIo = data[0] & 8;
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data + 1, size - 1), 2);
    wb::fuzz::Node node;
    node.fp.writeFile(family.fileName, pieces[0]);
    if (family.read == wb::readUserInfo) node.fp.writeFile("DOOR.SYS", pieces[1]);
    const std::string written = readAndWriteBack(node, family, onStandardIo);
    if (!family.writtenBack) wb::fuzz::require(node.fp.readFile(family.fileName) == pieces[0]);
    if (written.empty()) return 0;
    const std::string again = readAndWriteBack(node, family, onStandardIo);
    wb::fuzz::require(std::count(again.begin(), again.end(), '\n') ==
                      std::count(written.begin(), written.end(), '\n'));
    return 0;
}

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
    void (*read)(wb::DropFiles&);
};

constexpr Family kFamilies[] = {
    {"DOOR.SYS", wb::readDoorSys},      {"CALLINFO.BBS", wb::readCallInfo},
    {"DORINFO1.DEF", wb::readDorInfo},  {"SFDOORS.DAT", wb::readSfDoors},
    {"GTUSER.BBS", wb::readGtUser},     {"TRIBBS.SYS", wb::readTriBbs},
    {"USERINFO.DAT", wb::readUserInfo},
};

// Reads the family's file and writes it back; the bytes written, or the
// empty text when the reader or the writer failed.
std::string readAndWriteBack(wb::fuzz::Node& node, const Family& family) {
    wb::CallerRecord caller;
    wb::PcboardBuffers pcb;
    wb::DropFiles files{node.platform(), caller, pcb};
    caller.dropFilePath = family.fileName;
    try {
        family.read(files);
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

// The first byte picks the family; the rest is its file (for USERINFO.DAT:
// the file, a separator, the DOOR.SYS beside it). Any content gives a filled
// record or a run-time failure, never a crash, and a file once written back
// reads and writes back again with the same number of lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Family& family = kFamilies[data[0] % std::size(kFamilies)];
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data + 1, size - 1), 2);
    wb::fuzz::Node node;
    node.fp.writeFile(family.fileName, pieces[0]);
    if (family.read == wb::readUserInfo) node.fp.writeFile("DOOR.SYS", pieces[1]);
    const std::string written = readAndWriteBack(node, family);
    if (written.empty()) return 0;
    const std::string again = readAndWriteBack(node, family);
    wb::fuzz::require(std::count(again.begin(), again.end(), '\n') ==
                      std::count(written.begin(), written.end(), '\n'));
    return 0;
}

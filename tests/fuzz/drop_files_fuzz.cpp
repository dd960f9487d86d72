#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dropfiles/dropfiles.h"
#include "support/fake_platform.h"

namespace {

struct Family {
    const char* fileName;
    void (*read)(wb::DropFiles&);
};

constexpr Family kFamilies[] = {
    {"DOOR.SYS", wb::readDoorSys},       {"CALLINFO.BBS", wb::readCallInfo},
    {"DORINFO1.DEF", wb::readDorInfo},   {"SFDOORS.DAT", wb::readSfDoors},
    {"GTUSER.BBS", wb::readGtUser},      {"TRIBBS.SYS", wb::readTriBbs},
    {"PCBOARD.SYS", wb::readPcboardSys},
};

}  // namespace

// The first byte picks the family, the rest is the drop file. Any content
// gives a filled record or a run-time failure, never a crash; whatever was
// read can be written back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Family& family = kFamilies[data[0] % std::size(kFamilies)];
    std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
    wb::test::FakePlatform fake;
    fake.writeFile(family.fileName, content);
    wb::CallerRecord caller;
    wb::PcboardBuffers pcb;
    wb::DropFiles files{fake.platform(), caller, pcb};
    caller.dropFilePath = family.fileName;
    try {
        family.read(files);
        wb::normaliseAfterReading(caller);
        wb::writeDropFile(files);
    } catch (const wb::RunTimeError&) {
    } catch (const wb::ProgramEnded&) {
    }
    return 0;
}

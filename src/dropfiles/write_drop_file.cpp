#include "dropfiles/dropfiles.h"

namespace wb {

namespace {

// The writer of each family; GTUSER.BBS and DOOR32.SYS are never written
// back (no BBS reads them again), and no family uses kind 5: these write
// nothing.
struct FamilyWriter {
    int kind;
    void (*write)(DropFiles& files);
};

constexpr FamilyWriter kWriters[] = {
    {static_cast<int>(DropFileKind::PcboardSys), &writePcboardSys},
    {static_cast<int>(DropFileKind::UsersSys), &writeUsersSys},
    {static_cast<int>(DropFileKind::DoorSys), &writeDoorSys},
    {static_cast<int>(DropFileKind::CallInfo), &writeCallInfo},
    {5, nullptr},
    {static_cast<int>(DropFileKind::DorInfo), &writeDorInfo},
    {static_cast<int>(DropFileKind::SfDoors), &writeSfDoors},
    {static_cast<int>(DropFileKind::UserInfo), &writeUserInfo},
    {static_cast<int>(DropFileKind::GtUser), nullptr},
    {static_cast<int>(DropFileKind::TriBbs), &writeTriBbs},
    {static_cast<int>(DropFileKind::Door32Sys), nullptr},
};

}  // namespace

bool writeDropFile(DropFiles& files) {
    int kind = static_cast<int>(files.caller.dropFileKind);
    for (const FamilyWriter& writer : kWriters) {
        if (writer.kind != kind) continue;
        if (writer.write) writer.write(files);
        return true;
    }
    return false;
}

}  // namespace wb

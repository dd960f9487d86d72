#include "dropfiles/dropfiles.h"

namespace wb {

bool writeDropFile(DropFiles& files) {
    switch (static_cast<int>(files.caller.dropFileKind)) {
        case static_cast<int>(DropFileKind::PcboardSys): writePcboardSys(files); return true;
        case static_cast<int>(DropFileKind::UsersSys): writeUsersSys(files); return true;
        case static_cast<int>(DropFileKind::DoorSys): writeDoorSys(files); return true;
        case static_cast<int>(DropFileKind::CallInfo): writeCallInfo(files); return true;
        case 5: return true;  // no family uses it; nothing to write
        case static_cast<int>(DropFileKind::DorInfo): writeDorInfo(files); return true;
        case static_cast<int>(DropFileKind::SfDoors): writeSfDoors(files); return true;
        case static_cast<int>(DropFileKind::UserInfo): writeUserInfo(files); return true;
        case static_cast<int>(DropFileKind::GtUser): return true;  // read only
        case static_cast<int>(DropFileKind::TriBbs): writeTriBbs(files); return true;
        default: return false;
    }
}

}  // namespace wb

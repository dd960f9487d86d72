#include "dropfiles/dropfiles.h"

namespace wb {

void readPcboardSys(DropFiles& files)
{
    files.caller.dropFileKind = DropFileKind::PcboardSys;
}

void writePcboardSys(DropFiles& files)
{
    (void)files;
}

}  // namespace wb

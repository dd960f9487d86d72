#include "dropfiles/dropfiles.h"

namespace wb {

void readUsersSys(DropFiles& files)
{
    files.caller.dropFileKind = DropFileKind::UsersSys;
}

void writeUsersSys(DropFiles& files)
{
    (void)files;
}

}  // namespace wb

#include "app/app.h"

namespace wb {

void runRequestBook(Platform& platform, Link& link) {
    (void)link;
    platform.console.print("Wishboard: the request book is not built yet.\r\n");
    endProgram("returnToBbs");
}

}  // namespace wb

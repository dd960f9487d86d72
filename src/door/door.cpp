#include "door/door.h"

namespace wb {

Door::Door(Platform& p, Link& l)
    : platform(p),
      link(l),
      screen{p, l, caller, screenState},
      dropFiles{p, caller, kept} {
    // The sysop's terminal is drawn with everything the door wrote to the
    // console since the last drawing once per flush of the caller's output
    // and before each wait, rather than after every write: never behind the
    // caller's screen.
    platform.console.holdDrawing(true);
    link.setBeforeFlush([&console = platform.console] { console.refresh(); });
    platform.clock.setBeforeWait([&console = platform.console] { console.refresh(); });
}

Door::~Door() {
    platform.clock.setBeforeWait(nullptr);
    link.setBeforeFlush(nullptr);
    // The last of the run reaches the sysop's terminal before it is given back.
    platform.console.holdDrawing(false);
}

}  // namespace wb

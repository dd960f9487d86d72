#include "door/door.h"

namespace wb {

Door::Door(Platform& p, Link& l)
    : platform(p), link(l), screen{p, l, caller, screenState, {}}, dropFiles{p, caller, pcb} {
    screenState.inputResult = &state.inputResult;
}

}  // namespace wb

// The request book: one shared list of file requests that callers read,
// add to and remove their own entries from.
#pragma once

#include "platform/platform.h"
#include "serial/serial.h"

namespace wb {

// Runs one visit from start to end. Ends by throwing ProgramEnded.
[[noreturn]] void runRequestBook(Platform& platform, Link& link);

}  // namespace wb

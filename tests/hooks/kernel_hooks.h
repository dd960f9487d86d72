// The test build's stand-in for the kernel's confinement calls, built into
// a copy of the program that only the tests run (never installed).
#pragma once

#include <memory>

#include "platform/confinement.h"

namespace wb::test {

// The real calls, but for those WISHBOARD_TEST_KERNEL names (a comma list of
// "landlock", "no_new_privs", "seccomp") refused as by a kernel without
// them. Once the last step has run, the process tries what confinement
// must refuse and reports each outcome on standard error: writing the file
// WISHBOARD_TEST_TRY_WRITE names, running /bin/true, making a socket.
std::unique_ptr<ConfinementCalls> makeTestConfinementCalls();

}  // namespace wb::test

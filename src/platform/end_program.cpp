/*
 * Ends a run by throwing, so the stack unwinds to main's handler.
 */
#include <utility>

#include "platform/errors.h"

namespace wb {

void endProgram(std::string reason, int exitCode) {
    throw ProgramEnded{exitCode, std::move(reason)};
}

}  // namespace wb

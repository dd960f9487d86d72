// The request book: one shared list of file requests that callers read,
// add to and remove their own entries from.
#pragma once

#include <string>
#include <string_view>

#include "door/door.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace wb {

// Runs one visit from start to end. Ends by throwing ProgramEnded.
[[noreturn]] void runRequestBook(Platform& platform, Link& link);

// The caller's owner tag: userName trimmed and upper-cased, with a trailing
// initial ("Q.") cut to its blank.
std::string ownerTagOf(std::string_view userName);

// The activity log: one line for each change of the request list, appended
// to the file this variable names (relative to the door's directory); no
// log when it is unset or empty.
inline constexpr const char* kActivityLogVariable = "WISHBOARD_ACTIVITY_LOG";

// One change: where it was made ("node 3", "admin"), who made it (the
// caller's owner tag, the sysop's login), what was done ("added",
// "removed", ...) and the request or other text it concerns.
struct ActivityChange {
    std::string where;
    std::string who;
    std::string change;
    std::string text;
};

// The log file the environment names, or empty.
std::string activityLogPath(const Environment& env);
// "mm-dd-yyyy hh:mm:ss WHERE WHO CHANGE: TEXT", in code page 437 as the
// request file holds it.
std::string activityLine(Clock& clock, const ActivityChange& change);
// Appends the change's line to the log at logPath (nothing when empty).
// A log that cannot be written never fails the change it records: the
// failure leaves a line in PORVAN.ERR and the result is false.
bool logActivity(Screen& screen, std::string_view logPath, const ActivityChange& change);

}  // namespace wb

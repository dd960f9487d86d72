// The caller's character set as the sysop set it in the environment.
#include <optional>
#include <string>

#include "door/door_internal.h"

namespace wb {

std::optional<ErrorLogEntry> unknownCharsetEntry(const Environment& env,
                                                 std::string_view commandLine) {
    const std::optional<std::string> setting = unknownCharsetSetting(env);
    if (!setting) return std::nullopt;
    // Error 5 (an argument out of range): the setting names no character
    // set the door can speak; the call goes on all the same.
    const bool utf8 = callerCharsetFor(env, commandLine) == CallerCharset::Utf8;
    return ErrorLogEntry{5, location::CallerCharset,
                         "reading WISHBOARD_CHARSET: \"" + *setting + "\" is not utf8 or utf-8, " +
                             (utf8 ? "the /UTF8 switch holds" : "the caller gets code page 437")};
}

void noteUnknownCharset(Door& door) {
    const auto entry = unknownCharsetEntry(door.platform.env, door.platform.commandLine);
    if (entry) logErrorLine(door.screen, entry->errorNumber, entry->location, entry->note);
}

}  // namespace wb

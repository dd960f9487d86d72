// The caller's character set as the sysop set it in the environment.
#include <optional>
#include <string>

#include "door/door_internal.h"

namespace wb {

void noteUnknownCharset(Door& door) {
    const std::optional<std::string> setting = unknownCharsetSetting(door.platform.env);
    if (!setting) return;
    // Error 5 (an argument out of range): the setting names no character
    // set the door can speak; the call goes on all the same.
    const bool utf8 =
        callerCharsetFor(door.platform.env, door.platform.commandLine) == CallerCharset::Utf8;
    logErrorLine(door.screen, 5, location::CallerCharset,
                 "reading WISHBOARD_CHARSET: \"" + *setting + "\" is not utf8 or utf-8, " +
                     (utf8 ? "the /UTF8 switch holds" : "the caller gets code page 437"));
}

}  // namespace wb

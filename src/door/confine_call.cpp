#include <string>
#include <utility>

#include "door/door_internal.h"

namespace wb {
namespace {

// Error number of the log line for what the kernel lacks: "Device unavailable".
constexpr int kFeatureUnavailable = 68;

std::string trailingBlanksCut(std::string text) {
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

// What the door core itself writes: its own directory (the error log, the
// request file's lock), the drop file and what is written back beside it,
// the PCBoard user file, and the serial device the line was opened on.
ConfinementRequest doorWrites(Door& door) {
    FileSystem& files = door.platform.files;
    const CallerRecord& caller = door.caller;
    ConfinementRequest request;
    request.writableDirectories.emplace_back(".");
    if (!door.state.commandLineLocal) {
        if (auto drop = files.findExisting(caller.dropFilePath))
            request.replacedFiles.push_back(std::move(*drop));
        if (auto users = files.findExisting(trailingBlanksCut(caller.usersFilePath)))
            request.writableFiles.push_back(std::move(*users));
    }
    const auto& device = door.state.deviceAtStart;
    if (device && device->device && device->error == 0 && !device->path.empty())
        request.writableFiles.push_back(device->path);
    request.keepShell = shellTurnedOn(door.platform.env);
    return request;
}

}  // namespace

bool confinementTurnedOff(const Environment& env) {
    return upperCase(trimBlanks(env.get("WISHBOARD_CONFINE").value_or(""))) == "OFF";
}

void logMissingConfinement(Screen& screen, const std::vector<std::string>& missing,
                           std::string_view goesOn) {
    if (missing.empty()) return;
    std::string note = "the kernel lacks or refused ";
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) note += i + 1 == missing.size() ? " and " : ", ";
        note += missing[i];
    }
    note += "; ";
    note += goesOn;
    note += " goes on without it";
    logErrorLine(screen, kFeatureUnavailable, location::Confinement, note);
}

void confineCall(Door& door, const CallWrites& more) {
    Platform& platform = door.platform;
    if (!platform.confine || confinementTurnedOff(platform.env)) return;
    ConfinementRequest request = doorWrites(door);
    for (const std::string& path : more.replaced) request.replacedFiles.push_back(path);
    for (const std::string& path : more.appended) request.appendedFiles.push_back(path);
    logMissingConfinement(door.screen, platform.confine(request), "the call");
}

}  // namespace wb

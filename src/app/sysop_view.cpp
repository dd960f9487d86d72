// The request book as the sysop's own program sees it: the door's look
// from its configuration, and the list view drawn on the sysop's console
// alone, as in a local call.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/app.h"
#include "app/request_book_internal.h"

namespace wb {

namespace {

// The door's configuration read as a visit reads it: the BBS's name from
// the door core's lines, then the request book's lines; defaults without a
// configuration.
void readLook(book::RequestBook& b, const std::string& configPath) {
    book::nameTheProgram(b.door);
    if (configPath.empty()) return;
    b.door.state.configPath = configPath;
    try {
        readDoorConfiguration(b.door);
    } catch (const RunTimeError& e) {
        std::string why = "configuration unreadable (error " + std::to_string(e.number) + ")";
        if (e.systemError != 0) why += ": " + systemErrorText(e.systemError);
        throw RunTimeError(e.number, location::ConfigFile, 0, why);
    }
    // The book's own lines follow the door core's (and GTUSER.BBS's two).
    b.door.state.configHandle.reset();
    book::readBookSettings(b);
}

}  // namespace

BookLook readBookLook(Platform& platform, Link& link, const std::string& configPath) {
    book::RequestBook b(platform, link);
    BookLook look;
    try {
        readLook(b, configPath);
    } catch (const RunTimeError& failure) {
        throw std::runtime_error(configPath + ": " + failure.what());
    }
    look.colors = b.settings.colorSettings;
    look.title = b.door.screenState.programTitle + b.door.screenState.programVersion;
    look.titleLine = book::titleLineOf(b.door.screenState);
    look.bbsProgramName = b.door.state.bbsProgramName;
    look.requestLimit = b.settings.maxRequestsPerCaller;
    const auto pieces = book::notePieces();
    look.noteLine.assign(pieces.begin(), pieces.end());
    return look;
}

Ended showListOnConsole(Platform& platform, Link& link, const std::string& configPath) {
    book::RequestBook b(platform, link);
    try {
        readLook(b, configPath);
    } catch (const RunTimeError& failure) {
        throw std::runtime_error(configPath + ": " + failure.what());
    }
    CallerRecord& caller = b.door.caller;
    caller.localMode = true;
    caller.localDisplay = true;
    caller.ansiEnabled = true;
    caller.graphicsPreferred = true;
    // The page pauses watch the time and the keyboard as a visit's do: the
    // sysop gets a local call's time and the longest idle limit there is.
    Clock& clock = platform.clock;
    caller.minutesLeftAtStart = 999;
    caller.minutesLeft = 999;
    caller.logonTime = clock.timeText().substr(0, 5);
    caller.logonMinute = logonMinuteOf(caller.logonTime);
    b.door.screenState.doorStartMinute = caller.logonMinute;
    b.door.state.idleLimitSeconds = INT16_MAX;
    try {
        book::clearBookScreen(b);
        if (Ended ended = book::showList(b).ended) return ended;
    } catch (const RunTimeError& failure) {
        throw std::runtime_error(std::string(book::kRequestFileName) + ": " + failure.what());
    }
    return book::waitForAnyKey(b);
}

}  // namespace wb

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "door/door_internal.h"

namespace wb {
namespace {

// Blanks that centre a line of the given length on 80 columns, for a
// terminal without cursor positioning: a half goes to the even neighbour.
int goodbyeIndent(size_t length) {
    const int l = static_cast<int>(std::min<size_t>(length, 78));
    const int twice = 80 - l;  // indent x 2
    int indent = twice / 2;
    if (twice % 2 != 0 && indent % 2 != 0) ++indent;
    return indent;
}

void goodbyeLines(Door& door, bool afterEnter) {
    Screen& screen = door.screen;
    const bool ansi = door.caller.ansiEnabled;
    const std::string& title = door.screenState.programTitle;
    const std::string bbs = trimBlanks(door.state.bbsProgramName);

    newLines(screen, 1, afterEnter);
    std::string thanks = "Thank you for using ^" + title + "^";
    if (!ansi)
        thanks.insert(
            0, goodbyeIndent(std::string_view("Thank YOU FOR USING ").size() + title.size()), ' ');
    printAt(screen, std::string_view(thanks), {.foreground = 14, .colorCodes = true},
            {.centred = ansi, .lineAdvance = true, .afterEnter = afterEnter});

    newLines(screen, 1, afterEnter);
    std::string wait = "Please wait while |" + bbs + "| reloads.";
    if (!ansi)
        wait.insert(0,
                    goodbyeIndent(std::string_view("PLEASE WAIT WHILE ").size() + bbs.size() +
                                  std::string_view(" RELOADS.").size()),
                    ' ');
    printAt(screen, std::string_view(wait), {.foreground = 11, .colorCodes = true},
            {.centred = ansi});
    printAt(screen, std::string_view(" "), {.foreground = 15},
            {.lineAdvance = true, .afterEnter = afterEnter});
}

// Writes the drop file back once, however many ends the call goes through.
void writeBack(Door& door) {
    if (door.state.dropFileWritten) return;
    door.state.dropFileWritten = true;
    const int kind = static_cast<int>(door.caller.dropFileKind);
    bool written = false;
    if (kind >= 1 && kind <= 10) {
        try {
            // The BBS must learn the time left now, not as of the last
            // status redraw, which may lie minutes back.
            const TimeOfDay now = door.platform.clock.timeOfDay();
            accountTime(door.caller, door.screenState.doorStartMinute, now.hour * 60 + now.minute);
            // Kinds 5 and 9 have nothing to write back.
            written = kind == 5 || kind == 9 || writeDropFile(door.dropFiles);
        } catch (...) {
            // The writers' own trap: straight to the report.
            reportCurrentFailure(door.screen, location::DropFileWrite);
        }
    }
    if (written) return;
    // No family was read (start-up failed before the drop file).
    Platform& platform = door.platform;
    platform.speaker.beep();
    platform.console.clearWindow();
    showErrorBanner(door, "Error writing System File!!");
    door.link.serialFlush();
    messagePause(door, delaySecondsMs(4));
}

}  // namespace

ErrorLogEntry deviceWithoutCallerEntry(const Link::DeviceAttempt& device) {
    std::string note = device.path;
    const std::string why = device.reason.empty() ? std::strerror(device.error) : device.reason;
    note += device.error != 0 || !device.reason.empty() ? " cannot be opened (" + why + ")"
                                                        : " has no carrier";
    note += " at the start of the call";
    if (device.device) {
        note += "; a BBS that hands the caller over on standard input and output must pass /FD";
    }
    // 68 "Device unavailable" where no errno says more.
    const int number = device.error != 0 ? errorNumberForErrno(device.error)
                                          : (device.reason.empty() ? 24 : 68);
    return {number, location::DeviceAtStart, note};
}

namespace {

// A serial port of the drop file with no caller on it from the start is
// what a BBS that hands the caller over on standard input and output, but
// forgot /FD, gives the door: the sysop gets one line saying so. A
// descriptor or a connection that never opened gets its line as well.
void logDeviceWithoutCaller(Door& door) {
    if (!door.state.deviceAtStart) return;
    const ErrorLogEntry entry = deviceWithoutCallerEntry(*door.state.deviceAtStart);
    door.state.deviceAtStart.reset();
    try {
        appendErrorLog(door.screen, entry.errorNumber, entry.location, entry.note);
    } catch (const RunTimeError&) {
        // A log that cannot be written changes nothing for the call.
    }
}

void endCallSteps(Door& door, Goodbye goodbye, bool afterEnter) {
    DoorState& state = door.state;
    state.configHandle.reset();
    if (commandLineHoldsLocal(door.platform.commandLine)) {
        door.platform.console.print("\r\nReturning you to DOS\r\n");
    } else {
        if (goodbye == Goodbye::Shown) goodbyeLines(door, afterEnter);
        writeBack(door);
    }
    if (!door.caller.localMode) door.link.serialClose();
    state.configHandle.reset();
}

}  // namespace

Ending endCall(Door& door, Goodbye goodbye, bool afterEnter) {
    doorTrapped(door, location::EndCall, [&] { endCallSteps(door, goodbye, afterEnter); });
    return {"endCall"};
}

Ending onCarrierLost(Door& door) {
    logDeviceWithoutCaller(door);
    doorTrapped(door, location::CarrierLost, [&] {
        if (door.caller.localDisplay) {
            clearScreen(door.screen, 0);
            LocalConsole& console = door.platform.console;
            console.color(12, 0);
            console.locate(10, 20);
            console.print("Carrier lost ...");
            console.color(11, 0);
            console.print(" Loading " + door.state.bbsProgramName + "\r\n");
        }
    });
    return endCall(door, Goodbye::Skipped);
}

}  // namespace wb

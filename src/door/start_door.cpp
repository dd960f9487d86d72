#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "door/door_internal.h"

namespace wb {
namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Interrupt line, FOSSIL flag and configuration path from the command line.
// Every test looks at the upper-cased text; the path is cut from the text as
// written, since Linux paths keep their case.
void readCommandLine(Door& door) {
    DoorState& state = door.state;
    std::string written = door.platform.commandLine;
    const auto first = written.find_first_not_of(' ');
    written.erase(0, first == std::string::npos ? written.size() : first);
    const std::string upper = upperCase(written);

    if (upper.find_first_of("/*") != std::string::npos) {
        if (upper.find("%IRQ%") != std::string::npos) {
            const auto irq = door.platform.env.get("IRQ");
            state.uartIrq = toInt16(irq.value_or(""), location::StartDoor);
        } else {
            // Without a "/" the two characters looked at are the first two of
            // the line, so a lone "*" after the path gives 0 for a path that
            // does not start with digits.
            const auto slash = upper.find('/');
            const size_t from = slash == std::string::npos ? 0 : slash + 1;
            state.uartIrq =
                toInt16(upper.substr(std::min(from, upper.size()), 2), location::StartDoor);
        }
    }
    if (upper.find("/FD") != std::string::npos) state.fossilMode = true;
    state.configPath = written.substr(0, written.find(' '));
    state.commandLineLocal = commandLineHoldsLocal(upper);
}

void localSetUp(Door& door) {
    CallerRecord& caller = door.caller;
    Clock& clock = door.platform.clock;
    caller.userName = "SysOp";
    caller.firstName = "SysOp";
    caller.minutesLeftAtStart = 999;
    caller.timesOn = 1;
    door.state.bbsProgramName = "Local";
    caller.comPort = 1;
    caller.localMode = true;
    caller.nodeNumber = 1;
    caller.localDisplay = true;
    caller.logonTime = clock.timeText().substr(0, 5);
    caller.logonMinute = logonMinuteOf(caller.logonTime);
    const std::string date = clock.dateText();  // mm-dd-yyyy
    caller.lastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
    caller.connectSpeed = "LOCAL";
    caller.lockedSpeed = "LOCAL";
    caller.ansiEnabled = true;
    caller.graphicsPreferred = true;
}

// The first occurrence of each token, in the order of the table, becomes
// the environment variable's value (unset: empty). Tokens are found
// case-blind so that a path written in lower case keeps its spelling.
std::string replaceTokens(const Environment& env, std::string path) {
    static constexpr std::string_view kTokens[] = {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"};
    for (std::string_view name : kTokens) {
        const std::string token = "%" + std::string(name) + "%";
        const auto at = upperCase(path).find(token);
        if (at == std::string::npos) continue;
        path.replace(at, token.size(), env.get(name).value_or(""));
    }
    return path;
}

}  // namespace

void readDoorConfiguration(Door& door) {
    DoorState& state = door.state;
    state.configHandle = door.platform.files.openText(state.configPath);
    std::string lines[4];
    for (std::string& line : lines)
        if (!state.configHandle->readLine(line)) throw RunTimeError(62, location::ConfigFile);
    door.caller.dropFilePath = replaceTokens(door.platform.env, trimBlanks(lines[0]));
    state.bbsProgramName = trimBlanks(lines[1]);
    state.configSysopFirstName = trimBlanks(lines[2]);
    state.configSysopLastName = trimBlanks(lines[3]);
    state.sysopFullName = state.configSysopFirstName + " " + state.configSysopLastName;
}

namespace {

// A reader that always reads to its end, as the family table holds readers.
template <CallerRecord (*Read)(const DropFileSource&, CallerRecord)>
DropFileRead readsThrough(const DropFileSource& from, CallerRecord caller) {
    return {Read(from, std::move(caller)), std::nullopt};
}

}  // namespace

const DropFileFamily* dropFileFamilyFor(std::string_view dropFilePath) {
    // First match wins: USERS.SYS after PCBOARD.SYS, DOOR.SYS before the
    // DOOR32.SYS it does not end, DORINFO anywhere in the last 12 characters.
    static constexpr DropFileFamily kFamilies[] = {
        {DropFileKind::PcboardSys, "PCBOARD.SYS", &readPcboardSys, location::PcboardSysRead},
        {DropFileKind::UsersSys, "USERS.SYS", &readUsersSys, location::UsersPcboardSysRead},
        {DropFileKind::DoorSys, "DOOR.SYS", &readsThrough<readDoorSys>, location::DoorSysRead},
        {DropFileKind::CallInfo, "CALLINFO.BBS", &readsThrough<readCallInfo>,
         location::CallInfoRead},
        {DropFileKind::DorInfo, "DORINFO", &readsThrough<readDorInfo>, location::DorInfoRead},
        {DropFileKind::SfDoors, "SFDOORS.DAT", &readsThrough<readSfDoors>, location::SfDoorsRead},
        // The reader takes the DOOR.SYS beside it first, then its own lines.
        {DropFileKind::UserInfo, "USERINFO.DAT", &readsThrough<readUserInfo>,
         location::UserInfoRead},
        {DropFileKind::GtUser, "GTUSER.BBS", &readsThrough<readGtUser>, location::GtUserRead},
        {DropFileKind::TriBbs, "TRIBBS.SYS", &readsThrough<readTriBbs>, location::TriBbsRead},
        {DropFileKind::Door32Sys, "DOOR32.SYS", &readsThrough<readDoor32Sys>,
         location::Door32SysRead},
    };
    const std::string upper = upperCase(dropFilePath);
    const std::string_view last12 =
        std::string_view(upper).substr(upper.size() > 12 ? upper.size() - 12 : 0);
    for (const DropFileFamily& family : kFamilies) {
        const bool match = family.kind == DropFileKind::DorInfo
                               ? last12.find(family.name) != std::string_view::npos
                               : endsWith(upper, family.name);
        if (match) return &family;
    }
    return nullptr;
}

// GTUSER.BBS takes the port and node from configuration lines 5 and 6,
// each only when the file has not ended.
void readGtUserConfiguration(Door& door) {
    CallerRecord& caller = door.caller;
    std::string line;
    if (door.state.configHandle->readLine(line)) {
        caller.comPortName = line;
        caller.comPort = toInt16(caller.comPortName, location::ConfigFile);
    }
    if (door.state.configHandle->readLine(line))
        caller.nodeNumber = toInt16(line, location::ConfigFile);
    if (caller.comPort < 1) caller.comPort = 1;
    if (caller.nodeNumber < 1) caller.nodeNumber = 1;
}

namespace {

Ending configurationError(Door& door) {
    Platform& platform = door.platform;
    platform.speaker.beep();
    platform.console.print(
        "\r\nConfiguration error!  You must specify the path to one of the following:\r\n"
        "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,\r\n"
        "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS\r\n");
    messagePause(door, delaySecondsMs(3));
    return {"configurationError"};
}

// Runs one drop-file reader; its failures go straight to the fatal error
// report (the readers' own trap), without the door core's clear.
template <typename Reader>
Ended runReader(Door& door, Reader reader, int location) {
    try {
        DropFileRead read = reader(door.dropFiles.source(), door.caller);
        door.caller = std::move(read.caller);
        return std::move(read.ending);
    } catch (...) {
        reportCurrentFailure(door.screen, location);
    }
}

// Runs the reader of the family the drop-file path names.
Ended readDropFile(Door& door) {
    CallerRecord& caller = door.caller;
    const DropFileFamily* family = dropFileFamilyFor(caller.dropFilePath);
    if (family == nullptr) return configurationError(door);
    if (family->kind == DropFileKind::GtUser) readGtUserConfiguration(door);
    if (Ended ended = runReader(door, family->reader, family->location)) return ended;
    if (family->kind == DropFileKind::TriBbs) {
        // TRIBBS.SYS names the sysop itself, over the configuration's names.
        door.state.sysopFullName = caller.sysopNameText;
        if (caller.sysopNameText.find(' ') != std::string::npos) {
            door.state.configSysopFirstName = caller.sysopFirstName;
            door.state.configSysopLastName = caller.sysopLastName;
        }
    }
    return std::nullopt;
}

Ending dosTooOld(Door& door) {
    Platform& platform = door.platform;
    platform.speaker.beep();
    platform.console.clearWindow();
    platform.console.print("\r\nThis program requires the use of DOS 3.x and above!!\r\n");
    platform.speaker.beep();
    messagePause(door, delaySecondsMs(3));
    return endCall(door, Goodbye::Skipped);
}

// Chooses the sysop's terminal again whenever what is known of the call
// changes whether standard input may be the sysop's.
void chooseConsole(Door& door, bool localCall, bool linkOnStdio) {
    const ConsoleChoice choice = localCall || !linkOnStdio
                                     ? ConsoleChoice::StandardInputMayBeTheSysops
                                     : ConsoleChoice::StandardInputIsTheCallers;
    if (choice == door.state.consoleChoice) return;
    door.state.consoleChoice = choice;
    if (door.platform.chooseConsoleTerminal)
        door.platform.chooseConsoleTerminal(localCall, linkOnStdio);
}

// A call from the BBS: the configuration file the command line names and
// the drop file its first line names.
Ended bbsSetUp(Door& door) {
    Platform& platform = door.platform;
    DoorState& state = door.state;
    state.configPath = trimBlanks(state.configPath);
    if (state.configPath.empty()) {
        chooseConsole(door, false, state.fossilMode);
        platform.console.clearWindow();
        platform.speaker.beep();
        showErrorBanner(door, "No Configuration file has been specified!");
        messagePause(door, delaySecondsMs(3));
        return Ending{"noConfigurationFile"};
    }
    try {
        readDoorConfiguration(door);
    } catch (...) {
        chooseConsole(door, false, state.fossilMode);
        doorTrap(door, location::ConfigFile);
    }
    // Until a DOOR32.SYS has been read, standard input is not the sysop's.
    const bool door32 = endsWith(upperCase(door.caller.dropFilePath), "DOOR32.SYS");
    chooseConsole(door, false, state.fossilMode || door32);
    door.dropFiles.callerOnStandardIo = state.fossilMode;
    return readDropFile(door);
}

// The caller on the line once start-up has read the call: the link opened
// and watched.
Ended openTheLine(Door& door) {
    DoorState& state = door.state;
    if (door.caller.localMode) {
        state.localEndOnEvent = true;
        return std::nullopt;
    }
    OpenedLink opened = openLink(door);
    if (opened.ended) return opened.ended;
    if (!lineOnStandardIo(door) && !opened.device.path.empty())
        state.deviceAtStart = std::move(opened.device);
    enableCarrierHandling(door);
    return std::nullopt;
}

Ended startDoorSteps(Door& door) {
    Platform& platform = door.platform;
    CallerRecord& caller = door.caller;
    DoorState& state = door.state;

    if (platform.dosMajorVersion < 3) return dosTooOld(door);

    caller.minutesDeducted = 0;
    // One look at the clock, so both start values name the same moment.
    const TimeOfDay now = platform.clock.timeOfDay();
    door.screenState.doorStartMinute = now.hour * 60 + now.minute;
    state.lastActivity = now.hour * 3600 + now.minute * 60 + now.second;
    door.screenState.cursorRow = 1;
    door.screenState.cursorCol = 1;

    readCommandLine(door);
    noteUnknownCharset(door);
    // Chosen as soon as the kind of call is known, so the sysop sees every
    // start-up screen. Without /FD a DOOR32.SYS may put the caller on
    // standard input, so the choice waits for the drop file's name.
    if (state.commandLineLocal || state.fossilMode)
        chooseConsole(door, state.commandLineLocal, state.fossilMode);

    if (state.commandLineLocal) {
        localSetUp(door);
    } else if (Ended ended = bbsSetUp(door)) {
        return ended;
    }

    settleCallKind(door);
    chooseConsole(door, caller.localMode, lineOnStandardIo(door));

    drawStatusLine(door.screen);
    door.screenState.cursorRow = platform.console.cursorRow();
    door.screenState.cursorCol = platform.console.cursorCol();
    return openTheLine(door);
}

}  // namespace

void settleCallKind(Door& door) {
    normaliseAfterReading(door.caller);
    // A speed of LOCAL on standard input and output is still shown and
    // written back as it was read, but the caller's keys stay a caller's and
    // the line is never taken for the sysop's keyboard.
    if (!door.state.commandLineLocal && lineOnStandardIo(door)) door.caller.localMode = false;
}

bool lineOnStandardIo(const Door& door) {
    const CallerRecord& caller = door.caller;
    if (door.state.fossilMode) return true;
    return caller.dropFileKind == DropFileKind::Door32Sys && caller.commType != 0 &&
           caller.commHandle <= 0;
}

LineDescription lineDescriptionOf(const Door& door) {
    const CallerRecord& caller = door.caller;
    LineDescription line{.port = caller.comPort};
    if (lineOnStandardIo(door)) {
        line.standardIo = true;
    } else if (caller.dropFileKind == DropFileKind::Door32Sys) {
        // Telnet filtering for a telnet socket only: on standard input the
        // BBS has dealt with telnet itself.
        line.descriptor = LineDescription::Descriptor{caller.commHandle,
                                                      caller.commType == kCommTelnet};
    }
    return line;
}

OpenedLink openLink(Door& door) {
    DoorState& state = door.state;
    const LineDescription line = lineDescriptionOf(door);
    if (line.standardIo) {
        const Link::OpenResult opened = door.link.serialOpen(line);
        state.fossilStatus = opened.driverPresent ? kFossilPresent : 0;
        if (!opened.driverPresent) {
            clearScreen(door.screen, 0);
            printAt(door.screen, std::string_view("Fossil driver not initialized!"),
                    {.foreground = 12, .blink = true},
                    {.row = 10, .col = 1, .centred = true, .lineAdvance = true});
            messagePause(door, delaySecondsMs(5));
            return {opened.device, endCall(door, Goodbye::Shown)};
        }
        return {opened.device, std::nullopt};
    }
    return {door.link.serialOpen(line).device, std::nullopt};
}

void enableCarrierHandling(Door& door) {
    door.state.carrierHandlingOn = true;
}

Ended startDoor(Door& door) {
    return doorTrapped(door, location::StartDoor, [&] { return startDoorSteps(door); });
}

}  // namespace wb

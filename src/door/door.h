// The door core: start-up and configuration, the terminal probe, watched
// keyboard input with the sysop's console keys, chat and shell, the
// press-Enter prompt and the end of a call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropfiles/dropfiles.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "serial/serial.h"

namespace wb {

// What the sysop's terminal was chosen for: not yet, standard input that may
// be the sysop's, or standard input that is (or may be) the caller's line.
enum class ConsoleChoice { NotYet, StandardInputMayBeTheSysops, StandardInputIsTheCallers };

// The door core's own program-wide fields beside the caller record.
struct DoorState {
    // Start-up and configuration
    std::string configPath;
    std::unique_ptr<TextReader> configHandle;  // left open for the application
    bool fossilMode = false;  // /FD: the caller's line is standard input and output
    int16_t uartIrq = 0;
    int16_t fossilStatus = 0;
    std::string bbsProgramName;
    std::string configSysopFirstName, configSysopLastName, sysopFullName;
    bool commandLineLocal = false;  // "LOCAL" on the command line
    // What the sysop's terminal was last chosen for.
    ConsoleChoice consoleChoice = ConsoleChoice::NotYet;

    // Watched input
    int32_t lastActivity = 0;  // second of the day of the last keystroke
    int16_t idleLimitSeconds = 0;
    bool chatActive = false;

    // Carrier-loss handling
    bool carrierHandlingOn = false;
    // A local call has no line to lose; there the link's carrier-loss event
    // stands for a request to end the program and ends the call plainly.
    bool localEndOnEvent = false;
    bool dropFileWritten = false;
    // The serial device the drop file's port opened (or could not open) at
    // start-up, until the terminal probe is over: a carrier lost before then
    // is logged with the device's name.
    std::optional<Link::DeviceAttempt> deviceAtStart;
};

// Set when the call ended: how. A wait, a screen or a step of start-up
// gives it back to its caller, which passes it on to the main line.
using Ended = std::optional<Ending>;

// The one object that owns the program-wide state of a run. A test builds a
// fresh one on a fake platform and link.
class Door {
public:
    Door(Platform& platform, Link& link);
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    Platform& platform;
    Link& link;
    CallerRecord caller;
    DropFileBytes kept;
    DoorState state;
    ScreenState screenState;
    Screen screen;
    DropFiles dropFiles;
};

// Start-up: command line, configuration lines, drop file, status rows and
// the link. Gives how the call ended when start-up ended it.
[[nodiscard]] Ended startDoor(Door& door);

// Configuration lines 1 to 4 of the file state.configPath names: the
// drop-file path (with its environment tokens replaced), the BBS's name and
// the sysop's names. The file stays open in state.configHandle for the
// lines that follow. Failures throw RunTimeError.
void readDoorConfiguration(Door& door);
// GTUSER.BBS's port and node, from the configuration lines after the first four.
void readGtUserConfiguration(Door& door);

// A drop-file family as start-up picks it: by the end of the drop-file
// path (for DORINFO, its last 12 characters), its reader and the reader's
// location number.
struct DropFileFamily {
    DropFileKind kind;
    std::string_view name;
    DropFileRead (*reader)(const DropFileSource& from, CallerRecord caller);
    int location;
};
// The family start-up reads for a drop-file path; nullptr when the path
// names none (the configuration error).
const DropFileFamily* dropFileFamilyFor(std::string_view dropFilePath);
// After the drop file is read: the record normalised (firstName, localMode
// from the speed), and a caller handed over on standard input and output
// kept on the line whatever the speed says: only LOCAL on the command line
// is the sysop's own call there.
void settleCallKind(Door& door);
// The error log's line for a WISHBOARD_CHARSET that names no character set
// the door speaks (the call goes on), or none; commandLine: the door's.
std::optional<ErrorLogEntry> unknownCharsetEntry(const Environment& env,
                                                 std::string_view commandLine);
// The door cannot always tell who sits at a terminal (a BBS may run the
// door on the pty of a caller it calls local), so the shell runs only where
// the sysop has turned it on: WISHBOARD_SHELL=on (or 1).
bool shellTurnedOn(const Environment& env);
// The error log's line for a serial device of the drop file's port that
// could not be opened, or had no carrier, at the start of the call: what a
// BBS that forgot /FD gives the door.
ErrorLogEntry deviceWithoutCallerEntry(const Link::DeviceAttempt& device);
// The caller's line is standard input and output: /FD (fossilMode), or a
// DOOR32.SYS serial or telnet line with descriptor -1 or 0.
bool lineOnStandardIo(const Door& door);
// The line start-up opens for a caller on the line: the stdio driver with
// /FD or when DOOR32.SYS names standard input, the descriptor DOOR32.SYS
// names, the drop file's COM port otherwise (see portSettingFor).
LineDescription lineDescriptionOf(const Door& door);
// DOOR32.SYS comm type of a telnet line.
constexpr int16_t kCommTelnet = 2;
// From now on a carrier-loss event raised by the link runs onCarrierLost at
// the head of the door's next wait or look for a key, which gives back the
// ending.
void enableCarrierHandling(Door& door);
// What the application writes beyond the door core's own files: files it
// replaces in one step (through a link, where the link leads) and files it
// appends to.
struct CallWrites {
    std::vector<std::string> replaced;
    std::vector<std::string> appended;
};
// Confines the process for the rest of the call, once start-up is over and
// before the first byte from the caller is read: it may then write only in
// the door's directory, the drop file's and what `more` names, the PCBoard
// user file, the caller's line and the sysop's terminal; it runs no program
// (with the shell turned on, a helper made first runs the shell) and makes
// no new connection. WISHBOARD_CONFINE=off leaves it all off. What the
// kernel lacks is left out, with one line in the error log naming it.
void confineCall(Door& door, const CallWrites& more);
// WISHBOARD_CONFINE=off (any case): the sysop turned confinement off.
bool confinementTurnedOff(const Environment& env);
// The one error-log line naming what the kernel lacked or refused of the
// confinement, and that `goesOn` ("the call") goes on without it; nothing
// when `missing` is empty. A log that cannot be written changes nothing.
void logMissingConfinement(Screen& screen, const std::vector<std::string>& missing,
                           std::string_view goesOn);
// Asks the caller's terminal whether it understands ANSI.
[[nodiscard]] Ended probeTerminal(Door& door);

// What a look for a key gives: the key (none when nothing came), or how the
// call ended instead.
struct KeyOrEnd {
    std::optional<BiosKey> key;
    Ended ended;
};
// One look for a key from either side.
[[nodiscard]] KeyOrEnd pollKey(Door& door);
// Waits for a key of `accepted` (compared in upper case; empty: any key,
// an extended local key too) from the side pollKey reads, under the same
// carrier, inactivity and time watch as inputLine, with its half-minute
// status refresh; gives the key as it came, or how the call ended. Other
// keys are passed over.
[[nodiscard]] KeyOrEnd inputKey(Door& door, std::string_view accepted);
// The look at the line of every wait and every look for a key, without
// taking a key: a lost carrier or a request to end the program ends the
// call here, as at any look for a key.
[[nodiscard]] Ended lookAtTheLine(Door& door);

// How a line of input ended: Enter, the time limit of the line running out,
// or the sysop's Esc that ends a chat line.
enum class LineEnd { Enter, Timeout, ChatEnd };
// ended: the call ended while the line was read (the text is what was typed).
struct InputLine {
    std::string text;
    LineEnd end = LineEnd::Enter;
    Ended ended{};
};
// What a line of maxLength characters does with more: refuses them with the
// bell, ends as the last one is typed, or takes them anyway.
enum class LineFull { Refused, Ends, GrowsOn };
// A foreground and a background colour.
struct Colors {
    int foreground = 15;
    int background = 0;
};
// What inputLine reads and how: the longest line (0: no limit), the time
// limit in seconds (0: none; the sign does not count), the echo's colours,
// and a prompt printed with colour codes at promptAt (row and column 0:
// where the cursor is). lineEnd: a line end follows Enter.
struct LineOptions {
    int maxLength = 0;
    int32_t timeLimit = 0;
    Colors echoColors{};
    LineFull whenFull = LineFull::Refused;
    bool echo = true;
    std::string_view prompt{};
    Colors promptColors{.foreground = 11};
    Place promptAt{};
    bool lineEnd = true;
};
// Reads a line under the carrier, inactivity and time watch.
[[nodiscard]] InputLine inputLine(Door& door, const LineOptions& options);
// Inactivity and time-left watch for the second of the day of the last
// activity (below 1: none yet, which counts as now); gives how the call
// ended when it ended it.
[[nodiscard]] Ended watchTime(Door& door, int32_t activity);
// Which side's waiting input flushInput drops.
enum class InputSide { Link, Keyboard, Both };
void flushInput(Door& door, InputSide side);
// A key as one code: its first byte plus 256 times its second.
int16_t keyCodeOf(std::string_view key);
int32_t secondsOfDay(Door& door);

// A fixed pause of `ms` milliseconds that a hang-up or a request to end the
// program cuts short: the call then ends at once, as at any lost carrier.
// With localKeyEnds a key on the local keyboard ends the pause early.
[[nodiscard]] Ended watchedPause(Door& door, int64_t ms, bool localKeyEnds);

// A pause of a message screen at start-up or at the end of a call: a
// hang-up or a request to end the program cuts it short, and the caller
// goes on to the end it was on its way to (nothing else is acted on).
void messagePause(Door& door, int64_t ms);

// Halts until Enter from either side.
[[nodiscard]] Ended pressEnterPrompt(Door& door);

// Whether endCall shows the caller the goodbye lines.
enum class Goodbye { Shown, Skipped };
// Ends the call: the goodbye lines if asked, the drop file written back,
// the link closed; gives the ending for the main line. afterEnter: the last
// key read was Enter alone (see newLines).
[[nodiscard]] Ending endCall(Door& door, Goodbye goodbye, bool afterEnter = false);
// The lost carrier's note on the sysop's screen, then endCall without goodbye.
[[nodiscard]] Ending onCarrierLost(Door& door);

}  // namespace wb

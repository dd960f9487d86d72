// `caller`: what the door would read for this node, step by step as its
// start-up reads it, with each problem met on the way.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// The door's clock without its pauses: a reader that meets a missing file
// waits for the sysop's key before it fails; here nobody is to read the
// screen it waits on.
class NoPauseClock final : public Clock {
public:
    explicit NoPauseClock(Clock& real) : real_(real) {}
    TimeOfDay timeOfDay() override { return real_.timeOfDay(); }
    std::string dateText() override { return real_.dateText(); }
    std::string timeText() override { return real_.timeText(); }
    int64_t monotonicMs() override { return real_.monotonicMs(); }
    // Returns at once, so a reader's pause costs no time, while the other calls still give the
    // real date and time.
    void sleepMs(int64_t) override {}
    // Returns false straight away without looking at the sources, so input waiting on the terminal
    // stays unread.
    bool waitForInput(int64_t, std::span<InputSource* const>) override { return false; }

private:
    // Held by reference: the real clock must outlive this object.
    Clock& real_;
};

// Prints the facts as they are found but holds the problems back until finish(), so they stand
// together at the end. Whether any were collected decides the exit status, so every way out after
// the first line goes through finish().
class Report {
public:
    explicit Report(const TextOut& text) : text_(text) {}
    void line(std::string_view label, std::string_view cp437Value) {
        // A line without a label says more of the one above it.
        const std::string head = label.empty() ? "" : std::string(label) + ":";
        // The label is padded to 14 columns and a space follows, so values line up from column 16:
        // "node" prints as "node:" and nine more blanks. An empty label leaves the column blank.
        std::printf("%-14s %s\n", head.c_str(), text_(cp437Value).c_str());
    }
    // Kept as code page 437 text; finish() converts it for the terminal, so callers must not
    // convert it first.
    void problem(const std::string& what) { problems_.push_back(what); }
    // Prints the problems; the exit status.
    int finish() {
        if (problems_.empty()) {
            std::printf("problems:      none\n");
            return 0;
        }
        std::printf("problems:\n");
        for (const std::string& p : problems_) std::printf("  - %s\n", text_(p).c_str());
        return 1;
    }

private:
    // A reference, so the TextOut must be declared before the report and live as long.
    const TextOut& text_;
    std::vector<std::string> problems_;
};

// Reads at most count lines. A failure to open or read is swallowed and gives the lines read so
// far, perhaps none; readCaller opens the way to the door's own reader next, and that is where a
// failure is reported.
std::vector<std::string> firstLines(FileSystem& files, const std::string& path, size_t count) {
    std::vector<std::string> lines;
    try {
        auto reader = files.openText(path);
        std::string line;
        while (lines.size() < count && reader->readLine(line)) lines.push_back(line);
    } catch (const RunTimeError&) {
    }
    return lines;
}

// True for one or two digits within low to high, blanks around them ignored: with 0 and 2, " 2 "
// and "02" pass, "3", "-1" and "COM1:" do not. The length limit also keeps std::stoi from
// overflowing.
bool isSmallNumber(const std::string& text, int low, int high) {
    const std::string t = trimBlanks(text);
    if (t.empty() || t.size() > 2) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    const int value = std::stoi(t);
    return value >= low && value <= high;
}

// A drop file of the other common family under this family's name: the
// readers read it line by line all the same and fill the record with
// nonsense, so the shape is looked at here.
void checkShape(Report& report, FileSystem& files, const DropFileFamily& family,
                const std::string& path) {
    const std::vector<std::string> lines = firstLines(files, path, 60);
    if (lines.empty()) return;
    if (family.kind == DropFileKind::Door32Sys) {
        if (upperCase(lines[0]).starts_with("COM") || lines.size() > 20 || !isSmallNumber(lines[0], 0, 2)) {
            report.problem("line 1 is " + quotedLine(lines[0]) + ", not a comm type 0, 1 or 2, and the file has " +
                           std::to_string(lines.size()) +
                           " lines: this looks like a DOOR.SYS, not a DOOR32.SYS (11 lines)");
        }
    } else if (family.kind == DropFileKind::DoorSys) {
        if (lines.size() <= 13 && isSmallNumber(lines[0], 0, 2)) {
            report.problem("line 1 is " + quotedLine(lines[0]) + " and the file has " + std::to_string(lines.size()) +
                           " lines: this looks like a DOOR32.SYS; name it DOOR32.SYS in door.cfg");
        }
    }
}

// The problem of an error log entry: what the door logs, then what follows.
std::string loggedProblem(const ErrorLogEntry& entry, std::string_view what,
                          std::string_view then) {
    std::string text(what);
    text += ": " + doorErrorText(RunTimeError(entry.errorNumber, entry.location));
    if (!entry.note.empty()) text += " (" + entry.note + ")";
    return text + "; " + std::string(then);
}

// The COM port's line, as the link finds it from the environment.
void describePort(Report& report, int comPort, const Environment& env) {
    const PortSetting port = portSettingFor(env, comPort);
    switch (port.kind) {
        case PortSetting::Kind::None:
            report.problem("the drop file names no COM port (1 to 15) for a caller on the line");
            report.line("line", "none");
            return;
        case PortSetting::Kind::Unusable:
            report.line("line", "none (" + port.variable + " is \"" + port.text + "\")");
            report.problem(port.variable + " is \"" + port.text +
                           "\", which names no line: fd:N, tcp:HOST:PORT or a device; the door "
                           "takes the call for lost at once");
            return;
        case PortSetting::Kind::Descriptor:
            report.line("line", "fd: descriptor " + std::to_string(port.descriptor) + " (" + port.variable + ")");
            return;
        case PortSetting::Kind::Tcp:
            report.line("line", "tcp: the door connects to " + port.text.substr(4) + " (" + port.variable + ")");
            return;
        case PortSetting::Kind::Device:
            break;
    }
    report.line("line", "serial: " + port.device +
                            (port.text.empty() ? " (COM" + std::to_string(comPort) + "; set " +
                                                     port.variable + " to change it)"
                                               : " (" + port.variable + ")"));
    if (access(port.device.c_str(), F_OK) != 0) {
        const int error = errno;
        const ErrorLogEntry logged = deviceWithoutCallerEntry({port.device, error, {}, true});
        report.problem(loggedProblem(logged, "the serial device " + port.device + " does not exist",
                                     "set " + port.variable +
                                         " to fd:N, tcp:HOST:PORT or the device, or start the door with /FD"));
    }
}

// The line the door would open for a caller on the line.
void describeLine(Report& report, Door& door, const Environment& env) {
    const CallerRecord& caller = door.caller;
    if (caller.localMode) {
        report.line("line", "none: a local call (the sysop's keyboard and screen)");
        return;
    }
    const LineDescription line = lineDescriptionOf(door);
    if (line.standardIo) {
        report.line("line", "stdio: the caller is on standard input and output");
        if (!door.state.fossilMode && caller.dropFileKind == DropFileKind::Door32Sys) {
            report.line("", "(DOOR32.SYS line 2 is " + std::to_string(caller.commHandle) + ")");
        }
        return;
    }
    if (line.descriptor) {
        report.line("line", "fd: descriptor " + std::to_string(line.descriptor->fd) +
                                " handed over by the BBS (DOOR32.SYS line 2, " +
                                (line.descriptor->telnet ? "telnet" : "serial") + ")");
        return;
    }
    describePort(report, line.port, env);
}

// The platform with a clock that does not pause: the report runs the
// door's readers without their waits.
Platform withClock(Platform& real, Clock& clock) {
    return Platform{.clock = clock,
                    .files = real.files,
                    .env = real.env,
                    .console = real.console,
                    .keyboard = real.keyboard,
                    .speaker = real.speaker,
                    .shell = real.shell,
                    .dosMajorVersion = real.dosMajorVersion,
                    .commandLine = {},
                    .chooseConsoleTerminal = {},
                    .confine = {}};
}

// Runs the family's reader as the door does; false (and the problem
// reported as the door would log it) when it fails or ends the door.
// missing: the drop file was not found, which is the reader's failure.
bool readCaller(Report& report, Door& door, const DropFileFamily& family, bool fd,
                const std::string& missing) {
    door.state.fossilMode = fd;
    door.dropFiles.callerOnStandardIo = fd;
    constexpr std::string_view kEnds = "the door shows its error report and ends";
    if (family.kind == DropFileKind::GtUser) {
        try {
            readGtUserConfiguration(door);
        } catch (...) {
            report.problem(loggedProblem(currentFailureEntry(location::StartDoor),
                                         "lines 5 and 6 of door.cfg (GTUSER.BBS's port and node)",
                                         kEnds));
            return false;
        }
    }
    std::optional<Ending> ended;
    try {
        DropFileRead read = family.reader(door.dropFiles.source(), door.caller);
        door.caller = std::move(read.caller);
        ended = std::move(read.ending);
    } catch (...) {
        const ErrorLogEntry entry = currentFailureEntry(family.location);
        report.problem(loggedProblem(entry,
                                     missing.empty()
                                         ? "the " + std::string(family.name) + " reader fails"
                                         : missing,
                                     kEnds));
        return false;
    }
    if (ended) {
        report.problem("reading the drop file ends the door (" + ended->reason + ")");
        return false;
    }
    return true;
}

// How the door settles the kind of call once the drop file is read.
void describeCaller(Report& report, Door& door, const Environment& env) {
    CallerRecord& caller = door.caller;
    normaliseAfterReading(caller);
    const bool dropFileSaysLocal = caller.localMode;
    settleCallKind(door);
    const std::string tag = ownerTagOf(caller.userName);
    report.line("caller", caller.userName);
    report.line("owner tag", "[" + tag + "]");
    if (tag.empty()) report.problem("the caller's name is empty: every such caller shares one owner tag");
    report.line("node", std::to_string(caller.nodeNumber));
    report.line("time left", std::to_string(caller.minutesLeftAtStart) + " minutes");
    if (caller.minutesLeftAtStart <= 0) {
        report.problem("no time left: the door ends the call at once");
    }
    if (dropFileSaysLocal && !caller.localMode) {
        report.line("local", "no: the drop file says local, but under /FD the caller is on the line");
    } else {
        report.line("local", caller.localMode ? "yes" : "no");
    }
    describeLine(report, door, env);
}

void describeShell(Report& report, const Environment& env) {
    if (shellTurnedOn(env)) {
        report.line("shell", "on (WISHBOARD_SHELL): F5 on the sysop's console starts a shell");
    } else {
        report.line("shell", "off (WISHBOARD_SHELL=on turns it on)");
    }
}

// The drop file found and read as start-up finds and reads it.
void readTheCall(Report& report, Admin& admin, Door& door, const DropFileFamily& family, bool fd) {
    FileSystem& files = door.platform.files;
    const std::string& dropFilePath = door.caller.dropFilePath;
    const std::string mapped = files.mapPath(dropFilePath);
    const auto found = files.findExisting(dropFilePath);
    std::string missing;
    if (found) {
        report.line("file found", std::filesystem::absolute(*found).lexically_normal().string());
        if (std::filesystem::path(*found).lexically_normal() !=
            std::filesystem::path(mapped).lexically_normal()) {
            report.line("", "(not spelled as door.cfg spells it; the door finds it in any letter case)");
        }
        checkShape(report, files, family, *found);
    } else {
        report.line("file found", "none");
        missing = "the drop file " + mapped + " does not exist (looked for in any letter case" +
                  std::string(mapped.starts_with("/") ? "" : ", from " + admin.doorDir()) + ")";
    }
    // A missing file is the reader's own failure, as the door logs it.
    if (readCaller(report, door, family, fd, missing)) describeCaller(report, door, door.platform.env);
}

// The request book's lines after the door core's, read as a visit reads them.
void checkBookLines(Report& report, Door& door) {
    if (const auto failure = bookSettingsFailure(door)) {
        report.problem(loggedProblem(*failure, "the request book's lines of door.cfg",
                                     "every call ends in the application error screen"));
    }
}

}  // namespace

int runCaller(Admin& admin, const std::string& configPath, bool fd) {
    TextOut text;
    Report report(text);
    Platform& real = admin.platform();
    NoPauseClock clock(real.clock);
    Platform platform = withClock(real, clock);

    // A name the sysop gives here is the door's, as the BBS names it in the
    // door's directory.
    const std::filesystem::path named(configPath);
    const std::string config = configPath.empty() ? admin.configPath()
                               : named.is_absolute()
                                   ? configPath
                                   : (std::filesystem::path(admin.doorDir()) / named).string();
    if (config.empty()) {
        throw AdminFailure("no door.cfg in " + admin.doorDir() + ": name it with -c FILE or as caller FILE");
    }
    Door door(platform, admin.link());
    door.state.configPath = config;
    report.line("door.cfg", config);
    describeShell(report, platform.env);
    const std::string commandLine = config + (fd ? " /FD" : "");
    if (const auto charset = unknownCharsetEntry(platform.env, commandLine)) {
        report.problem(loggedProblem(*charset, "WISHBOARD_CHARSET", "the call goes on"));
    }
    try {
        readDoorConfiguration(door);
    } catch (...) {
        report.problem(loggedProblem(currentFailureEntry(location::ConfigFile),
                                     "cannot read the first four lines of " + config,
                                     "the door shows its error report and ends"));
        return report.finish();
    }
    CallerRecord& caller = door.caller;
    report.line("drop file", caller.dropFilePath.empty() ? "(line 1 is empty)" : caller.dropFilePath);
    const DropFileFamily* family = dropFileFamilyFor(caller.dropFilePath);
    if (family == nullptr) {
        report.problem("line 1 of door.cfg names no drop file the door reads: it must end in "
                       "DOOR32.SYS, DOOR.SYS, PCBOARD.SYS, USERS.SYS, CALLINFO.BBS, USERINFO.DAT, "
                       "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS");
    } else {
        report.line("family", std::string(family->name) +
                                  (family->kind == DropFileKind::DorInfo ? "x.DEF" : ""));
        readTheCall(report, admin, door, *family, fd);
    }
    checkBookLines(report, door);
    return report.finish();
}

}  // namespace wb::admin

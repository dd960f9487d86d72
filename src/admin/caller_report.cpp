// `caller`: what the door would read for this node, step by step as its
// start-up reads it, with each problem met on the way.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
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
    void sleepMs(int64_t) override {}
    bool waitForInput(int64_t, std::span<InputSource* const>) override { return false; }

private:
    Clock& real_;
};

class Report {
public:
    explicit Report(const TextOut& text) : text_(text) {}
    void line(std::string_view label, std::string_view cp437Value) {
        // A line without a label says more of the one above it.
        const std::string head = label.empty() ? "" : std::string(label) + ":";
        std::printf("%-14s %s\n", head.c_str(), text_(cp437Value).c_str());
    }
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
    const TextOut& text_;
    std::vector<std::string> problems_;
};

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

// The line the door would open for a caller on the line.
void describeLine(Report& report, Door& door, const Environment& env) {
    const CallerRecord& caller = door.caller;
    if (caller.localMode) {
        report.line("line", "none: a local call (the sysop's keyboard and screen)");
        return;
    }
    if (lineOnStandardIo(door)) {
        report.line("line", "stdio: the caller is on standard input and output");
        if (door.state.fossilMode != 1 && caller.dropFileKind == DropFileKind::Door32Sys) {
            report.line("", "(DOOR32.SYS line 2 is " + std::to_string(caller.commHandle) + ")");
        }
        return;
    }
    if (caller.dropFileKind == DropFileKind::Door32Sys) {
        std::string kind = caller.commType == kCommTelnet ? "telnet" : "serial";
        report.line("line", "fd: descriptor " + std::to_string(caller.commHandle) +
                                " handed over by the BBS (DOOR32.SYS line 2, " + kind + ")");
        return;
    }
    if (caller.comPort < 1) {
        report.problem("the drop file names no COM port (1 to 15) for a caller on the line");
        report.line("line", "none");
        return;
    }
    const std::string variable = "WISHBOARD_COM" + std::to_string(caller.comPort);
    const std::string setting = env.get(variable).value_or("");
    if (setting.starts_with("fd:")) {
        report.line("line", "fd: descriptor " + setting.substr(3) + " (" + variable + ")");
    } else if (setting.starts_with("tcp:")) {
        report.line("line", "tcp: the door connects to " + setting.substr(4) + " (" + variable + ")");
    } else {
        const std::string device =
            setting.empty() ? "/dev/ttyS" + std::to_string(caller.comPort - 1) : setting;
        report.line("line", "serial: " + device +
                                (setting.empty() ? " (COM" + std::to_string(caller.comPort) +
                                                       "; set " + variable + " to change it)"
                                                 : " (" + variable + ")"));
        if (access(device.c_str(), F_OK) != 0) {
            report.problem("the serial device " + device + " does not exist: set " + variable +
                           " to fd:N, tcp:HOST:PORT or the device, or start the door with /FD");
        }
    }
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

// The drop file as the door finds it, in any letter case; none (and the
// problem reported) when it does not exist.
std::optional<std::string> findDropFile(Report& report, Admin& admin, FileSystem& files,
                                        const std::string& dropFilePath) {
    const std::string mapped = files.mapPath(dropFilePath);
    const auto found = files.findExisting(dropFilePath);
    if (!found) {
        report.line("file found", "none");
        report.problem("the drop file " + mapped + " does not exist (looked for in any letter case" +
                       std::string(mapped.starts_with("/") ? "" : ", from " + admin.doorDir()) + ")");
        return std::nullopt;
    }
    report.line("file found", std::filesystem::absolute(*found).lexically_normal().string());
    if (std::filesystem::path(*found).lexically_normal() != std::filesystem::path(mapped).lexically_normal()) {
        report.line("", "(not spelled as door.cfg spells it; the door finds it in any letter case)");
    }
    return std::string(*found);
}

// Runs the family's reader as the door does; false (and the problem
// reported) when it fails or ends the door.
bool readCaller(Report& report, Door& door, const DropFileFamily& family, bool fd) {
    door.state.fossilMode = fd ? 1 : 0;
    door.dropFiles.callerOnStandardIo = fd;
    std::optional<Ending> ended;
    try {
        if (family.kind == DropFileKind::GtUser) readGtUserConfiguration(door);
        ended = family.reader(door.dropFiles);
    } catch (const RunTimeError& e) {
        report.problem("the " + std::string(family.name) + " reader fails: " + failureText(e) +
                       "; the door shows its error report and ends");
        return false;
    }
    if (ended) {
        report.problem("reading the drop file ends the door (" + ended->reason + ")");
        return false;
    }
    normaliseAfterReading(door.caller);
    return true;
}

void describeCaller(Report& report, Door& door, const Environment& env) {
    const CallerRecord& caller = door.caller;
    const std::string tag = ownerTagOf(caller.userName);
    report.line("caller", caller.userName);
    report.line("owner tag", "[" + tag + "]");
    if (tag.empty()) report.problem("the caller's name is empty: every such caller shares one owner tag");
    report.line("node", std::to_string(caller.nodeNumber));
    report.line("time left", std::to_string(caller.minutesLeftAtStart) + " minutes");
    if (caller.minutesLeftAtStart <= 0) {
        report.problem("no time left: the door ends the call at once");
    }
    report.line("local", caller.localMode ? "yes" : "no");
    describeLine(report, door, env);
}

}  // namespace

int runCaller(Admin& admin, const std::string& configPath, bool fd) {
    TextOut text;
    Report report(text);
    Platform& real = admin.platform();
    NoPauseClock clock(real.clock);
    Platform platform = withClock(real, clock);

    std::string config = configPath.empty() ? admin.configPath() : admin.fromStartDir(configPath);
    if (config.empty()) {
        throw AdminFailure("no door.cfg in " + admin.doorDir() + ": name it with -c FILE or as caller FILE");
    }
    Door door(platform, admin.link());
    door.state.configPath = config;
    report.line("door.cfg", config);
    try {
        readDoorConfiguration(door);
    } catch (const RunTimeError& e) {
        report.problem("cannot read the first four lines of " + config + ": " + failureText(e));
        return report.finish();
    }
    CallerRecord& caller = door.caller;
    report.line("drop file", caller.dropFilePath.empty() ? "(line 1 is empty)" : caller.dropFilePath);
    const DropFileFamily* family = dropFileFamilyFor(caller.dropFilePath);
    if (family == nullptr) {
        report.problem("line 1 of door.cfg names no drop file the door reads: it must end in "
                       "DOOR32.SYS, DOOR.SYS, PCBOARD.SYS, USERS.SYS, CALLINFO.BBS, USERINFO.DAT, "
                       "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS");
        return report.finish();
    }
    report.line("family", std::string(family->name) +
                              (family->kind == DropFileKind::DorInfo ? "x.DEF" : ""));

    const std::optional<std::string> found =
        findDropFile(report, admin, platform.files, caller.dropFilePath);
    if (!found) return report.finish();
    checkShape(report, platform.files, *family, *found);
    if (!readCaller(report, door, *family, fd)) return report.finish();
    describeCaller(report, door, platform.env);
    return report.finish();
}

}  // namespace wb::admin

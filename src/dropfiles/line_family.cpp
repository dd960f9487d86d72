/*
 * Drives the drop-file tables in both directions. A read keeps the file's lines in
 * files.kept.lines and runs each line's read rule on them; a later write walks the same table and
 * takes each line from its write rule or, without one, from the kept lines. A write therefore
 * relies on an earlier read of the same family. File failures that carry no location get the
 * family's read or write location.
 */
#include <string>
#include <vector>

#include "dropfiles/line_family_internal.h"

namespace wb::lines {

namespace {

// A DOS text file may end with Ctrl-Z; nothing from it on is a line.
constexpr char kDosEndOfFile = '\x1a';

// The file system reports its failures without a location; give them the
// step's own.
[[noreturn]] void rethrowAt(const RunTimeError& error, int location) {
    throw RunTimeError(error.number, error.line != 0 ? error.line : location);
}

}  // namespace

std::string numberText(int64_t value) { return std::to_string(value); }

std::string numberWithBlank(int64_t value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string clockHhmm(Platform& platform) { return platform.clock.timeText().substr(0, 5); }

void setLogonTime(CallerRecord& caller, std::string_view hhmm) {
    caller.logonTime = std::string(hhmm);
    caller.logonMinute = logonMinuteOf(hhmm);
}

void applyPortRule(ReadContext& ctx, const std::string& portText) {
    // This also keeps substr(3) in range: a bare "COM" leaves an empty text, which converts to 0,
    // while "COM2:" gives 2.
    if (portText.size() < 3) throw RunTimeError(5, ctx.location);
    CallerRecord& c = ctx.caller;
    c.comPort = toInt16(std::string_view(portText).substr(3), ctx.location);
    if (c.comPort < 1 || c.comPort > 15) {
        c.comPort = 0;
        // A BBS that hands the caller over on standard input and output
        // writes COM0: or the like for a caller who came in by telnet; such
        // a caller is on the line all the same.
        if (!ctx.files.callerOnStandardIo) {
            // DOOR.SYS and DORINFOx.DEF have their speed line after the port line and skip it when
            // localMode is set, so "LOCAL" survives.
            c.localMode = true;
            c.connectSpeed = "LOCAL";
            return;
        }
    }
    c.localMode = false;
}

void readMinutesLeft(ReadContext& ctx, const std::string& line) {
    // Only the starting figure is set here; the write rule uses minutesLeft, which accountTime
    // keeps current.
    ctx.caller.minutesLeftAtStart = toInt16(line, ctx.location);
}

std::string writeMinutesLeft(const CallerRecord& caller, const std::string&) {
    return numberText(caller.minutesLeft);
}

std::vector<std::string> readFamilyLines(DropFiles& files, const LineFamily& family) {
    CallerRecord& caller = files.caller;
    caller.dropFileKind = family.kind;
    FileSystem& fs = files.platform.files;
    if (!fs.fileCanOpen(caller.dropFilePath)) dropFileMissing(files, family.readLocation);

    // Full size from the start, so the rules can index every line even when the file is short.
    std::vector<std::string> lines(family.lines.size());
    caller.dropFileLines = 0;
    try {
        auto reader = fs.openText(caller.dropFilePath);
        std::string line;
        for (std::string& slot : lines) {
            if (!reader->readLine(line)) break;
            size_t eof = line.find(kDosEndOfFile);
            bool last = eof != std::string::npos;
            if (last) line.erase(eof);
            // A lone Ctrl-Z is not counted, but text before one is: "Y" and Ctrl-Z still make a
            // last line.
            if (last && line.empty()) break;
            ++caller.dropFileLines;
            slot = family.trimmed ? trimBlanks(line) : line;
            if (last) break;
        }
    } catch (const RunTimeError& error) {
        rethrowAt(error, family.readLocation);
    }
    return lines;
}

void applyReadRules(DropFiles& files, const LineFamily& family,
                    const std::vector<std::string>& lines) {
    std::vector<std::string>& asRead = files.kept.lines;
    asRead = lines;
    ReadContext ctx{files, files.caller, family.readLocation};
    for (size_t i = 0; i < family.lines.size(); ++i) {
        ctx.asRead = &asRead[i];
        // The line argument and ctx.asRead are the same string, so a rule must finish with the
        // text before it overwrites it.
        if (family.lines[i].read) family.lines[i].read(ctx, asRead[i]);
    }
}

void readFamily(DropFiles& files, const LineFamily& family) {
    applyReadRules(files, family, readFamilyLines(files, family));
}

void writeFamily(DropFiles& files, const LineFamily& family) {
    const CallerRecord& caller = files.caller;
    const std::vector<std::string>& asRead = files.kept.lines;
    const std::string none;
    try {
        auto writer = files.platform.files.openReplace(caller.dropFilePath);
        for (size_t i = 0; i < family.lines.size(); ++i) {
            const LineRule& rule = family.lines[i];
            // Stopping, not skipping, matters because a line's meaning is its position.
            if (rule.writeGate && !rule.writeGate(caller, asRead)) break;
            const std::string& line = i < asRead.size() ? asRead[i] : none;
            writer->writeLine(rule.write ? rule.write(caller, line) : line);
        }
        writer->commit();
    } catch (const RunTimeError& error) {
        rethrowAt(error, family.writeLocation);
    }
}

}  // namespace wb::lines

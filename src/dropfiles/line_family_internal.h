// The line-oriented drop files described as tables: for each line of a
// family the rule that reads it into the caller record and the rule that
// writes it back stand side by side, and one generic reader and writer work
// over the table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dropfiles/dropfiles.h"

namespace wb::lines {

// What a line's read rule works on.
struct ReadContext {
    DropFiles& files;
    CallerRecord& caller;
    int location;  // for failures while the family is read
    // The line as it is kept to be written back; a rule may put it in the
    // form it goes back in.
    std::string* asRead = nullptr;
};

using ReadRule = void (*)(ReadContext& ctx, const std::string& line);
using WriteRule = std::string (*)(const CallerRecord& caller, const std::string& asRead);
// When it says no, this line and every line after it are left out.
using WriteGate = bool (*)(const CallerRecord& caller, std::span<const std::string> asRead);

// A line's rules. Without a read rule the door takes nothing from the line;
// without a write rule the line goes back as it was read.
struct LineRule {
    ReadRule read = nullptr;
    WriteRule write = nullptr;
    WriteGate writeGate = nullptr;
};

struct LineFamily {
    DropFileKind kind;
    int readLocation;
    int writeLocation;  // a failed write reaches the fatal report with this
    std::span<const LineRule> lines;
    bool trimmed = true;  // TRIBBS.SYS keeps its lines as they are
};

// Sets dropFileKind, takes the missing-file path when the file cannot be
// opened, and reads up to the family's number of lines; lines past the end
// of the file are empty.
std::vector<std::string> readFamilyLines(DropFiles& files, const LineFamily& family);
// Keeps the lines as read and runs every line's read rule in line order.
void applyReadRules(DropFiles& files, const LineFamily& family,
                    const std::vector<std::string>& lines);
// Both of the above.
void readFamily(DropFiles& files, const LineFamily& family);
// Writes the family's lines, the door's from the record and the others as
// read, beside the drop file and puts them in place in one step, so a
// failed write leaves the old file whole.
void writeFamily(DropFiles& files, const LineFamily& family);

// DOOR.SYS read into the record without the checks of its own family, for
// the DOOR.SYS beside a USERINFO.DAT.
void readDoorSysLines(DropFiles& files);

// Shared helpers for the rules.
std::string numberText(int64_t value);
// A blank before a value that is not negative, the minus sign otherwise.
std::string numberWithBlank(int64_t value);
inline std::string yesNo(bool yes) { return yes ? "Y" : "N"; }
// The current clock time as hh:mm.
std::string clockHhmm(Platform& platform);
// logonTime from hh:mm text, and logonMinute from it.
void setLogonTime(CallerRecord& caller, std::string_view hhmm);
// The port rule: the numeric value of the port text after its first three
// characters; outside 1..15 it is 0 and the call is local (localMode 1,
// connectSpeed "LOCAL"), unless the caller is on standard input and output.
// RunTimeError 5 for a port text shorter than three characters.
void applyPortRule(ReadContext& ctx, const std::string& portText);

// Rule builders for the common cases: a text field as held, a number of
// the field's width.
template <std::string CallerRecord::*Field>
void readText(ReadContext& ctx, const std::string& line) {
    ctx.caller.*Field = line;
}
template <std::string CallerRecord::*Field>
std::string writeText(const CallerRecord& caller, const std::string&) {
    return caller.*Field;
}
template <int16_t CallerRecord::*Field>
void readInt16(ReadContext& ctx, const std::string& line) {
    ctx.caller.*Field = toInt16(line, ctx.location);
}
template <int32_t CallerRecord::*Field>
void readInt32(ReadContext& ctx, const std::string& line) {
    ctx.caller.*Field = toInt32(line, ctx.location);
}
template <auto Field>
std::string writeNumber(const CallerRecord& caller, const std::string&) {
    return numberText(caller.*Field);
}
// A number the door does not use, checked against its width and kept in
// the form it is written back in.
template <typename Width>
void keepNumber(ReadContext& ctx, const std::string& line) {
    if constexpr (sizeof(Width) == 2) {
        *ctx.asRead = numberText(toInt16(line, ctx.location));
    } else {
        *ctx.asRead = numberText(toInt32(line, ctx.location));
    }
}

// A line the door does not use: it goes back as read.
constexpr LineRule kept() { return {}; }
constexpr LineRule keptNumber16() { return {&keepNumber<int16_t>}; }
constexpr LineRule keptNumber32() { return {&keepNumber<int32_t>}; }

template <std::string CallerRecord::*Field>
constexpr LineRule text() {
    return {&readText<Field>, &writeText<Field>};
}
template <int16_t CallerRecord::*Field>
constexpr LineRule number16() {
    return {&readInt16<Field>, &writeNumber<Field>};
}
template <int32_t CallerRecord::*Field>
constexpr LineRule number32() {
    return {&readInt32<Field>, &writeNumber<Field>};
}

// The minutes-left line: read as the time at start, written as the time
// left now.
void readMinutesLeft(ReadContext& ctx, const std::string& line);
std::string writeMinutesLeft(const CallerRecord& caller, const std::string& asRead);

}  // namespace wb::lines

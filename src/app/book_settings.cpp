// The request book's 19 lines of the door configuration file.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "app/request_book_internal.h"
#include "dropfiles/dropfiles.h"

namespace wb::book {

namespace {

constexpr int kApplicationLines = 19;
constexpr int kDoorCoreLines = 4;
constexpr std::string_view kGtuserName = "GTUSER.BBS";

// The configuration path as the command line names it: its first word.
std::string configPathOf(const Door& door) {
    if (!door.state.configPath.empty()) return door.state.configPath;
    std::string line = trimBlanks(door.platform.commandLine);
    return trimBlanks(line.substr(0, line.find(' ')));
}

// The failure of one step on the configuration file, for the error log.
[[noreturn]] void configFailure(const std::string& step, int number, int systemError = 0) {
    throw RunTimeError(number, location::BookSettings, systemError, step);
}

// A refused operation inside a step on the configuration file fails as
// that step; a failure that names its step already passes as it is.
[[noreturn]] void stepFailed(const RunTimeError& e, const std::string& step) {
    if (!e.doing.empty()) throw;
    configFailure(step, e.number, e.systemError);
}

// One of the request book's lines (number 1 to 19), or the failure of a
// file that ends before it.
std::string readConfigLine(TextReader& reader, const std::string& path, int number) {
    std::string line;
    if (!reader.readLine(line)) {
        configFailure("reading " + path + ": the file ends before the request book's line " +
                          std::to_string(number),
                      62);
    }
    return line;
}

// A single-precision setting: a number beyond that range cannot be held
// and makes the configuration unreadable, as an oversized colour does.
float singleOf(const std::string& line, const std::string& path, int number) {
    double value = leadingNumber(line);
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
        configFailure("reading " + path + ": the request book's line " + std::to_string(number) +
                          " holds a number too large",
                      6);
    }
    return static_cast<float>(value);
}

// Opens the configuration file for a local test call from the command line,
// which leaves none open, and reads past the door core's own lines.
std::unique_ptr<TextReader> openForBook(Door& door, const std::string& path) {
    if (path.empty()) configFailure("opening the configuration file: none is named", 64);
    std::unique_ptr<TextReader> reader;
    std::string dropFileLine;
    try {
        reader = door.platform.files.openText(path);
        for (int i = 0; i < kDoorCoreLines; ++i) {
            std::string line;
            if (!reader->readLine(line)) {
                configFailure("reading " + path + ": the file ends before its line " +
                                  std::to_string(i + 1),
                              62);
            }
            if (i == 0) dropFileLine = line;
        }
    } catch (const RunTimeError& e) {
        stepFailed(e, "opening " + path);
    }
    // A GTUSER.BBS set-up gives the door core two more lines (port and
    // node), which a remote call would have read.
    if (upperCase(trimBlanks(dropFileLine)).ends_with(kGtuserName)) {
        std::string skipped;
        if (reader->readLine(skipped)) reader->readLine(skipped);
    }
    return reader;
}

}  // namespace

namespace {

// The lines of the open configuration file (or of the file itself) into s.
void readSettingLines(Door& door, BookSettings& s) {
    const std::string path = configPathOf(door);
    std::unique_ptr<TextReader> reader = std::move(door.state.configHandle);
    // A local test call from the command line leaves no configuration file
    // open; the book reads its lines from the file itself, after the door
    // core's own lines.
    if (!reader) reader = openForBook(door, path);
    std::array<std::string, kApplicationLines> lines;
    try {
        for (size_t i = 0; i < lines.size(); ++i)
            lines[i] = readConfigLine(*reader, path, static_cast<int>(i) + 1);
    } catch (const RunTimeError& e) {
        stepFailed(e, "reading " + path);
    }
    reader.reset();

    for (int i = 0; i < kColorCount; ++i) {
        const auto at = static_cast<size_t>(i);
        const std::string colour = "colour " + std::to_string(i + 1);
        try {
            s.colorSettings[at] = toInt16(lines[at], location::BookSettings);
        } catch (const RunTimeError& e) {
            configFailure("reading " + path + ": " + colour + " holds a number too large",
                          e.number);
        }
        const int value = s.colorSettings[at];
        // No screen shows a colour below 0; above 15 the local screen blinks.
        if (value < 0) {
            configFailure("reading " + path + ": " + colour + " is " + std::to_string(value) +
                              ", not a colour from 0 to 15",
                          5);
        }
    }
    s.creditWarningOn = singleOf(lines[14], path, 15);
    s.maxRequestsPerCaller = singleOf(lines[15], path, 16);
    for (size_t i = 0; i < 3; ++i) s.creditWarningTexts[i] = lines[16 + i];

    for (size_t i = 0; i < kColorCount; ++i) {
        if (s.colorSettings[i] == 0) s.colorSettings[i] = kDefaultColors[i];
    }
    if (s.maxRequestsPerCaller == 0) s.maxRequestsPerCaller = 3;
    if (s.creditWarningOn != 0 && s.creditWarningOn != 1) s.creditWarningOn = 0;
}

}  // namespace

void readBookSettings(RequestBook& book) { readSettingLines(book.door, book.settings); }

std::string failureNote(const RunTimeError& failure) {
    std::string note = failure.doing;
    if (failure.systemError != 0) {
        if (!note.empty()) note += ": ";
        note += systemErrorText(failure.systemError);
    }
    return note;
}

}  // namespace wb::book

namespace wb {

std::optional<ErrorLogEntry> bookSettingsFailure(Door& door) {
    book::BookSettings settings;
    try {
        book::readSettingLines(door, settings);
    } catch (const RunTimeError& failure) {
        return ErrorLogEntry{failure.number, failure.line, book::failureNote(failure)};
    }
    return std::nullopt;
}

}  // namespace wb::book

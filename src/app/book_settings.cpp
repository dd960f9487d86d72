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
constexpr int kLocationSettings = 1;
constexpr std::string_view kGtuserName = "GTUSER.BBS";

// The configuration path as the command line names it: its first word.
std::string configPathOf(const Door& door) {
    if (!door.state.configPath.empty()) return door.state.configPath;
    std::string line = trimBlanks(door.platform.commandLine);
    return trimBlanks(line.substr(0, line.find(' ')));
}

std::string readConfigLine(TextReader& reader) {
    std::string line;
    if (!reader.readLine(line)) throw RequestBookFailure("configuration file has too few lines");
    return line;
}

// A single-precision setting: a number beyond that range cannot be held
// and makes the configuration unreadable, as an oversized colour does.
float singleOf(const std::string& line) {
    double value = leadingNumber(line);
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
        throw RequestBookFailure("configuration number out of range");
    }
    return static_cast<float>(value);
}

}  // namespace

void readBookSettings(RequestBook& book) {
    Door& door = book.door;
    BookSettings& s = book.settings;
    std::unique_ptr<TextReader> reader = std::move(door.state.configHandle);
    try {
        if (!reader) {
            // A local test call from the command line leaves no configuration
            // file open; the book reads its lines from the file itself, after
            // the door core's own lines.
            std::string path = configPathOf(door);
            if (path.empty()) throw RequestBookFailure("no configuration file named");
            reader = door.platform.files.openText(path);
            std::string dropFileLine = readConfigLine(*reader);
            for (int i = 1; i < kDoorCoreLines; ++i) readConfigLine(*reader);
            // A GTUSER.BBS set-up gives the door core two more lines (port
            // and node), which a remote call would have read.
            std::string dropFilePath = upperCase(trimBlanks(dropFileLine));
            if (dropFilePath.ends_with(kGtuserName)) {
                std::string skipped;
                if (reader->readLine(skipped)) reader->readLine(skipped);
            }
        }
        std::array<std::string, kApplicationLines> lines;
        for (auto& line : lines) line = readConfigLine(*reader);
        reader.reset();

        for (int i = 0; i < kColorCount; ++i) {
            s.colorSettings[static_cast<size_t>(i)] =
                toInt16(lines[static_cast<size_t>(i)], kLocationSettings);
        }
        s.creditWarningOn = singleOf(lines[14]);
        s.maxRequestsPerCaller = singleOf(lines[15]);
        for (size_t i = 0; i < 3; ++i) s.creditWarningTexts[i] = lines[16 + i];
    } catch (const RunTimeError& e) {
        throw RequestBookFailure("configuration unreadable (error " + std::to_string(e.number) +
                                 ")");
    }

    for (size_t i = 0; i < kColorCount; ++i) {
        if (s.colorSettings[i] == 0) s.colorSettings[i] = kDefaultColors[i];
    }
    if (s.maxRequestsPerCaller == 0) s.maxRequestsPerCaller = 3;
    if (s.creditWarningOn != 0 && s.creditWarningOn != 1) s.creditWarningOn = 0;
}

}  // namespace wb::book

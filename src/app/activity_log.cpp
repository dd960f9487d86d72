// The activity log: one line for each change of the request list, by the
// door's callers and by the sysop's program alike, in the file the sysop
// names. Off until a file is named.
#include <exception>
#include <string>

#include "app/app.h"

namespace wb {

namespace {

// Location number of the log's write in PORVAN.ERR.
constexpr int kActivityLogLocation = 580;

}  // namespace

std::string activityLogPath(const Environment& env) {
    return trimBlanks(env.get(kActivityLogVariable).value_or(""));
}

std::string activityLine(Clock& clock, const ActivityChange& change) {
    std::string line = clock.dateText() + " " + clock.timeText() + " " + change.where + " " +
                       change.who + " " + change.change;
    if (!change.text.empty()) line += ": " + change.text;
    return line;
}

bool logActivity(Screen& screen, std::string_view logPath, const ActivityChange& change) {
    if (logPath.empty()) return true;
    FileSystem& files = screen.platform.files;
    try {
        std::unique_ptr<TextWriter> log = files.openAppend(files.pathForCreate(logPath));
        log->writeLine(activityLine(screen.platform.clock, change));
        log->commit();
        return true;
    } catch (const RunTimeError& e) {
        // The change itself is made; the sysop learns of the lost line from
        // the error log, and a log that cannot be written either changes
        // nothing more.
        try {
            appendErrorLog(screen, e.number, kActivityLogLocation,
                           "writing " + std::string(logPath));
        } catch (const std::exception&) {
        }
    }
    return false;
}

}  // namespace wb

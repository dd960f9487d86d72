// The activity log's writer for the door: a line that cannot be written
// leaves a line in the error log instead.
#include <exception>
#include <string>

#include "app/app.h"

namespace wb {

namespace {

// Location number of the log's write in PORVAN.ERR.
constexpr int kActivityLogLocation = 580;

}  // namespace

bool logActivity(Screen& screen, std::string_view logPath, const ActivityChange& change) {
    if (logPath.empty()) return true;
    FileSystem& files = screen.platform.files;
    try {
        appendActivity(files, screen.platform.clock, logPath, change);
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

// The activity log's line: one for each change of the request list, by the
// door's callers and by the sysop's program alike, in the file the sysop
// names. Off until a file is named.
#include <string>

#include "requestfile/requestfile.h"
#include "requestfile/rewrite_internal.h"

namespace wb {

std::string activityLogPath(const Environment& env) {
    return std::string(rewrite::blanksTrimmed(env.get(kActivityLogVariable).value_or("")));
}

std::string activityLine(Clock& clock, const ActivityChange& change) {
    std::string line = clock.dateText() + " " + clock.timeText() + " " + change.where + " " +
                       change.who + " " + change.change;
    if (!change.text.empty()) line += ": " + change.text;
    return line;
}

void appendActivity(FileSystem& files, Clock& clock, std::string_view logPath,
                    const ActivityChange& change) {
    std::unique_ptr<TextWriter> log = files.openAppend(files.pathForCreate(logPath));
    log->writeLine(activityLine(clock, change));
    log->commit();
}

}  // namespace wb

// PCBOARD.DAT, the BBS's own configuration: where the user file is, and
// whether the sysop's flag is to be set.
#include <algorithm>
#include <string>

#include "dropfiles/dropfiles.h"
#include "dropfiles/pcboard_internal.h"

namespace wb::pcb {

std::string besideUsersSys(std::string_view usersSysPath, std::string_view name) {
    usersSysPath.remove_suffix(std::min<size_t>(9, usersSysPath.size()));
    return std::string(usersSysPath) + std::string(name);
}

namespace {

std::string pcbDatPath(const DropFiles& files) {
    std::optional<std::string> fromEnvironment = files.platform.env.get("PCBDAT");
    if (fromEnvironment && !fromEnvironment->empty()) {
        return *fromEnvironment;
    }
    const CallerRecord& caller = files.caller;
    if (caller.dropFileKind == DropFileKind::UsersSys) {
        return besideUsersSys(caller.dropFilePath, "PCBOARD.DAT");
    }
    // PCBOARD.SYS and PCBOARD.DAT lie side by side.
    std::string path = trimBlanks(caller.dropFilePath);
    path.resize(path.size() - std::min<size_t>(3, path.size()));
    return path + "DAT";
}

}  // namespace

void readPcbDat(DropFiles& files) {
    std::string path = pcbDatPath(files);
    atLocation(location::PcboardDatRead, [&] {
        auto reader = files.platform.files.openText(path);
        std::string line, usersFile, sysopLine;
        for (int number = 1; number <= kPcbDatLines; ++number) {
            if (!reader->readLine(line)) {
                throw RunTimeError(62);  // Input past end: too few lines
            }
            if (number == 29) {
                usersFile = line;
            } else if (number == 78) {
                sysopLine = line;
            }
        }
        files.caller.usersFilePath = usersFile;
        if (files.caller.pcbSysopFlag.empty() && leadingNumber(sysopLine) == -1.0) {
            files.caller.pcbSysopFlag = "X";
        }
    });
}

}  // namespace wb::pcb

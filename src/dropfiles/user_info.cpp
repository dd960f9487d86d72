// USERINFO.DAT: 19 lines that come on top of the DOOR.SYS in the same
// directory; only USERINFO.DAT is written back.
#include <string>

#include "dropfiles/line_family_internal.h"

namespace wb {

namespace {

using namespace lines;
using C = CallerRecord;

constexpr int kReadLocation = location::UserInfoRead;
constexpr int kWriteLocation = location::UserInfoWrite;

constexpr LineRule kUserInfoLines[] = {
    text<&C::userName>(),      // 1
    text<&C::connectSpeed>(),  // 2
    kept(),                    // 3
    kept(),                    // 4 ANSI detected
    {[](ReadContext& ctx, const std::string& line) { ctx.caller.errorCorrected = line == "Y"; },
     [](const C& c, const std::string&) { return yesNo(c.errorCorrected); }},  // 5
    // 6 logon time first, hh:mm in its first five characters
    {[](ReadContext& ctx, const std::string& line) {
        setLogonTime(ctx.caller, trimBlanks(std::string_view(line).substr(0, 5)));
    }},
    kept(),                                 // 7
    {&readMinutesLeft, &writeMinutesLeft},  // 8
    kept(),                                 // 9
    keptNumber16(),                         // 10
    keptNumber16(),                         // 11
    kept(),                                 // 12
    keptNumber16(),                         // 13
    kept(),                                 // 14
    text<&C::alias>(),                      // 15
    kept(),                                 // 16
    keptNumber32(),                         // 17
    keptNumber32(),                         // 18
    {&readText<&C::lastDirScanDate>,
     [](const C& c, const std::string&) { return trimBlanks(c.lastDirScanDate); }},  // 19
};

constexpr LineFamily kUserInfo{DropFileKind::UserInfo, kReadLocation, kWriteLocation,
                               kUserInfoLines};

// The DOOR.SYS beside a USERINFO.DAT path: the same path with its last 12
// characters replaced.
std::string doorSysBeside(const std::string& userInfoPath) {
    size_t keep = userInfoPath.size() >= 12 ? userInfoPath.size() - 12 : 0;
    return userInfoPath.substr(0, keep) + "DOOR.SYS";
}

}  // namespace

CallerRecord readUserInfo(const DropFileSource& from, CallerRecord caller) {
    DropFiles files{from.platform, caller, from.kept, from.callerOnStandardIo};
    const std::string userInfoPath = caller.dropFilePath;
    caller.dropFilePath = doorSysBeside(userInfoPath);
    readDoorSysLines(files);
    caller.dropFilePath = userInfoPath;
    readFamily(files, kUserInfo);
    return caller;
}

void writeUserInfo(DropFiles& files) { writeFamily(files, kUserInfo); }

}  // namespace wb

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
    text<&C::userName>(),          // 1
    text<&C::connectSpeed>(),      // 2
    text<&C::callInfo27>(),        // 3
    text<&C::ansiDetectedText>(),  // 4
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.errorCorrected = line == "Y" ? 1 : 0;
     },
     [](const C& c) { return yesNo(c.errorCorrected == 1); }},  // 5
    // 6 logon time first, hh:mm in its first five characters
    {[](ReadContext& ctx, const std::string& line) {
         ctx.caller.callInfo11 = line;
         setLogonTime(ctx.caller, trimBlanks(std::string_view(line).substr(0, 5)));
     },
     &writeText<&C::callInfo11>},
    text<&C::callInfo10>(),                 // 7
    {&readMinutesLeft, &writeMinutesLeft},  // 8
    text<&C::userInfo9>(),                  // 9
    number16<&C::userInfo10>(),             // 10
    number16<&C::userInfo11>(),             // 11
    text<&C::userInfo12>(),                 // 12
    number16<&C::userInfo13>(),             // 13
    text<&C::callInfo36>(),                 // 14
    text<&C::alias>(),                      // 15
    text<&C::userInfo16>(),                 // 16
    number32<&C::userInfo17>(),             // 17
    number32<&C::userInfo18>(),             // 18
    {&readText<&C::lastDirScanDate>,
     [](const C& c) { return trimBlanks(c.lastDirScanDate); }},  // 19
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

void readUserInfo(DropFiles& files) {
    CallerRecord& caller = files.caller;
    std::string userInfoPath = caller.dropFilePath;
    caller.dropFilePath = doorSysBeside(userInfoPath);
    try {
        readDoorSysLines(files);
    } catch (...) {
        caller.dropFilePath = userInfoPath;
        throw;
    }
    caller.dropFilePath = userInfoPath;
    readFamily(files, kUserInfo);
}

void writeUserInfo(DropFiles& files) { writeFamily(files, kUserInfo); }

}  // namespace wb

// The sysop's program: its commands and what they share.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace wb::admin {

// A failure the program reports on standard error before it ends with the
// exit status.
class AdminFailure : public std::runtime_error {
public:
    explicit AdminFailure(const std::string& what, int status = 1)
        : std::runtime_error(what), exitStatus(status) {}
    int exitStatus;
};

// A note on standard error that does not end the program.
void warn(std::string_view message);

// Where the program works and what it was told about the door.
struct AdminOptions {
    std::string doorDir;        // -d; empty: the current directory
    std::string configPath;     // -c; empty: door.cfg in the door's directory, when there is one
    std::string activityLog;    // --activity-log; empty: WISHBOARD_ACTIVITY_LOG
};

// The one object of a run: the real machine, a link that never opens (no
// caller is on the line), and the door's directory made current, as the BBS
// makes it for the door.
class Admin {
public:
    Admin(int argc, char** argv, const AdminOptions& options);
    ~Admin();
    Admin(const Admin&) = delete;
    Admin& operator=(const Admin&) = delete;

    Platform& platform();
    Link& link() { return *link_; }
    RealPlatform& real() { return *real_; }
    // The door's directory, absolute.
    const std::string& doorDir() const { return doorDir_; }
    // The door's configuration file (absolute), or empty when none was
    // named and the directory has no door.cfg.
    const std::string& configPath() const { return configPath_; }
    // The activity log's file, or empty when the sysop keeps none.
    const std::string& activityLog() const { return activityLog_; }
    // Who made a change, for the activity log: the sysop's login name.
    std::string sysopName() const;
    // A path the sysop typed, made absolute against the directory the
    // program was started in.
    std::string fromStartDir(std::string_view path) const;

    // Logs one change of the tool's own; a failure is reported on standard
    // error as a warning and leaves a PORVAN.ERR line.
    void logChange(std::string_view change, std::string_view text);

private:
    std::unique_ptr<RealPlatform> real_;
    std::unique_ptr<Link> link_;
    // What the error log's writer needs: the machine and an empty caller.
    CallerRecord caller_;
    ScreenState screenState_;
    std::unique_ptr<Screen> screen_;
    std::string startDir_;
    std::string doorDir_;
    std::string configPath_;
    std::string activityLog_;
};

// --- text for the sysop's terminal (text_out.cpp)
// Code page 437 as the PC shows it, in UTF-8 when the locale's character
// set is UTF-8; otherwise ASCII stays and every other byte shows as '?'.
class TextOut {
public:
    TextOut();
    std::string operator()(std::string_view cp437) const;
    bool utf8() const { return utf8_; }

private:
    bool utf8_;
};
// UTF-8 of a code page 437 text, every byte as the glyph the PC shows.
std::string cp437ToUtf8(std::string_view cp437);

// --- commands; each returns the exit status
int runCaller(Admin& admin, const std::string& configPath, bool fd);

}  // namespace wb::admin

// The admin program's run: the real machine, the door's directory found by
// the door's own file rules, and the activity log of the tool's changes.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Sets up a run of the admin program and holds what its commands share: the platform, the door's
// directory and configuration, and the activity log. The constructor notes the start directory
// before it changes to the door's, because paths the sysop typed are resolved against the first
// and the door's own file names against the second. logChange and confine rely on the paths
// settled there, and both build a door screen only when there is something to report through it.
// The functions at the end put run-time errors into words.
std::string currentDir() {
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) throw AdminFailure("cannot tell the current directory: " + ec.message());
    return here.string();
}

// A path that cannot be examined counts as no directory, since the error code overload reports
// false instead of throwing.
bool isDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

void warn(std::string_view message) {
    // The precision bounds the print because a string_view need not end in a NUL.
    std::fprintf(stderr, "wishboard-admin: warning: %.*s\n", static_cast<int>(message.size()),
                 message.data());
}

int refuse(std::string_view message, int status) {
    std::fprintf(stderr, "wishboard-admin: %.*s\n", static_cast<int>(message.size()), message.data());
    return status;
}

Admin::Admin(int argc, char** argv, const AdminOptions& options)
    : real_(std::make_unique<RealPlatform>(argc, argv)), startDir_(currentDir()) {
    Platform& p = real_->platform();
    FileSystem& files = p.files;

    // The door's directory: -c names the configuration file in it, -d the
    // directory itself; both are found as the door finds a file, in any
    // letter case.
    if (!options.configPath.empty()) {
        // A named configuration also decides the door's directory, so options.doorDir is not
        // looked at in this branch: /bbs/n1/door.cfg gives /bbs/n1.
        const auto found = files.findExisting(fromStartDir(options.configPath));
        if (!found) throw AdminFailure("cannot find the door's configuration " + options.configPath, 2);
        if (isDirectory(*found)) throw AdminFailure(options.configPath + " is a directory, not a door.cfg", 2);
        configPath_ = std::filesystem::absolute(*found).string();
        doorDir_ = std::filesystem::path(configPath_).parent_path().string();
    } else {
        const std::string named = options.doorDir.empty() ? "." : options.doorDir;
        const auto found = files.findExisting(fromStartDir(named));
        if (!found) throw AdminFailure("cannot find the door's directory " + named, 2);
        if (!isDirectory(*found)) throw AdminFailure(named + " is not a directory", 2);
        // Normalising can leave a slash at the end: /bbs/n1/. becomes /bbs/n1/ and then /bbs/n1.
        // The size test keeps the root directory "/" whole.
        doorDir_ = std::filesystem::absolute(*found).lexically_normal().string();
        if (doorDir_.size() > 1 && doorDir_.back() == '/') doorDir_.pop_back();
    }
    if (chdir(doorDir_.c_str()) != 0) {
        throw AdminFailure("cannot enter " + doorDir_ + ": " + std::strerror(errno), 2);
    }
    // Reached with an empty path only when no configuration was named. The bare name works because
    // the door's directory is now current, and the name found is kept as the disk spells it. With
    // no such file the path stays empty, which users of configPath must expect.
    if (configPath_.empty()) {
        if (auto cfg = files.findExisting("door.cfg"); cfg && !isDirectory(*cfg)) {
            configPath_ = doorDir_ + "/" + std::filesystem::path(*cfg).filename().string();
        }
    }
    activityLog_ = options.activityLog.empty() ? activityLogPath(p.env)
                                               : fromStartDir(options.activityLog);
}

Admin::~Admin() = default;

Platform& Admin::platform() { return real_->platform(); }

Link& Admin::link() {
    // Made on first use and then kept, so each later call returns the same link.
    if (!link_) link_ = makeLinkWithoutLine();
    return *link_;
}

std::string Admin::sysopName() const {
    // A user id without an account entry has no login name; the log then shows the number, as in
    // "uid 1000".
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) {
        return pw->pw_name;
    }
    return "uid " + std::to_string(getuid());
}

std::string Admin::fromStartDir(std::string_view path) const {
    std::filesystem::path p(path);
    if (p.is_absolute()) return p.string();
    return (std::filesystem::path(startDir_) / p).string();
}

// Called once the change is made, so a RunTimeError from the first write leads to a second try and
// at worst a warning, not to a failed command.
void Admin::logChange(std::string_view change, std::string_view text) {
    if (activityLog_.empty()) return;
    Platform& p = platform();
    const ActivityChange line{"admin", sysopName(), std::string(change), std::string(text)};
    try {
        appendActivity(p.files, p.clock, activityLog_, line);
        return;
    } catch (const RunTimeError&) {
    }
    // Once more through the door's own writer, which leaves a line in
    // PORVAN.ERR when it fails too: it needs the door's screen, made only now.
    CallerRecord caller;
    ScreenState state;
    Screen screen{p, link(), caller, state};
    if (logActivity(screen, activityLog_, line)) return;
    warn("the change is made, but the activity log " + activityLog_ +
         " could not be written (see PORVAN.ERR)");
}

void Admin::confine(const std::vector<std::string>& outputDirectories) {
    Platform& p = platform();
    if (confinementTurnedOff(p.env)) return;
    // The request must name everything still to be written in this run, so a command whose output
    // goes elsewhere has to pass that directory in.
    ConfinementRequest request;
    request.writableDirectories = {doorDir_};
    for (const std::string& dir : outputDirectories) request.writableDirectories.push_back(dir);
    // A list that is not found is simply left out of the request.
    if (auto list = p.files.findExisting(requestfile::kFileName))
        request.replacedFiles.push_back(*list);
    if (!activityLog_.empty()) request.appendedFiles.push_back(p.files.pathForCreate(activityLog_));
    const std::vector<std::string> missing = real_->confine(request);
    if (missing.empty()) return;
    CallerRecord caller;
    ScreenState state;
    Screen screen{p, link(), caller, state};
    logMissingConfinement(screen, missing, "wishboard-admin");
}

}  // namespace wb::admin

namespace wb::admin {

// A systemError of 0 means no system call's error is known, and the door's own text for the number
// is used.
std::string errorWords(int number, int systemError) {
    const std::string words =
        systemError != 0 ? systemErrorText(systemError) : std::string(errorText(number));
    return words + " (error " + std::to_string(number) + ")";
}

std::string doorErrorText(const RunTimeError& e) {
    std::string text =
        "error " + std::to_string(e.number) + " (" + std::string(errorText(e.number)) + ")";
    // Location 0 stands for none and is left out of the text.
    if (e.line != 0) text += " at location " + std::to_string(e.line);
    return text;
}

// Unlike doorErrorText, this keeps the system's words for the failure when there are any.
std::string failureText(const RunTimeError& e) {
    std::string text = errorWords(e.number, e.systemError);
    if (e.line != 0) text += " at location " + std::to_string(e.line);
    return text;
}

}  // namespace wb::admin

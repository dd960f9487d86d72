// The sysop's program: its commands and what they share.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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
    explicit TextOut(bool utf8) : utf8_(utf8) {}
    std::string operator()(std::string_view cp437) const;
    bool utf8() const { return utf8_; }

private:
    bool utf8_;
};
// UTF-8 of a code page 437 text, every byte as the glyph the PC shows.
std::string cp437ToUtf8(std::string_view cp437);

// --- the list as the door reads it (request_list.cpp)
// What each line of the request file is to the door.
enum class LineRole { Preamble, SysopStart, SysopLine, Owner, Request, ListEnd, PastList };
struct FileLine {
    std::string text;  // without its line end
    LineRole role;
};
struct ListFile {
    std::string path;
    std::string bytes;  // the file as read
    std::vector<FileLine> lines;
    bool byteOrderMark = false;
    bool endsAfterOwner = false;  // the last line is an owner line without its request
    std::vector<RequestOddShape> oddShapes;
};
// Reads the request file through the door's reader; AdminFailure (status
// 2) when it is not there or cannot be read.
ListFile readListFile(Admin& admin);
// The same for another file in the request file's format (the sysop's copy).
ListFile readListFileAt(Admin& admin, const std::string& path);
// Lines of a file as text, without their line ends.
std::vector<std::string> textOf(const ListFile& file);
// Where the door's rewrites find the list and its lock: the door's
// directory, and a wait for a node's lock of at most half a minute, as a
// node waits.
RequestFilePlace placeOf(Admin& admin);
// A rewrite's failure as the sysop reads it.
[[noreturn]] void rewriteFailed(const RequestFileError& e);

struct ListEntry {
    int number = 0;       // from 1, in file order
    std::string owner;    // the owner line trimmed, without its brackets, as written
    std::string request;  // the request line as stored
    int line = 0;         // the owner line's line number in the file
};
struct RequestList {
    std::string path;
    std::vector<std::string> notice;  // the sysop's lines as the box shows them
    std::vector<ListEntry> entries;
};
RequestList requestListOf(const ListFile& file);
// "<count>-<check value of those entries>": what `remove --expect` takes.
std::string versionOf(const std::vector<ListEntry>& entries);
// The owner as a sysop types it, in the form owner lines are compared in:
// brackets and blanks at either end dropped, upper case.
std::string ownerKey(std::string_view name);

// --- output forms (export.cpp)
nlohmann::json listJson(const RequestList& list);
std::string listText(const RequestList& list, const TextOut& text);
// One standalone page as callers see the list, in the door's colours.
std::string listHtml(const RequestList& list, const BookLook& look);

// "error 61 (Disk full)", with the location when there is one.
std::string failureText(const RunTimeError& e);
// Writes bytes to path in one step: a new file beside it, flushed, renamed
// over it. AdminFailure when a step fails; the old file then stays.
void writeFileAtomically(Admin& admin, const std::string& path, std::string_view bytes);

// --- commands; each returns the exit status
int runCaller(Admin& admin, const std::string& configPath, bool fd);
int runList(Admin& admin, const std::string& owner, bool json);
int runShow(Admin& admin);
int runExport(Admin& admin, const std::string& format, const std::string& output);
int runCheck(Admin& admin);
int runRemove(Admin& admin, const std::vector<int>& numbers, const std::string& expected,
              const std::string& owner);
int runNotice(Admin& admin);
int runNoticeSet(Admin& admin, const std::string& source);
int runNoticeClear(Admin& admin);
int runEdit(Admin& admin, bool force);
int runFill(Admin& admin, const std::vector<int>& numbers, const std::string& expected,
            const std::string& note);
int runFilled(Admin& admin, bool json, bool clear, const std::string& owner,
              std::optional<int> olderThanDays);

// Text the sysop typed in code page 437: UTF-8 turned into its characters,
// anything else taken as code page 437 already; nothing when a character
// has no place in code page 437.
std::optional<std::string> typedToCp437(std::string_view typed);

// --- checks (check.cpp)
struct Problem {
    int line;  // 0: the file as a whole
    std::string what;
};
std::vector<Problem> problemsOf(const ListFile& file);
// Why a notice line cannot stand in the box as written, or empty.
std::string noticeLineProblem(std::string_view cp437);

}  // namespace wb::admin

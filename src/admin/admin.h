// The sysop's program: its commands and what they share.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "requestfile/requestfile.h"

namespace CLI {
class App;
}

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
// An expected refusal: the message on standard error; the exit status.
int refuse(std::string_view message, int status = 1);

// Where the program works and what it was told about the door.
struct AdminOptions {
    std::string doorDir;        // -d; empty: the current directory
    std::string configPath;     // -c; empty: door.cfg in the door's directory, when there is one
    std::string activityLog;    // --activity-log; empty: WISHBOARD_ACTIVITY_LOG
};

// The one object of a run: the real machine and the door's directory made
// current, as the BBS makes it for the door. A link that never opens (no
// caller is on the line) is made only for the commands that run the
// door's own screens.
class Admin {
public:
    Admin(int argc, char** argv, const AdminOptions& options);
    ~Admin();
    Admin(const Admin&) = delete;
    Admin& operator=(const Admin&) = delete;

    Platform& platform();
    Link& link();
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

    // Confines the program for the rest of its run, as the door confines
    // itself for a call: it may then write only in the door's directory,
    // where the list's link leads, the activity log and the directories
    // given (where a command's output goes); it runs no program and opens
    // no connection. WISHBOARD_CONFINE=off leaves it off; what the kernel
    // lacks leaves one PORVAN.ERR line.
    void confine(const std::vector<std::string>& outputDirectories = {});

private:
    std::unique_ptr<RealPlatform> real_;
    std::unique_ptr<Link> link_;
    std::string startDir_;
    std::string doorDir_;
    std::string configPath_;
    std::string activityLog_;
};

// One command of the tool: its options (and subcommands) declared on its
// own parser, and its run on what was parsed, returning the exit status.
class Command {
public:
    virtual ~Command() = default;
    virtual void declare(CLI::App& command) = 0;
    // Before run: the program confines itself to what the command writes
    // (see Admin::confine). A command that runs a program first (the
    // editor) confines itself in run, once that program has ended.
    virtual void confine(Admin& admin) { admin.confine(); }
    virtual int run(Admin& admin, const CLI::App& command) = 0;
};
struct CommandEntry {
    const char* name;
    const char* help;
    std::unique_ptr<Command> (*make)();
};
// Every command, in the order --help lists them.
std::span<const CommandEntry> commandTable();
std::unique_ptr<Command> makeListCommand();
std::unique_ptr<Command> makeShowCommand();
std::unique_ptr<Command> makeRemoveCommand();
std::unique_ptr<Command> makeAddCommand();
std::unique_ptr<Command> makeRenameCommand();
std::unique_ptr<Command> makeNoticeCommand();
std::unique_ptr<Command> makeEditCommand();
std::unique_ptr<Command> makeCheckCommand();
std::unique_ptr<Command> makeExportCommand();
std::unique_ptr<Command> makeCallerCommand();
std::unique_ptr<Command> makeFillCommand();
std::unique_ptr<Command> makeFilledCommand();

// Code page 437 as the PC shows it, in UTF-8 when the locale's character
// set is UTF-8; otherwise ASCII stays and every other byte shows as '?'.
class TextOut {
public:
    TextOut();
    explicit TextOut(bool utf8) : utf8_(utf8) {}
    std::string operator()(std::string_view cp437) const;
    void append(std::string& out, std::string_view cp437) const;
    // The same written at `to`, which has room for kRoomPerByte bytes a
    // byte of the text; the end of what it wrote.
    char* put(char* to, std::string_view cp437) const;
    static constexpr size_t kRoomPerByte = 4;
    bool utf8() const { return utf8_; }

private:
    bool utf8_;
};
// UTF-8 of a code page 437 text, every byte as the glyph the PC shows.
std::string cp437ToUtf8(std::string_view cp437);
// The same for a JSON string, but NUL kept as NUL (the JSON text writes it
// \u0000): a PC draws it blank, and a reader of the JSON must be able to
// tell the byte from a blank.
std::string jsonStringOf(std::string_view cp437);
// A line of a file as a message quotes it: in double quotes, and at most
// one screen width (80 characters) of it, with "..." after the quote when
// it was cut, so a hand-edited line of megabytes never makes one.
std::string quotedLine(std::string_view line);

// Where a command's output goes as it is made: standard output, or a file
// written in one step (a new file beside it, renamed over it by finish);
// a path that is a symbolic link is refused, never followed.
class Output {
public:
    Output();  // standard output
    Output(Admin& admin, const std::string& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    void operator()(std::string_view bytes);
    // Room for `size` bytes after those gathered for the next write, for a
    // writer that writes them in place; used(end) then with the end of
    // what it wrote there.
    char* room(size_t size) {
        if (size > capacity_ - size_) makeRoom(size);
        return buffer_.get() + size_;
    }
    void used(const char* end) {
        size_ = static_cast<size_t>(end - buffer_.get());
        if (size_ >= kBlock) flush();
    }
    // Everything written is out (standard output) or in place (a file).
    void finish();

private:
    std::string path_;
    std::unique_ptr<TextWriter> file_;
    // What is gathered before it goes out in one write.
    static constexpr size_t kBlock = 64 * 1024;
    std::unique_ptr<char[]> buffer_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    void makeRoom(size_t size);
    void flush();
};

// Typed text in code page 437: UTF-8 (when it is valid UTF-8) turned into
// code page 437, anything else taken as code page 437 already.
struct TypedText {
    std::string cp437;
    std::string missing;  // the first character (UTF-8) with no code there, or empty
    bool notUtf8 = false;  // strict: the text is not UTF-8
};
// strict: text that is not UTF-8 is refused (notUtf8) rather than taken
// as code page 437.
TypedText typedToCp437(std::string_view typed, bool strict = false);
// "\"Ł\" (U+0141) has no code in code page 437"
std::string noCodeReason(std::string_view missing);
// The sysop's text for an option (`what`) in code page 437; nothing, with
// the refusal on standard error, when a character has no code there.
std::optional<std::string> sysopText(std::string_view typed, std::string_view what);
// Whether the text holds a code 0 to 31 or 127 (a tab, a line end).
bool hasControlCharacter(std::string_view text);

// The request file's path in the door's directory, as the door finds it;
// AdminFailure (status 2) when there is none.
std::string listPath(Admin& admin);
// The request file, read record by record through the door's reader;
// AdminFailure (status 2) when it cannot be opened or read.
class ListReader {
public:
    explicit ListReader(Admin& admin,
                        RequestFileReader::Checks checks = RequestFileReader::Checks::Shape);
    // Another file in the request file's format (the sysop's copy).
    ListReader(Admin& admin, const std::string& path, RequestFileReader::Checks checks);
    const std::string& path() const { return path_; }
    RequestFileReader& reader() { return *reader_; }
    bool next(RequestRecord& record);
    // The same for a pass that takes the entries' text and nothing else:
    // a run of whole entries whose lines all end in CR LF may come as one
    // OtherEntries record (RequestFileReader::nextFor with a tag no owner
    // line can hold), and odd shapes within it are not looked for.
    bool nextRun(RequestRecord& record);
    // Back to the top of the version first opened.
    void rewind();

private:
    std::string path_;
    std::unique_ptr<RequestFileReader> reader_;
};
// One entry as the commands show it.
struct ListEntry {
    int64_t number = 0;        // from 1, in file order
    std::string_view owner;    // the owner line trimmed, without its brackets, as written
    std::string_view request;  // the request line as stored
    int64_t line = 0;          // the owner line's line number in the file
};
ListEntry entryOf(const RequestRecord& record);
// The entries a form shows: every one, or one owner's (an owner is
// compared in the form ownerKey gives it).
struct EntryFilter {
    std::optional<std::string> ownerKey;  // none: every entry
    bool shows(std::string_view owner) const { return !ownerKey || isOwner(owner); }

private:
    bool isOwner(std::string_view owner) const;
};
// A notice line as the box shows it.
std::string noticeLineOf(const RequestRecord& record);
// Where the door's rewrites find the list and its lock: the door's
// directory, and a wait for a node's lock of at most half a minute, as a
// node waits. A dry run decides on the list as it stands and writes nothing.
RequestFilePlace placeOf(Admin& admin, bool dryRun = false);
// --dry-run, for every command that changes the list.
void declareDryRun(CLI::App& command, bool& dryRun);
// An entry as the tool names it: "[OWNER] request".
std::string entryText(std::string_view owner, std::string_view request);
// The version the sysop gave with --expect, and how many entries it numbers.
struct ExpectedVersion {
    std::string text;
    int64_t entries = 0;
};
// Nothing, with the refusal on standard error, when none was given or it
// is not a version list prints.
std::optional<ExpectedVersion> expectedVersion(const std::string& typed, std::string_view command);
// The refusal when the list's first entries are no longer those of the
// version the sysop gave; `now` is the list's version under the lock, and
// `done` what would have been done ("removed").
int staleVersion(const ExpectedVersion& expected, const std::string& now, std::string_view done);
// A rewrite's failure as the sysop reads it.
[[noreturn]] void rewriteFailed(const RequestFileError& e);
// The owner as a sysop types it, in the form owner lines are compared in:
// brackets and blanks at either end dropped, upper case.
std::string ownerKey(std::string_view name);
// A name as the sysop types it, trimmed, without brackets around it.
std::string withoutBrackets(std::string_view name);

// "No space left on device (error 61)": the system's words for the call
// that failed (the door's own without one), then the door's error number.
std::string errorWords(int number, int systemError);
// The same for a run-time failure, with the location when there is one.
std::string failureText(const RunTimeError& e);
// A failure as the door's error log names it: "error 62 (Input Past End)
// at location 30".
std::string doorErrorText(const RunTimeError& e);

// The list as text: a first pass measures the owners' column, a second
// writes. Only the entries `shown` takes; the count line then names both.
// withFilled: the notices of filled requests after the list (they name
// callers: only when the sysop asks for them), in each form.
void writeListText(ListReader& list, Output& out, const TextOut& text, const EntryFilter& shown,
                   bool part, bool withFilled = false);
// The list as one JSON object (fields: entries, file, notice, version;
// filled too, withFilled).
void writeListJson(ListReader& list, Output& out, const EntryFilter& shown,
                   bool withFilled = false);
// One standalone page as callers see the list, in the door's colours (its
// text made readable on the black), saying when the clock says it was made.
void writeListHtml(ListReader& list, Output& out, const BookLook& look, Clock& clock,
                   bool withFilled = false);

// Each notice of the list, from the reader's place to the end, as it is read.
void forEachNotice(ListReader& list, const std::function<void(const FilledNotice&)>& take);
// A notice's owner as the sysop names it: the owner line trimmed, without
// its brackets.
std::string filledOwner(const FilledNotice& notice);
// One notice as `filled` prints it (two lines when it has a note) and as
// a JSON object on one line (fields: owner, request, note, date).
std::string filledText(const FilledNotice& notice, const TextOut& text);
std::string filledJson(const FilledNotice& notice);
// Every notice as text, then their count; as one JSON object (fields:
// file, notices).
void writeFilledText(ListReader& list, Output& out, const TextOut& text);
void writeFilledJson(ListReader& list, Output& out);


// A finding of check: a problem (what callers would see wrongly, what
// loses or hides an entry), or a note (what the format allows and keeps).
struct Problem {
    int64_t line;  // 0: the file as a whole
    std::string what;
    bool note = false;
};
// Reads the list to its end and reports each finding as it is found.
void checkList(ListReader& list, const std::function<void(const Problem&)>& report);
// Why a notice line cannot stand in the box as written, or empty.
std::string noticeLineProblem(std::string_view cp437);

// `caller` (caller_report.cpp).
int runCaller(Admin& admin, const std::string& configPath, bool fd);

}  // namespace wb::admin

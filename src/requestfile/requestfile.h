// The request file, WishBrd.Lst, as a library on the platform alone: its
// one reader, every locked rewrite, the wait for the lock, the list's
// version and the activity log's line. The door's request book and the
// sysop's program both read and change the list only through this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace wb {

// The request file, WishBrd.Lst
//
// A text file of lines ended by CR LF (LF alone is read the same). In order:
// notes (lines before the sysop section start, never shown), the sysop
// section start "[SYSOP]" (blanks around it and letter case do not matter),
// the sysop section's lines (up to the first line that begins with "["),
// entries of an owner line "[NAME]" and a request line, and the end marker:
// the first line where an owner line would stand that begins with "[END]".
// Lines after it are kept and never shown. Without a sysop section start
// anywhere in the file there are no notes: entries begin at the first line.
// A UTF-8 byte-order mark at the very start belongs to no line.

namespace requestfile {
inline constexpr const char* kFileName = "WishBrd.Lst";
inline constexpr const char* kTempName = "WishBrd.New";
inline constexpr const char* kLockName = "WishBrd.Lck";
inline constexpr const char* kEndMarker = "[END]";
inline constexpr const char* kSysopStart = "[SYSOP]";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The failure of a file that ends where an entry's request line should be.
inline constexpr const char* kEndsAfterOwnerLine =
    "reading WishBrd.Lst: the file ends after an owner line";
}  // namespace requestfile

// What a record of the file is.
enum class RequestPart : uint8_t {
    Note,        // a line before the sysop section start
    SysopStart,  // the sysop section start
    SysopLine,   // a line of the sysop section
    Entry,       // an owner line and its request line
    EndMarker,   // the end marker
    AfterEnd,    // a line after the end marker
    // Entries none of which is a given owner's, handed out together by
    // RequestFileReader::nextFor.
    OtherEntries,
};

// One record as the reader hands it out. The views point into the reader's
// buffer and stay valid until the next call of next().
struct RequestRecord {
    RequestPart part = RequestPart::Note;
    int64_t line = 0;       // 1-based number of the record's first line
    int64_t offset = 0;     // byte offset of its first line in the file
    int64_t endOffset = 0;  // byte offset just past its last line end
    // The first line without its line end: the owner line of an entry.
    std::string_view text;
    // Entries only.
    int64_t entry = 0;         // 1-based, in file order (OtherEntries: the first one's)
    int64_t entries = 0;       // OtherEntries: how many
    std::string_view owner;    // owner line without blanks around it, first and last character dropped
    std::string_view request;  // request line without its line end
    bool hasRequest = false;   // false: the file ends after the owner line
    // Every line of the record ends in CR LF (false: LF alone, or none at
    // the end of the file).
    bool crlf = true;
    // The record's bytes as they stand in the file, line ends included
    // (offset to endOffset).
    std::string_view bytes;
};

// Shapes the door tolerates but a tidy file does not have; the reader
// collects them for a check of the file.
enum class RequestOddity : uint8_t {
    ByteOrderMark,          // line 1: a UTF-8 byte-order mark before it
    LfLineEnd,              // a line ended by LF alone (first such line)
    NoFinalLineEnd,         // the last line has no line end
    MissingEndMarker,       // no end marker (line: the last line + 1)
    EndMarkerWithText,      // the end marker line holds more than "[END]"
    LowerCaseEndMarker,     // an owner line that reads "[END]" in another letter case
    TextAfterEnd,           // lines after the end marker (first of them)
    OwnerWithoutRequest,    // the file ends after an owner line
    ShortOwnerLine,         // an owner line of fewer than two characters once trimmed
    OwnerNotBracketed,      // an owner line not of the form "[...]" once trimmed
    BlanksAroundOwner,      // an owner line with blanks before or after it
    ControlCharacters,      // an owner or request line holding characters 0-31 or 127 (Checks::Text)
    SecondSysopStart,       // a further sysop section start line (kept as what it stands for)
};

struct RequestOddShape {
    RequestOddity what;
    int64_t line;  // 1-based line number
};

// A failure reading or rewriting the request file: the run-time error of
// its step, with the step's location number and the error number of the
// refused operation (62 Input Past End where the file's content is the
// cause), and what() naming the step and the file ("writing WishBrd.New").
// step() says which step was refused.
class RequestFileError : public RunTimeError {
public:
    enum class Step : uint8_t { Look, Lock, Open, Read, Create, Write, Replace, Content };
    RequestFileError(Step step, const std::string& what, int errorNumber = 0, int systemError = 0)
        : RunTimeError(step == Step::Content ? kContentError : errorNumber, locationOf(step),
                       systemError, what),
          step_(step) {}
    Step step() const { return step_; }
    // The refused operation's error number; 0 when the file's content is
    // the cause and no operation was refused.
    int errorNumber() const { return step_ == Step::Content ? 0 : number; }
    // The errno of the system call that failed, 0 when none did.
    int systemError() const { return RunTimeError::systemError; }
    // The location number of the fatal error table for a step.
    static constexpr int locationOf(Step step) {
        switch (step) {
            case Step::Look: return location::RequestLook;
            case Step::Lock: return location::RequestLock;
            case Step::Open: return location::RequestOpen;
            case Step::Read: return location::RequestRead;
            case Step::Create: return location::RequestCreate;
            case Step::Write: return location::RequestWrite;
            case Step::Replace: return location::RequestReplace;
            case Step::Content: return location::RequestRead;
        }
        return location::RequestRead;
    }

private:
    static constexpr int kContentError = 62;
    Step step_;
};

// The one reader of the request file's grammar. It reads either bytes the
// caller holds or a file in blocks (peak memory: a block and the longest
// line), and hands out one record per call.
class RequestFileReader {
public:
    // What the reader looks at besides the file's shape: Text adds the
    // owner and request lines' characters (RequestOddity::ControlCharacters),
    // for a check of the file; the door's passes need the shape only.
    enum class Checks : uint8_t { Shape, Text };
    // How the reader learns whether the file has a sysop section start
    // (which makes the lines before it notes). First: it looks for one
    // before the first record, reading ahead as far as it must (a pass of
    // its own for a large file without one). OnTheWay: unless its first
    // block settles it, it takes the file for one without a section and
    // watches every line it reads, and next() and nextFor() throw
    // SysopSectionMet where one stands after records it has handed out as
    // entries: they were notes, and rewind() reads the file again knowing
    // it. For a pass that can start over, as a rewrite or a search can.
    enum class SysopSearch : uint8_t { First, OnTheWay };
    struct SysopSectionMet {};
    // Reads bytes the caller holds; they must outlive the reader.
    explicit RequestFileReader(std::string_view bytes, Checks checks = Checks::Shape);
    // Reads a file through the file system; RequestFileError (Open, Read).
    RequestFileReader(FileSystem& files, const std::string& path, Checks checks = Checks::Shape,
                      SysopSearch search = SysopSearch::First);
    ~RequestFileReader();
    RequestFileReader(const RequestFileReader&) = delete;
    RequestFileReader& operator=(const RequestFileReader&) = delete;

    // The next record; false after the last one.
    bool next(RequestRecord& record);
    // The same for a pass that looks only for one owner's entries: a run of
    // entries that cannot be the owner's (no owner line holds the tag) and
    // whose lines all end in CR LF may come as one OtherEntries record, and
    // odd shapes within it are not looked for. An empty tag passes over none.
    bool nextFor(RequestRecord& record, std::string_view ownerTag);
    // Whether the file has a sysop section start: known before the first
    // record (SysopSearch::OnTheWay: false until one is met).
    bool hasSysopSection() const;
    bool hasByteOrderMark() const;
    // The odd shapes met so far; all of them once next() returned false.
    const std::vector<RequestOddShape>& oddShapes() const;
    // Called before the reader reuses its buffer, while the views of the
    // records handed out so far are still valid (a file source only): a
    // copier writes out what it has gathered of them.
    void onRefill(std::function<void()> beforeRefill);
    // The open file a file source reads (nullptr for the caller's bytes):
    // a copier copies the spans it keeps straight from it.
    RecordFile* sourceFile() const;
    // Back to the first record of the file as it was opened: a second look
    // at the very version the first one saw.
    void rewind();

    struct State;

private:
    bool readRecord(RequestRecord& record);
    std::unique_ptr<State> state_;
};

// Whether an owner belongs to the owner tag: the owner line with its blanks
// trimmed and its first and last characters dropped equals the tag (exactly,
// in letter case too).
bool isOwnersEntry(const RequestRecord& entry, std::string_view ownerTag);

// How many bytes at the start of a text are printable ASCII (0x20 to
// 0x7E), the bytes code page 437 and UTF-8 write alike.
size_t printableAsciiPrefix(std::string_view text);
// Whether all eight bytes of a word are printable ASCII, each byte's top
// bit standing for its own test: a byte's lower seven bits plus 0x60 reach
// the top bit from 0x20 up and plus 0x01 from 0x7F up, and neither sum
// carries into the next byte.
inline bool allPrintableAscii(uint64_t word) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const uint64_t low = word & 0x7F7F7F7F7F7F7F7Full;
    const uint64_t fromSpace = (low + 0x6060606060606060ull) & kHighBits;
    const uint64_t fromDelete = (low + 0x0101010101010101ull) & kHighBits;
    return ((word & kHighBits) | (fromSpace ^ kHighBits) | fromDelete) == 0;
}
// Whether a text holds a control character (0 to 31, or 127).
bool hasControlCharacter(std::string_view text);

// The line ends among the 64 bytes from `bytes` on, as bits from the
// lowest: the reader and the tool's split of a run of entries find each
// line's end among them, 64 bytes at a time.
inline uint64_t lineEndsIn(const char* bytes) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * quarter));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lf)));
        mask |= static_cast<uint64_t>(found) << (16 * quarter);
    }
#else
    for (unsigned at = 0; at < 64; ++at) mask |= static_cast<uint64_t>(bytes[at] == '\n') << at;
#endif
    return mask;
}

// Where the request file lives, for the rewrites: the file system seam, the
// directory (empty: the current one) and how to wait for the lock on
// WishBrd.Lck (empty: FileSystem::lockExclusive, which waits for the holder).
struct RequestFilePlace {
    FileSystem& files;
    std::string directory;
    std::function<std::unique_ptr<FileLock>(FileSystem& files, const std::string& lockPath)> lock;
    // A trial: each rewrite reads the file as it stands, without the lock,
    // and decides as it would, but writes nothing (not even WishBrd.New).
    bool dryRun = false;

    // The path of a file of the request book in the directory.
    std::string pathOf(std::string_view name) const;
};

// How a program waits for the lock on WishBrd.Lck while another holds it:
// tries again after pauses of 10 ms growing to 200 ms, for at most half a
// minute. pause(ms) looks at whatever the waiter watches and then waits up
// to ms (0: it only looks); false ends the wait without the lock.
struct LockWait {
    Clock& clock;
    std::function<bool(int64_t ms)> pause;
    std::string heldTooLong;  // what() of the failure after half a minute
};
// The lock, or nullptr when pause ended the wait; RequestFileError (Lock)
// when the lock cannot be taken or stays held for half a minute.
std::unique_ptr<FileLock> waitForLock(FileSystem& files, const std::string& lockPath,
                                      const LockWait& wait);

// Every rewrite below takes the exclusive lock on WishBrd.Lck, reads the
// file once through RequestFileReader, writes the new version to
// WishBrd.New (always a file of its own) and renames it over WishBrd.Lst,
// so other readers see the old or the new file and never a part. The notes,
// the lines after the end marker and a byte-order mark are kept as they
// are; lines the rewrite keeps are copied in large blocks (a line ended by
// LF alone is written with CR LF, and the last line gets its line end).
// A file that ends after an owner line is not rewritten (RequestFileError,
// Content). WishBrd.Lst must exist.

enum class RewriteOutcome : uint8_t {
    Written,    // the new version is in place
    Unchanged,  // nothing to change: nothing written
    Changed,    // the file is not the version the caller saw: nothing written
};

// Appends the owner's entry before the end marker (or at the end, adding
// one), unless the owner's entries already number `limit` or more.
struct AppendResult {
    RewriteOutcome outcome;  // Written or Unchanged (at the limit)
    int64_t ownerEntries;    // the owner's entries in the file before the append
};
AppendResult appendRequest(const RequestFilePlace& place, std::string_view ownerTag,
                           std::string_view request, double limit);

// Removes every entry of the owner; gives their requests in file order.
std::vector<std::string> removeOwnerRequests(const RequestFilePlace& place,
                                             std::string_view ownerTag);

// Removes the owner's entry whose request line is `request` and that has
// sameTextBefore entries of the owner with the very same request line
// before it. Unchanged when there is no such entry.
RewriteOutcome removeOwnerRequest(const RequestFilePlace& place, std::string_view ownerTag,
                                  std::string_view request, int sameTextBefore);

// An entry the caller chose, as it saw it: its number and both lines as
// they stand in the file (RequestRecord::text and ::request).
struct ChosenEntry {
    int64_t entry = 0;
    std::string ownerLine;
    std::string request;
};
// Removes the chosen entries: Changed, with nothing written, when any of
// them is not in the file under its number with the very same lines, or
// when `unchangedSince` is given and the file differs from it in any byte.
RewriteOutcome removeEntries(const RequestFilePlace& place, const std::vector<ChosenEntry>& chosen,
                             std::optional<std::string_view> unchangedSince = std::nullopt);

// Puts `lines` in place of the sysop section's lines (the start line stays);
// a file without a sysop section gets "[SYSOP]" and the lines at its top.
// A line that begins with "[" would end the section: std::invalid_argument.
// Changed as for removeEntries.
RewriteOutcome replaceSysopSection(const RequestFilePlace& place,
                                   const std::vector<std::string>& lines,
                                   std::optional<std::string_view> unchangedSince = std::nullopt);

// What tells one version of a file's bytes from another: its length and
// a check value over every byte (64-bit FNV-1a: enough against a change
// made meanwhile, no guard against a forger).
struct FileFingerprint {
    int64_t size = 0;
    uint64_t hash = 14695981039346656037ull;
    void add(std::string_view bytes);
    bool operator==(const FileFingerprint&) const = default;
};
FileFingerprint fingerprintOf(std::string_view bytes);
// The fingerprint of a file, read in blocks (RequestFileError: Open, Read).
FileFingerprint fingerprintOf(FileSystem& files, const std::string& path);

// Replaces the whole file with what `write` writes, if the file is still
// the version `expected` names, as the rewrite's own pass under the lock
// finds it; Changed otherwise, with nothing written.
RewriteOutcome replaceRequestFile(const RequestFilePlace& place, const FileFingerprint& expected,
                                  const std::function<void(TextWriter& out)>& write);
// Replaces the whole file with `newBytes`, as they are, if it is still
// byte for byte `expected`; Changed otherwise, Unchanged when they are
// the same bytes.
RewriteOutcome replaceRequestFile(const RequestFilePlace& place, std::string_view expected,
                                  std::string_view newBytes);

// The file's bytes as they stand (RequestFileError: Look, Open, Read).
std::string readRequestFile(const RequestFilePlace& place);

// The version of the list as the sysop's program prints it,
// "<entries>-<check value>", worked out entry by entry: the owner and the
// request of each entry in file order, each with its length, so that
// moving text from one line to the other changes it. The check value is
// 28 bits of a fast 64-bit hash of those bytes and a digit that checks the
// rest: enough against a change made meanwhile, no guard against a forger.
class ListVersion {
public:
    void add(std::string_view owner, std::string_view request);
    int64_t entries() const { return entries_; }
    std::string text() const;
    // Whether the text is one text() can give: its last digit checks the
    // rest, so that a version mistyped by a digit is told from one that
    // no longer holds.
    static bool wellFormed(std::string_view text);

private:
    uint64_t hash_ = 0;
    int64_t entries_ = 0;
};
// The owner of an entry as the sysop's program names it: the owner line
// trimmed without its brackets, or trimmed as it is when it is too short
// to have them.
std::string_view shownOwner(const RequestRecord& entry);

// An entry a rewrite of the sysop's took out: its number, its owner as
// shownOwner gives it and its request line.
struct RemovedEntry {
    int64_t number = 0;
    std::string owner;
    std::string request;
};
struct SysopRemoval {
    RewriteOutcome outcome = RewriteOutcome::Unchanged;
    std::vector<RemovedEntry> removed;  // in file order
    std::string version;                // of the whole list as it stood under the lock
};
// Removes the entries numbered `numbers`, provided the list's first
// `count` entries are still those of version `expected` (the version is
// worked out in the rewrite's own pass): Changed, with nothing written,
// otherwise, and when the list holds fewer than `count` entries.
SysopRemoval removeNumberedEntries(const RequestFilePlace& place, const std::set<int64_t>& numbers,
                                   std::string_view expected, int64_t count);
// Removes every entry `chosen` takes, as the list stands under the lock;
// Unchanged when it takes none.
SysopRemoval removeChosenEntries(const RequestFilePlace& place,
                                 const std::function<bool(const RequestRecord&)>& chosen);
// Gives every entry `chosen` takes the owner line `ownerLine` (its request
// stays), provided the list's first `count` entries are still those of
// version `expected`, decided as removeNumberedEntries decides it;
// `removed` holds the entries renamed, as they were. Unchanged when it
// takes none.
SysopRemoval renameEntries(const RequestFilePlace& place,
                           const std::function<bool(const RequestRecord&)>& chosen,
                           std::string_view ownerLine, std::string_view expected, int64_t count);
// Puts `lines` in place of the sysop section's lines as replaceSysopSection
// does, unless the section's lines, trimmed of blanks, are already `lines`
// (a file without a section: `lines` is empty): then Unchanged, and
// nothing written. Decided in the rewrite's own pass; previousLines, when
// given, gets how many lines the section had.
RewriteOutcome setSysopSection(const RequestFilePlace& place, const std::vector<std::string>& lines,
                               int64_t* previousLines = nullptr);

// The same rewrites on bytes in memory, through the same walks; the new
// bytes. RequestFileError (Content) where the old bytes end after an
// owner line.
std::string appendedBytes(std::string_view old, std::string_view ownerTag,
                          std::string_view request);
std::string withoutOwnersBytes(std::string_view old, std::string_view ownerTag);
std::string withoutOneRequestBytes(std::string_view old, std::string_view ownerTag,
                                   std::string_view request, int sameTextBefore);

// Notices of filled requests. When the sysop fills a request, its entry
// leaves the list and a notice for its owner is filed after the end marker,
// where callers never look; the owner is shown it once, at the start of the
// next visit. A notice is four lines:
//
//   [FILLED 01-03-2027]      the day it was filled
//   [MARY SMITH]             the entry's owner line as it stood
//   The Telix 3.51 manual    the request as it stood
//   In the Telix file area   the sysop's note (may be empty)
//
// Every other line after the end marker is the sysop's own and is kept as
// it is. Entries and notices change together, in one rewrite of the one file.

namespace requestfile {
// How a notice's first line begins; it ends with "]".
inline constexpr std::string_view kFilledOpen = "[FILLED ";
}  // namespace requestfile

struct FilledNotice {
    std::string date;       // as filed, mm-dd-yyyy
    std::string ownerLine;  // "[MARY SMITH]"
    std::string request;
    std::string note;
};

// The notice's four lines as the file holds them.
std::array<std::string, 4> noticeLines(const FilledNotice& notice);

// Whether a line is a notice's first line: "[FILLED " and the date and "]".
bool opensNotice(std::string_view line);

// Whether the notice is the owner's, by the rule of isOwnersEntry: its owner
// line, trimmed and without its brackets, is the tag exactly.
bool isOwnersNotice(const FilledNotice& notice, std::string_view ownerTag);

// Tells notices from the sysop's notes among the lines after the end
// marker, taken one at a time in file order. A notice's lines are held
// until its fourth; when they turn out to be no notice (a line that cannot
// be an owner line where one should stand, a notice's first line where
// another line should, the end of the file) they are notes after all and
// are handed back in order.
class FilledNoticeReader {
public:
    enum class Line : uint8_t {
        Note,    // the line is a note
        Held,    // the line may belong to a notice: held for now
        Notice,  // the line completes a notice: notice() gives it
    };
    struct Taken {
        std::vector<std::string> released;  // held lines that are notes, before this line
        Line line = Line::Note;
    };
    Taken take(std::string_view line);
    // After Line::Notice: the notice just completed.
    const FilledNotice& notice() const { return notice_; }
    // At the end of the file: the lines still held, which are notes.
    std::vector<std::string> finish();
    // Whether lines are held: what comes next decides whether they are a
    // notice or notes.
    bool holding() const { return !held_.empty(); }

private:
    std::vector<std::string> held_;
    FilledNotice notice_;
};

// The owner's notices in file order, read from a reader at its start to
// the end of the file.
std::vector<FilledNotice> ownersNotices(RequestFileReader& in, std::string_view ownerTag);

// Why the notice, written as it is, would not read back as itself (an
// owner line that is not "[NAME]", a line that reads as a notice's first
// line or holds a line end, a note wider than the notice screen shows), or
// empty when it reads back.
std::string noticeProblem(const FilledNotice& notice);
// The widest note the notice screen shows, in characters.
inline constexpr size_t kNoteWidth = 72;

// The day of a date text "mm-dd-yyyy" as a number of days (one apart for
// one day apart), or nothing when the text is not such a date.
std::optional<int64_t> dayNumberOf(std::string_view date);

// Every notice from the reader's place to the end of the file, in file
// order, each handed to `take` as it is read.
void forEachNotice(RequestFileReader& in, const std::function<void(const FilledNotice&)>& take);

// Removes, in one locked rewrite, the notices `drop` chooses; those it
// removed, in file order. Nothing is written when it chooses none.
std::vector<FilledNotice> dropNotices(const RequestFilePlace& place,
                                      const std::function<bool(const FilledNotice&)>& drop);

// Fills the entries numbered `numbers`: removes them as
// removeNumberedEntries does (the same version rule; Changed, with nothing
// written, otherwise) and in the same rewrite files a notice for each
// after everything the file holds, in entry order: the entry's owner line
// and request as they stood, the date and the note. std::invalid_argument
// naming the entry, with nothing written, when its notice would not read
// back (noticeProblem).
SysopRemoval fillNumberedEntries(const RequestFilePlace& place, const std::set<int64_t>& numbers,
                                 std::string_view expected, int64_t count, std::string_view date,
                                 std::string_view note);

// Removes, in one locked rewrite, one of the owner's notices for each of
// `shown` that is still in the file with the same four lines: a notice filed
// or cleared meanwhile is left as it is. Unchanged when none is there.
RewriteOutcome removeShownNotices(const RequestFilePlace& place, std::string_view ownerTag,
                                  const std::vector<FilledNotice>& shown);

// The activity log: one line for each change of the request list, appended
// to the file this variable names (relative to the door's directory); no
// log when it is unset or empty.
inline constexpr const char* kActivityLogVariable = "WISHBOARD_ACTIVITY_LOG";

// One change: where it was made ("node 3", "admin"), who made it (the
// caller's owner tag, the sysop's login), what was done ("added",
// "removed", ...) and the request or other text it concerns.
struct ActivityChange {
    std::string where;
    std::string who;
    std::string change;
    std::string text;
};

// The log file the environment names, or empty.
std::string activityLogPath(const Environment& env);
// "mm-dd-yyyy hh:mm:ss WHERE WHO CHANGE: TEXT", in code page 437 as the
// request file holds it.
std::string activityLine(Clock& clock, const ActivityChange& change);
// Appends the change's line to the log at logPath (a RunTimeError when
// it cannot be written).
void appendActivity(FileSystem& files, Clock& clock, std::string_view logPath,
                    const ActivityChange& change);

}  // namespace wb

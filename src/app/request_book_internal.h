// The request book's program-wide object and the operations its parts share.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "door/door.h"

namespace wb::book {

// What the error log's line says after the time for a failure of the
// request book's own steps (configuration lines, the request file): the
// step and its file, and the system's words where a system call failed.
std::string failureNote(const RunTimeError& failure);

// A request file that ends where an entry's request line should be.
inline RequestFileError endsAfterOwnerLine() {
    return RequestFileError(RequestFileError::Step::Content, requestfile::kEndsAfterOwnerLine);
}

// How the request book's own endings are tagged in Ending::reason.
namespace ending {
constexpr const char* ReturnToBbs = "returnToBbs";
constexpr const char* ApplicationError = "applicationError";
constexpr const char* LimitReached = "limitReached";
constexpr const char* RequestAborted = "requestAborted";
}  // namespace ending

inline constexpr const char* kRequestFileName = requestfile::kFileName;
inline constexpr const char* kRequestTempName = requestfile::kTempName;
inline constexpr const char* kRequestLockName = requestfile::kLockName;
inline constexpr const char* kEndMarker = requestfile::kEndMarker;
inline constexpr const char* kSysopStart = requestfile::kSysopStart;

inline constexpr int kColorCount = 14;
inline constexpr std::array<int, kColorCount> kDefaultColors = {7, 15, 8, 4, 8, 7, 15,
                                                                7, 15, 4, 7, 4, 8, 15};

struct BookSettings {
    std::array<int, kColorCount> colorSettings = kDefaultColors;  // entry N at [N - 1]
    float creditWarningOn = 1;
    float maxRequestsPerCaller = 3;
    std::array<std::string, 3> creditWarningTexts = {
        "Do You Have The Required File Points/File Credit",
        "To Download The Request When It Is Uploaded?",
        "NOTE: Requesting Files With NO Credit/File Points WILL Get You Deleted!"};
    std::string ownerTag;
};

struct ListState {
    int listRow = 5;
};

// The one object that holds the whole run: the door core with its records,
// the book's settings and the list state.
struct RequestBook {
    RequestBook(Platform& platform, Link& link) : door(platform, link) {}
    Door door;
    BookSettings settings;
    ListState list;

    // Foreground of colour setting n (1..14).
    int color(int n) const { return settings.colorSettings[static_cast<size_t>(n - 1)]; }
};

using wb::ownerTagOf;
bool startsWith(std::string_view text, std::string_view prefix);
// A number as BASIC's STR$ shows it: a leading blank for a positive value.
std::string basicNumber(double value);
using wb::stripRequest;
using wb::StrippedRequest;

// --- output helpers (request_book.cpp)
void clearBookScreen(RequestBook& book);
// Waits (without spinning) for a key of the accepted set, upper-cased,
// under the door's inactivity and time watch: the key, or how the call
// ended in the wait.
struct Answer {
    char key = '\0';
    Ended ended;
};
[[nodiscard]] Answer waitForKey(RequestBook& book, std::string_view accepted);
// Waits for any key from the caller's side (the local keyboard in a local
// call), under the same watch; how the call ended, if it ended there.
[[nodiscard]] Ended waitForAnyKey(RequestBook& book);
// A pause of whole seconds that a key on the local keyboard ends early and
// a hang-up or a request to end the program ends the call in (the ending
// is given back).
[[nodiscard]] Ended pauseSeconds(RequestBook& book, int seconds);
// The sign-off mark and a second's pause: the visit's ordinary end.
Ending returnToBbs(RequestBook& book);
// One line in the activity log (when the sysop keeps one) for a change the
// caller made: "added" or "removed" and the request.
void logChange(RequestBook& book, std::string_view change, std::string_view request);
// logProblem: why the error log could not be written, shown to the sysop only.
Ending showApplicationError(RequestBook& book, std::string_view logProblem = {});

// Reads the 19 application lines from the open configuration file (or, when
// start-up left none open, from the configuration file itself after the door
// core's four lines), closes it and normalises the values.
void readBookSettings(RequestBook& book);

// The entry a caller chose to remove: its request line and how many of the
// caller's entries with the very same text come before it in the file.
struct ChosenRequest {
    std::string request;
    int sameTextBefore = 0;
};

// The caller's rewrites made on lines in memory, as the file's rewrites make
// them; RequestFileError where the old lines end after an owner line.
std::vector<std::string> appendedLines(const std::vector<std::string>& old,
                                       std::string_view ownerTag, std::string_view request);
std::vector<std::string> withoutAllEntries(const std::vector<std::string>& old,
                                           std::string_view bracketedTag);
std::vector<std::string> withoutOneEntry(const std::vector<std::string>& old,
                                         std::string_view bracketedTag,
                                         const ChosenRequest& chosen);

// The path of the request file, found case-blind in the current directory.
std::string requestPath(RequestBook& book);
// The request lines of the caller's first `limit` entries, in file order,
// read in one pass without the lock: a reader sees the one version it opened.
std::vector<std::string> findCallerRequests(RequestBook& book, std::string_view bracketedTag,
                                            size_t limit);
// Creates the request file when there is none, under the lock; gives how
// the call ended when it ended in the wait for the lock.
Ended ensureRequestFile(RequestBook& book);
// The request file's exclusive lock, waited for while the caller stays
// watched: a hang-up or a request to end the program ends the call in the
// wait, and then nothing is held and `ended` says how. After half a minute
// the step fails as any refused file step does.
struct HeldLock {
    std::unique_ptr<FileLock> lock;
    Ended ended;
};
[[nodiscard]] HeldLock lockRequestFile(RequestBook& book);
// The caller's rewrites, each under the lock lockRequestFile took.
// Appends the caller's request, unless the caller's entries in the file as
// it stands under the lock have reached maxRequestsPerCaller (another node
// may have added meanwhile): then nothing is written and the result is false.
bool appendEntry(RequestBook& book, std::unique_ptr<FileLock> lock, std::string_view request);
// Gives the requests of the entries it removed, in file order.
std::vector<std::string> removeAllEntries(RequestBook& book, std::unique_ptr<FileLock> lock,
                                          std::string_view bracketedTag);
// Whether the entry was there to remove.
bool removeOneEntry(RequestBook& book, std::unique_ptr<FileLock> lock,
                    std::string_view bracketedTag, const ChosenRequest& chosen);
// The caller's notices of filled requests, in file order, read in one pass
// without the lock; none when there is no request file yet.
std::vector<FilledNotice> findCallerNotices(RequestBook& book);
// Removes the notices the caller has been shown, under the lock
// lockRequestFile took.
void removeCallerNotices(RequestBook& book, std::unique_ptr<FileLock> lock,
                         const std::vector<FilledNotice>& shown);
// Text of the file as a screen shows it: characters 0 to 31 and 127 left out.
std::string withoutControlCharacters(std::string_view text);

// The note line under the sysop's box, piece by piece.
std::span<const NotePiece> notePieces();
// The 76 characters of the title box's title line.
std::string titleLineOf(const ScreenState& st);
void drawTitleBox(RequestBook& book);
// What the list view leaves behind: how many of the entries it went
// through are the caller's, and how the call ended when it ended in a pause.
struct ListShown {
    float callerRequestCount = 0;
    Ended ended;
};
// The list, page by page.
[[nodiscard]] ListShown showList(RequestBook& book);
// "[PAUSE]" on row 21 and a key, then a new page under the title box; how
// the call ended, if it ended in the wait.
// "[PAUSE]" on its row, then the caller's key; the screen is cleared after it.
[[nodiscard]] Ended pauseThenClear(RequestBook& book);
[[nodiscard]] Ended pagePause(RequestBook& book);
// The caller's notices of filled requests, when there are any, on a screen
// of their own before the list; removed once the caller has paged through
// them all. Gives how the call ended when it ended in one of its waits.
[[nodiscard]] Ended showFilledNotices(RequestBook& book);
// callerRequestCount: the caller's entries as the list view counted them.
Ending addRequest(RequestBook& book, float callerRequestCount);
// Gives how the call ended when it ended in one of its waits.
[[nodiscard]] Ended removeRequests(RequestBook& book);

// Sets the program's title and version, as every screen shows them.
void nameTheProgram(Door& door);
// The request file (replaced in one step, where its link leads) and the
// activity log, for the call's confinement.
CallWrites bookWrites(Door& door);

// The main line after the door core's start-up, for tests that build the
// object themselves.
Ending runBook(RequestBook& book);

}  // namespace wb::book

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
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace wb {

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

private:
    std::vector<std::string> held_;
    FilledNotice notice_;
};

// The owner's notices in file order, read from a reader at its start to
// the end of the file.
std::vector<FilledNotice> ownersNotices(RequestFileReader& in, std::string_view ownerTag);

namespace rewrite {
class Copier;
// Copies what is left of the file after the end marker, record by record,
// keeping each notice only when keepNotice says so; the sysop's notes go
// over as they are. Returns how many notices were left out.
int64_t afterEndWalk(RequestFileReader& in, Copier& out,
                     const std::function<bool(const FilledNotice&)>& keepNotice);
}  // namespace rewrite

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

// Removes, in one locked rewrite, the notices `drop` chooses; how many.
// Nothing is written when it chooses none.
int64_t dropNotices(const RequestFilePlace& place,
                    const std::function<bool(const FilledNotice&)>& drop);

// Removes the chosen entries as removeEntries does (Changed, with nothing
// written, by the same rule) and in the same rewrite files a notice for
// each after everything the file holds, in entry order: the entry's lines
// as chosen, the date and the note. std::invalid_argument naming the entry
// when its notice would not read back (noticeProblem).
RewriteOutcome fillEntries(const RequestFilePlace& place, const std::vector<ChosenEntry>& chosen,
                           std::string_view date, std::string_view note,
                           std::optional<std::string_view> unchangedSince = std::nullopt);

// Removes, in one locked rewrite, one of the owner's notices for each of
// `shown` that is still in the file with the same four lines: a notice filed
// or cleared meanwhile is left as it is. Unchanged when none is there.
RewriteOutcome removeShownNotices(const RequestFilePlace& place, std::string_view ownerTag,
                                  const std::vector<FilledNotice>& shown);

}  // namespace wb

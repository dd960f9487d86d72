// The screen of the caller's filled requests, shown before the list when
// the sysop has filled any since the caller's last visit: under the title
// box, each request with the day it was filled and the sysop's note, paged
// as the list is, then a key before the list.
#include <algorithm>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

// Rows and columns as the list has them: notices down to row 20, the pause
// on row 21; a request up to column 56, the day in brackets from column 57
// where the list has its owners, the note under the request up to column 78.
constexpr int kFirstRow = 7;
constexpr int kLastRow = 20;
constexpr int kRequestCol = 5, kDateCol = 58, kNoteCol = 7;
constexpr size_t kRequestShown = 57 - kRequestCol;
constexpr size_t kDateShown = 80 - kDateCol;
constexpr size_t kNoteShown = 79 - kNoteCol;

std::string shown(std::string_view text, size_t room) {
    const std::string clean = withoutControlCharacters(text);
    return clean.substr(0, std::min(clean.size(), room));
}

// How many rows the notice takes: its request, and its note when it has one.
int rowsOf(const FilledNotice& notice) { return shown(notice.note, kNoteShown).empty() ? 1 : 2; }

void drawNotice(RequestBook& book, const FilledNotice& notice) {
    int& row = book.list.listRow;
    const std::string date = shown(notice.date, kDateShown);
    printAt(book.door.screen, "[" + std::string(date.size(), ' ') + "]",
            {.foreground = book.color(12)}, {.row = row, .col = kDateCol - 1});
    printAt(book.door.screen, "\xFE", {.foreground = book.color(10)}, {.row = row, .col = 3});
    printAt(book.door.screen, shown(notice.request, kRequestShown), {.foreground = book.color(11)},
            {.row = row, .col = kRequestCol});
    printAt(book.door.screen, date, {.foreground = book.color(13)}, {.row = row, .col = kDateCol});
    row += 1;
    const std::string note = shown(notice.note, kNoteShown);
    if (note.empty()) return;
    printAt(book.door.screen, note, {.foreground = book.color(2)}, {.row = row, .col = kNoteCol});
    row += 1;
}

// The last page's pause: the caller's key says the page was there to see.
// The screen is then cleared for the list, which draws its own title box.
Ended lastPause(RequestBook& book) {
    printAt(book.door.screen, "Each Of These Is Shown To You Once", {.foreground = book.color(8)},
            {.row = 22, .col = 1, .centred = true});
    return pauseThenClear(book);
}

}  // namespace

Ended showFilledNotices(RequestBook& book) {
    const std::vector<FilledNotice> notices = findCallerNotices(book);
    if (notices.empty()) return std::nullopt;
    drawTitleBox(book);
    printAt(book.door.screen, "Filled Since Your Last Visit", {.foreground = book.color(4)},
            {.row = 5, .col = 1, .centred = true});
    book.list.listRow = kFirstRow;
    for (const FilledNotice& notice : notices) {
        if (book.list.listRow + rowsOf(notice) - 1 > kLastRow) {
            if (Ended ended = pagePause(book)) return ended;
        }
        drawNotice(book, notice);
    }
    if (Ended ended = lastPause(book)) return ended;
    // Only now has every notice been on the caller's screen in full: a
    // hang-up in any wait before keeps them all for the next visit.
    HeldLock held = lockRequestFile(book);
    if (held.ended) return held.ended;
    removeCallerNotices(book, std::move(held.lock), notices);
    return std::nullopt;
}

}  // namespace wb::book

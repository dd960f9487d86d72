// Removing requests: the search for the caller's own entries, the numbered
// list, and the removal of one, all or none of them.
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

// The list has room for ten requests (rows 10 to 19 above the prompt) and a
// single key chooses one of the first nine; A removes every one, also those
// the list could not show.
constexpr size_t kFoundRequestsSize = 10;
constexpr int kHighestChoiceKey = 9;

}  // namespace

void removeRequests(RequestBook& book) {
    std::string bracketedTag = "[" + book.settings.ownerTag + "]";
    book.settings.ownerTag = bracketedTag;

    clearBookScreen(book);
    drawTitleBox(book);
    book.list.listRow += 2;
    printCentred(book, "Searching Wishboard", book.color(8), book.list.listRow);

    std::vector<std::string> foundRequests =
        findCallerRequests(book, bracketedTag, kFoundRequestsSize);
    book.list.listRow += 2;

    if (foundRequests.empty()) {
        printCentred(book, "No Requests Of Yours Found", book.color(9), book.list.listRow);
        pauseSeconds(book, 2);
        return;
    }

    int foundCount = static_cast<int>(foundRequests.size());
    for (int k = 1; k <= foundCount; ++k) {
        book.list.listRow += 1;
        std::string line = " " + std::to_string(k) + ": *}" +
                           withoutControlCharacters(foundRequests[static_cast<size_t>(k - 1)]) +
                           "}";
        printAt(book.door.screen, line, {.foreground = 15, .colorCodes = true},
                {.row = book.list.listRow, .col = 15});
    }
    std::string prompt = "}Which Request Do You Want To Remove} *}[1-" +
                         std::to_string(foundCount) + ",}A*}ll,}N*}one]}";
    printCentred(book, prompt, 8, 21, 1);

    std::string keys = "AN";
    for (int k = 1; k <= std::min(foundCount, kHighestChoiceKey); ++k) {
        keys += static_cast<char>('0' + k);
    }
    char key = waitForKey(book, keys);
    if (key == 'N') return;
    if (key == 'A') {
        // The log names every entry the removal drops, also those past the
        // ten the list shows.
        std::vector<std::string> all = findCallerRequests(book, bracketedTag, SIZE_MAX);
        if (removeAllEntries(book, bracketedTag) == 0) return;
        for (const std::string& request : all) logChange(book, "removed", request);
        return;
    }
    // The caller chose this one entry: among entries of the very same text,
    // the one that stands where the list showed it.
    const auto chosen = static_cast<size_t>(key - '1');
    ChosenRequest entry{foundRequests[chosen], 0};
    for (size_t k = 0; k < chosen; ++k) {
        if (foundRequests[k] == entry.request) entry.sameTextBefore += 1;
    }
    if (removeOneEntry(book, bracketedTag, entry)) logChange(book, "removed", entry.request);
}

}  // namespace wb::book

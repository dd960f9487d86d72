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

// The removal the caller's key chose: all of the caller's entries, or the
// one numbered in the list.
Ended removeChosen(RequestBook& book, const std::string& bracketedTag,
                   const std::vector<std::string>& foundRequests, char key) {
    if (key == 'A') {
        // The log names every entry the removal dropped under the lock,
        // also those past the ten the list shows.
        HeldLock held = lockRequestFile(book);
        if (held.ended) return held.ended;
        const std::vector<std::string> removed =
            removeAllEntries(book, std::move(held.lock), bracketedTag);
        for (const std::string& request : removed) logChange(book, "removed", request);
        return std::nullopt;
    }
    // The caller chose this one entry: among entries of the very same text,
    // the one that stands where the list showed it.
    const auto chosen = static_cast<size_t>(key - '1');
    ChosenRequest entry{foundRequests[chosen], 0};
    for (size_t k = 0; k < chosen; ++k) {
        if (foundRequests[k] == entry.request) entry.sameTextBefore += 1;
    }
    HeldLock held = lockRequestFile(book);
    if (held.ended) return held.ended;
    if (removeOneEntry(book, std::move(held.lock), bracketedTag, entry))
        logChange(book, "removed", entry.request);
    return std::nullopt;
}

}  // namespace

Ended removeRequests(RequestBook& book) {
    std::string bracketedTag = "[" + book.settings.ownerTag + "]";
    book.settings.ownerTag = bracketedTag;

    clearBookScreen(book);
    drawTitleBox(book);
    book.list.listRow += 2;
    printAt(book.door.screen, "Searching Wishboard", {.foreground = book.color(8)},
            {.row = book.list.listRow, .col = 1, .centred = true});

    std::vector<std::string> foundRequests =
        findCallerRequests(book, bracketedTag, kFoundRequestsSize);
    book.list.listRow += 2;

    if (foundRequests.empty()) {
        printAt(book.door.screen, "No Requests Of Yours Found", {.foreground = book.color(9)},
                {.row = book.list.listRow, .col = 1, .centred = true});
        return pauseSeconds(book, 2);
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
    printAt(book.door.screen, prompt, {.foreground = 8, .colorCodes = true},
            {.row = 21, .col = 1, .centred = true});

    std::string keys = "AN";
    for (int k = 1; k <= std::min(foundCount, kHighestChoiceKey); ++k) {
        keys += static_cast<char>('0' + k);
    }
    const Answer answer = waitForKey(book, keys);
    if (answer.ended || answer.key == 'N') return answer.ended;
    return removeChosen(book, bracketedTag, foundRequests, answer.key);
}

}  // namespace wb::book

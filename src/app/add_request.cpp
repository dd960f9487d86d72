// Adding a request: the per-caller limit, the credit warning, the input box,
// the confirmation and the append.
#include <optional>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';

std::string boxLine(char left, char fill, char right) {
    return left + std::string(59, fill) + right;
}

Ending abortRequest(RequestBook& book) {
    clearBookScreen(book);
    drawTitleBox(book);
    printCentred(book, "Request Aborted", book.color(9), 12);
    if (Ended ended = pauseSeconds(book, 2)) return *ended;
    clearBookScreen(book);
    return {ending::RequestAborted};
}

Ending limitReached(RequestBook& book) {
    std::string limit = trimBlanks(basicNumber(book.settings.maxRequestsPerCaller));
    print(book, "Sorry ", book.color(9), 6, 15);
    print(book, "- No More Than " + std::string(limit.size(), ' ') + " Requests Per Person",
          book.color(8), 6, 21);
    print(book, limit, book.color(9), 6, 36);
    if (Ended ended = pauseSeconds(book, 3)) return *ended;
    clearBookScreen(book);
    return {ending::LimitReached};
}

// The caller's No ends the visit, as the end of the call does; anything
// else goes on to the request.
std::optional<Ending> creditWarning(RequestBook& book) {
    const auto& texts = book.settings.creditWarningTexts;
    printCentred(book, texts[0], book.color(8), 10);
    printCentred(book, texts[1], book.color(8), 11);
    printCentred(book, texts[2], book.color(8), 13);
    printCentred(book, "[Yes/no]", book.color(9), 20);
    const Answer answer = waitForKey(book, "YN\r");
    if (answer.ended || answer.key != 'N') return answer.ended;
    clearBookScreen(book);
    drawTitleBox(book);
    printCentred(book, "Request Aborted", book.color(9), 12);
    if (Ended ended = pauseSeconds(book, 2)) return ended;
    return returnToBbs(book);
}

}  // namespace

Ending addRequest(RequestBook& book) {
    clearBookScreen(book);
    drawTitleBox(book);
    if (book.list.callerRequestCount >= book.settings.maxRequestsPerCaller)
        return limitReached(book);
    if (book.settings.creditWarningOn == 1) {
        if (std::optional<Ending> ended = creditWarning(book)) return *ended;
    }

    for (int row : {10, 11, 13}) printCentred(book, std::string(72, ' '), 15, row, 1);
    printCentred(book, std::string(12, ' '), 15, 20, 1);
    printCentred(book, "Enter Your Request  -  Your UserName/Alias Will Be Added AutoMatically",
                 book.color(9), 5);
    print(book, boxLine(kTopLeft, kHorizontal, kTopRight), book.color(5), 10, 9);
    print(book, boxLine(kVertical, ' ', kVertical), book.color(5), 11, 9);
    print(book, boxLine(kBottomLeft, kHorizontal, kBottomRight), book.color(5), 12, 9);

    Door& door = book.door;
    const InputLine line = inputLine(door, {.maxLength = kMaxRequestLength,
                                            .echoColors = {.foreground = book.color(8)},
                                            .promptColors = {.foreground = 0},
                                            .promptAt = {.row = 11, .col = 15}});
    if (line.ended) return *line.ended;
    const std::string& typed = line.text;
    if (typed.empty()) return abortRequest(book);

    int stripped = 0;
    std::string request = stripRequest(typed, stripped);
    for (int i = 0; i < stripped; ++i) {
        printCentred(book, "Invalid Codes Stripped", book.color(8), 17);
    }
    if (trimBlanks(request).empty()) return abortRequest(book);

    print(book, boxLine(kVertical, ' ', kVertical), book.color(5), 11, 9);
    print(book, request, book.color(9), 11, 15);
    print(book, "Add This? ", book.color(8), 22, 33);
    print(book, "[Y/n] ", book.color(9), 22, 43);
    const Answer answer = waitForKey(book, "YN\r");
    if (answer.ended) return *answer.ended;
    if (answer.key == 'N') return abortRequest(book);

    HeldLock held = lockRequestFile(book);
    if (held.ended) return *held.ended;
    if (!appendEntry(book, std::move(held.lock), request)) {
        // Another node of the same caller added meanwhile: the file as it
        // stands now holds as many as the limit allows.
        clearBookScreen(book);
        drawTitleBox(book);
        return limitReached(book);
    }
    logChange(book, "added", request);
    printCentred(book, std::string(19, ' '), 9, 22);
    printCentred(book, "Request Added", book.color(9), 22);
    if (Ended ended = pauseSeconds(book, 2)) return *ended;
    return returnToBbs(book);
}

}  // namespace wb::book

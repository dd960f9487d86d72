// Adding a request: the per-caller limit, the credit warning, the input box,
// the confirmation and the append.
#include <optional>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';

// 61 columns in all: drawn at column 9, the borders stand at 9 and 69. A request of 49 characters
// from column 15 ends at 63, inside them.
std::string boxLine(char left, char fill, char right) {
    return left + std::string(59, fill) + right;
}

// Shared by the three ways a request is dropped: nothing typed, nothing left after stripping, and
// No at the confirmation. If the visit ends during the pause, that ending is returned instead of
// RequestAborted.
Ending abortRequest(RequestBook& book) {
    clearBookScreen(book);
    drawTitleBox(book);
    printAt(book.door.screen, "Request Aborted", {.foreground = book.color(9)},
            {.row = 12, .col = 1, .centred = true});
    if (Ended ended = pauseSeconds(book, 2)) return *ended;
    clearBookScreen(book);
    return {ending::RequestAborted};
}

Ending limitReached(RequestBook& book) {
    // basicNumber puts a blank before a positive number; trimmed off, so that the gap below is as
    // wide as the digits alone.
    std::string limit = trimBlanks(basicNumber(book.settings.maxRequestsPerCaller));
    printAt(book.door.screen, "Sorry ", {.foreground = book.color(9)}, {.row = 6, .col = 15});
    // The text leaves a gap for the limit, which is drawn over it in another colour. "- No More
    // Than " is 15 characters from column 21, so the gap starts at column 36.
    printAt(book.door.screen,
            "- No More Than " + std::string(limit.size(), ' ') + " Requests Per Person",
            {.foreground = book.color(8)}, {.row = 6, .col = 21});
    printAt(book.door.screen, limit, {.foreground = book.color(9)}, {.row = 6, .col = 36});
    if (Ended ended = pauseSeconds(book, 3)) return *ended;
    clearBookScreen(book);
    return {ending::LimitReached};
}

// The caller's No ends the visit, as the end of the call does; anything
// else goes on to the request.
std::optional<Ending> creditWarning(RequestBook& book) {
    const auto& texts = book.settings.creditWarningTexts;
    printAt(book.door.screen, texts[0], {.foreground = book.color(8)},
            {.row = 10, .col = 1, .centred = true});
    printAt(book.door.screen, texts[1], {.foreground = book.color(8)},
            {.row = 11, .col = 1, .centred = true});
    printAt(book.door.screen, texts[2], {.foreground = book.color(8)},
            {.row = 13, .col = 1, .centred = true});
    printAt(book.door.screen, "[Yes/no]", {.foreground = book.color(9)},
            {.row = 20, .col = 1, .centred = true});
    const Answer answer = waitForKey(book, "YN\r");
    // An ended visit is passed on whatever the key. For Yes or Enter, answer.ended is empty, which
    // tells addRequest to go on.
    if (answer.ended || answer.key != 'N') return answer.ended;
    clearBookScreen(book);
    drawTitleBox(book);
    printAt(book.door.screen, "Request Aborted", {.foreground = book.color(9)},
            {.row = 12, .col = 1, .centred = true});
    if (Ended ended = pauseSeconds(book, 2)) return ended;
    return returnToBbs(book);
}

// Wipes the credit warning's rows and draws the box the request is typed in.
void drawRequestBox(RequestBook& book) {
    Screen& screen = book.door.screen;
    const Style wipe = {.foreground = 15, .colorCodes = true};
    // These are the rows creditWarning writes on, so a text moved there must be moved here too.
    // The wipe has to come before the box, which uses rows 10 and 11 again.
    for (int row : {10, 11, 13})
        printAt(screen, std::string(72, ' '), wipe, {.row = row, .col = 1, .centred = true});
    printAt(screen, std::string(12, ' '), wipe, {.row = 20, .col = 1, .centred = true});
    printAt(screen, "Enter Your Request  -  Your UserName/Alias Will Be Added AutoMatically",
            {.foreground = book.color(9)}, {.row = 5, .col = 1, .centred = true});
    const Style box = {.foreground = book.color(5)};
    printAt(screen, boxLine(kTopLeft, kHorizontal, kTopRight), box, {.row = 10, .col = 9});
    printAt(screen, boxLine(kVertical, ' ', kVertical), box, {.row = 11, .col = 9});
    printAt(screen, boxLine(kBottomLeft, kHorizontal, kBottomRight), box, {.row = 12, .col = 9});
}

}  // namespace

// Nothing is stored until appendEntry; each return before it leaves the list as it was. The count
// passed in may be out of date by the time the caller confirms, so the limit can still refuse the
// request at the append.
Ending addRequest(RequestBook& book, float callerRequestCount) {
    clearBookScreen(book);
    drawTitleBox(book);
    // With a limit of 3, a caller with 2 entries goes on and one with 3 is turned away.
    if (callerRequestCount >= book.settings.maxRequestsPerCaller) return limitReached(book);
    // The exact comparison of a float holds because reading the settings turns any value other
    // than 0 or 1 into 0.
    if (book.settings.creditWarningOn == 1) {
        if (std::optional<Ending> ended = creditWarning(book)) return *ended;
    }
    drawRequestBox(book);

    Door& door = book.door;
    Screen& screen = door.screen;
    const InputLine line = inputLine(door, {.maxLength = kMaxRequestLength,
                                            .echoColors = {.foreground = book.color(8)},
                                            .promptColors = {.foreground = 0},
                                            .promptAt = {.row = 11, .col = 15}});
    if (line.ended) return *line.ended;
    const std::string& typed = line.text;
    if (typed.empty()) return abortRequest(book);

    // From here on the stripped text is what is shown, stored and logged. "[~game" becomes "game"
    // with a strippedCount of 2.
    const StrippedRequest stripped = stripRequest(typed);
    const std::string& request = stripped.request;
    // Each pass draws the same text in the same place; with nothing stripped, the message doesn't
    // appear.
    for (int i = 0; i < stripped.strippedCount; ++i) {
        printAt(screen, "Invalid Codes Stripped", {.foreground = book.color(8)},
                {.row = 17, .col = 1, .centred = true});
    }
    // Catches input such as "~~" that was not empty when typed but has nothing left to store. Only
    // the test trims; the request keeps its blanks.
    if (trimBlanks(request).empty()) return abortRequest(book);

    // Redraws the middle row to clear what was typed. The stripped request may be shorter, and the
    // tail of the typed text would otherwise stay behind it.
    printAt(screen, boxLine(kVertical, ' ', kVertical), {.foreground = book.color(5)},
            {.row = 11, .col = 9});
    printAt(screen, request, {.foreground = book.color(9)}, {.row = 11, .col = 15});
    printAt(screen, "Add This? ", {.foreground = book.color(8)}, {.row = 22, .col = 33});
    printAt(screen, "[Y/n] ", {.foreground = book.color(9)}, {.row = 22, .col = 43});
    const Answer answer = waitForKey(book, "YN\r");
    if (answer.ended) return *answer.ended;
    // Enter counts as Yes, as the capital in [Y/n] shows; only N drops the request.
    if (answer.key == 'N') return abortRequest(book);

    // The lock is taken only after the confirmation, so it isn't held while the caller types or
    // thinks.
    HeldLock held = lockRequestFile(book);
    if (held.ended) return *held.ended;
    // The lock is handed over to appendEntry here; held.lock must not be used afterwards.
    if (!appendEntry(book, std::move(held.lock), request)) {
        // Another node of the same caller added meanwhile: the file as it
        // stands now holds as many as the limit allows.
        clearBookScreen(book);
        // limitReached draws only its message, so the screen must be cleared and titled first, as
        // at the start.
        drawTitleBox(book);
        return limitReached(book);
    }
    // Logged only once the append has succeeded, so a refused request leaves no line.
    logChange(book, "added", request);
    // Blanks out the prompt first: it took 16 columns, and the 13 characters of "Request Added"
    // would not cover it.
    printAt(screen, std::string(19, ' '), {.foreground = 9},
            {.row = 22, .col = 1, .centred = true});
    printAt(screen, "Request Added", {.foreground = book.color(9)},
            {.row = 22, .col = 1, .centred = true});
    // The request is already stored; an end during this pause changes only the ending returned.
    if (Ended ended = pauseSeconds(book, 2)) return *ended;
    return returnToBbs(book);
}

}  // namespace wb::book

// The request book's main line: start-up, the first question and the menu,
// the sign-off and the application error screen, and the waits they share.
#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "app/app.h"
#include "app/request_book_internal.h"

namespace wb::book {

namespace {

struct Slide {
    char ch;
    int startCol;
    int finalCol;
    int charColor;
    int blankColor;
};

// The sign-off mark: WISH, the cross and B, assembled from the right.
constexpr std::array<Slide, 6> kSignOffSlides = {{
    {'B', 41, 79, 4, 4},
    {'\xC5', 50, 78, 15, 4},
    {'H', 41, 77, 4, 4},
    {'S', 40, 76, 4, 4},
    {'I', 51, 75, 4, 4},
    {'W', 40, 74, 15, 15},
}};

// callerRequestCount: the caller's entries as the list view counted them.
Ending firstQuestionAndMenu(RequestBook& book, float callerRequestCount) {
    printAt(book.door.screen, "Add Or Remove A Request To The List?", {.foreground = book.color(8)},
            {.row = 23, .col = 19});
    printAt(book.door.screen, "[N/y]", {.foreground = book.color(9)}, {.row = 23, .col = 56});
    const Answer answer = waitForKey(book, "YN\r");
    if (answer.ended) return *answer.ended;
    if (answer.key != 'Y') {
        clearBookScreen(book);
        return returnToBbs(book);
    }
    printAt(book.door.screen, std::string(51, ' '), {.foreground = 10}, {.row = 22, .col = 23});
    printAt(book.door.screen, "Add Or Remove (Or Quit) ", {.foreground = book.color(8)},
            {.row = 22, .col = 25});
    printAt(book.door.screen, "[A/r/q] ", {.foreground = book.color(9)}, {.row = 22, .col = 50});
    const Answer choice = waitForKey(book, "ARQ\r");
    if (choice.ended) return *choice.ended;
    if (choice.key == 'R') {
        if (Ended ended = removeRequests(book)) return *ended;
        return returnToBbs(book);
    }
    if (choice.key == 'Q') return returnToBbs(book);
    return addRequest(book, callerRequestCount);
}

// A failed step leaves the sysop one line in the error log: the error
// number, the step's location number, the step and its file, and the
// system's words for the error where a system call failed. A log that
// cannot be written changes nothing for the caller; the sysop's screen
// says why (the text is returned, empty when the line was written).
std::string logFailure(RequestBook& book, const RunTimeError& failure) {
    return logErrorLine(book.door.screen, failure.number, failure.line, failureNote(failure));
}

}  // namespace

void clearBookScreen(RequestBook& book) { clearScreen(book.door.screen, 0); }

Answer waitForKey(RequestBook& book, std::string_view accepted) {
    const KeyOrEnd typed = inputKey(book.door, accepted);
    if (typed.ended) return {'\0', typed.ended};
    return {upperCase(*typed.key)[0], std::nullopt};
}

Ended waitForAnyKey(RequestBook& book) { return inputKey(book.door, {}).ended; }

Ended pauseSeconds(RequestBook& book, int seconds) {
    book.door.link.serialFlush();
    return watchedPause(book.door, int64_t{seconds} * 1000, true);
}

Ending returnToBbs(RequestBook& book) {
    printAt(book.door.screen, "Returning To BBS...", {.foreground = book.color(8)},
            {.row = 1, .col = 1});
    for (const Slide& slide : kSignOffSlides) {
        for (int col = slide.startCol; col <= slide.finalCol; col += 2) {
            printAt(book.door.screen, " ", {.foreground = slide.blankColor},
                    {.row = 23, .col = col - 2});
            printAt(book.door.screen, std::string(1, slide.ch), {.foreground = slide.charColor},
                    {.row = 23, .col = col});
        }
    }
    if (Ended ended = pauseSeconds(book, 1)) return *ended;
    return {ending::ReturnToBbs};
}

void logChange(RequestBook& book, std::string_view change, std::string_view request) {
    Door& door = book.door;
    const std::string logPath = activityLogPath(door.platform.env);
    if (logPath.empty()) return;
    logActivity(door.screen, logPath,
                {"node " + std::to_string(door.caller.nodeNumber), ownerTagOf(door.caller.userName),
                 std::string(change), std::string(request)});
}

Ending showApplicationError(RequestBook& book, std::string_view logProblem) {
    Platform& p = book.door.platform;
    p.console.clearWindow();
    clearBookScreen(book);
    p.speaker.beep();
    p.speaker.beep();
    printAt(book.door.screen, "AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!",
            {.foreground = 15}, {.row = 3, .col = 1, .centred = true});
    printAt(book.door.screen, "AND/OR RE-RUN THE SETUP UTILITY", {.foreground = 15},
            {.row = 4, .col = 1, .centred = true});
    if (!logProblem.empty()) showLogProblem(book.door.screen, logProblem, 6);
    if (Ended ended = pauseSeconds(book, 5)) return *ended;
    return {ending::ApplicationError};
}

CallWrites bookWrites(Door& door) {
    FileSystem& files = door.platform.files;
    CallWrites writes;
    if (auto list = files.findExisting(requestfile::kFileName)) writes.replaced.push_back(*list);
    const std::string logPath = activityLogPath(door.platform.env);
    if (!logPath.empty()) writes.appended.push_back(files.pathForCreate(logPath));
    return writes;
}

void nameTheProgram(Door& door) {
    door.screenState.programTitle = "Wishboard";
    door.screenState.programVersion = " v2.3";
}

namespace {

Ending runBookSteps(RequestBook& book) {
    try {
        readBookSettings(book);
        book.settings.ownerTag = ownerTagOf(book.door.caller.userName);
        if (Ended ended = showFilledNotices(book)) return *ended;
        const ListShown list = showList(book);
        if (list.ended) return *list.ended;
        return firstQuestionAndMenu(book, list.callerRequestCount);
    } catch (const RunTimeError& failure) {
        // The request book's trap: a failed step of its own or of the
        // request file, with its number and location.
        return showApplicationError(book, logFailure(book, failure));
    }
}

}  // namespace

Ending runBook(RequestBook& book) {
    try {
        return runBookSteps(book);
    } catch (const ProgramEnded& ended) {
        // The fatal error report's end of the program, from wherever a
        // trapped step failed.
        return endingOf(ended);
    }
}

}  // namespace wb::book

namespace wb {

Ending runRequestBook(Platform& platform, Link& link) {
    book::RequestBook requestBook(platform, link);
    Door& door = requestBook.door;
    book::nameTheProgram(door);
    door.state.idleLimitSeconds = 240;
    try {
        if (Ended ended = startDoor(door)) return *ended;
        confineCall(door, book::bookWrites(door));
        if (Ended ended = probeTerminal(door)) return *ended;
        door.caller.ansiEnabled = true;
        book::clearBookScreen(requestBook);
    } catch (const ProgramEnded& ended) {
        // The fatal error report's end of the program.
        return endingOf(ended);
    }
    return book::runBook(requestBook);
}

}  // namespace wb

// The list view: the title box every screen starts with, the sysop's box,
// the note line, the entries page by page and the caller's count.
#include <algorithm>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3', kTeeDown = '\xC2', kTeeRight = '\xC3';
constexpr char kBullet = '\xFE';

// The last row an entry may take; the next one waits for a key first.
constexpr int kLastListRow = 20;
constexpr int kPauseRow = 21;

// The maker's credit at the right end of the title line, ending in column
// 78. A BBS name of up to 30 characters is centred into columns 25 to 54,
// so the credit starts in column 56 at the earliest.
constexpr std::string_view kCreditLine = "The Wishboard workshop";
static_assert(kCreditLine.size() <= 23, "the credit line must leave the BBS name its columns");

// How much of a field read from the request file fits on screen: an owner
// name up to its closing bracket in column 80, a request up to the owner's
// opening bracket in column 57, a sysop line up to the box's right side in
// column 78. The file keeps the whole text.
constexpr int kOwnerCol = 58, kRequestCol = 5, kSysopLineCol = 5;
constexpr size_t kOwnerShown = 80 - kOwnerCol;          // columns 58 to 79
constexpr size_t kRequestShown = 57 - kRequestCol;      // columns 5 to 56
constexpr size_t kSysopLineShown = 78 - kSysopLineCol;  // columns 5 to 77

std::string shown(std::string_view text, size_t room) {
    return std::string(text.substr(0, std::min(text.size(), room)));
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

std::string framed(char left, std::string_view middle, char right) {
    return left + std::string(middle) + right;
}

void printColored(RequestBook& book, std::string_view text, int fg, int row, int col) {
    printAt(book.door.screen, text, {.foreground = fg, .colorCodes = true},
            {.row = row, .col = col});
}

// Starts a new page when fewer than rowsNeeded rows are left above the
// pause row. Only a long sysop section needs this: a section of up to ten
// lines keeps everything on the first page where the list view puts it.
Ended keepRoom(RequestBook& book, int rowsNeeded) {
    if (book.list.listRow + rowsNeeded - 1 > kLastListRow) return pagePause(book);
    return std::nullopt;
}

void drawSysopBoxHead(RequestBook& book) {
    std::string top =
        framed(kTopLeft, repeat(kHorizontal, 19) + kTeeDown + repeat(kHorizontal, 54), kTopRight);
    std::string head = framed(kVertical, repeat(' ', 19) + kVertical + repeat(' ', 54), kVertical);
    std::string bullets = framed(kBullet, repeat(' ', 15), kBullet);
    std::string separator =
        framed(kTeeRight, repeat(kHorizontal, 19) + kBottomRight + repeat(' ', 54), kVertical);
    printAt(book.door.screen, top, {.foreground = book.color(1)}, {.row = 4, .col = 3});
    printAt(book.door.screen, head, {.foreground = book.color(1)}, {.row = 5, .col = 3});
    printAt(book.door.screen, bullets, {.foreground = book.color(3)}, {.row = 5, .col = 5});
    printAt(book.door.screen, "DOUBLE CREDIT", {.foreground = book.color(4)}, {.row = 5, .col = 7});
    printAt(book.door.screen, separator, {.foreground = book.color(1)}, {.row = 6, .col = 3});
}

void drawNoteLine(RequestBook& book) {
    for (const NotePiece& piece : notePieces()) {
        printAt(book.door.screen, piece.text, {.foreground = book.color(piece.colorEntry)},
                {.row = book.list.listRow, .col = piece.col});
    }
    book.list.listRow += 2;
}

struct Entry {
    std::string ownerName;
    std::string request;
};

// An entry as the list shows it: the owner line trimmed, without its
// brackets and upper-cased, and neither line with characters that would
// steer the caller's terminal.
Entry shownEntry(const RequestRecord& record) {
    std::string owner = trimBlanks(record.text);
    if (owner.size() < 2) {
        throw RunTimeError(5, location::RequestRead, 0,
                           std::string("reading ") + kRequestFileName +
                               ": an owner line of less than two characters");
    }
    if (!record.hasRequest) throw endsAfterOwnerLine();
    return Entry{withoutControlCharacters(upperCase(record.owner)),
                 withoutControlCharacters(record.request)};
}

void drawEntry(RequestBook& book, const Entry& entry) {
    int row = book.list.listRow;
    const std::string owner = shown(entry.ownerName, kOwnerShown);
    printAt(book.door.screen, "[" + std::string(owner.size(), ' ') + "]",
            {.foreground = book.color(12)}, {.row = row, .col = kOwnerCol - 1});
    printAt(book.door.screen, std::string(1, kBullet), {.foreground = book.color(10)},
            {.row = row, .col = 3});
    printAt(book.door.screen, shown(entry.request, kRequestShown), {.foreground = book.color(11)},
            {.row = row, .col = kRequestCol});
    printAt(book.door.screen, owner, {.foreground = book.color(13)},
            {.row = row, .col = kOwnerCol});
    book.list.listRow += 1;
}

void drawCountLine(RequestBook& book, float callerRequestCount) {
    std::string count = basicNumber(callerRequestCount);
    printAt(book.door.screen,
            "You Have" + std::string(count.size(), ' ') + " Requests On This List",
            {.foreground = book.color(8)}, {.row = 22, .col = 23});
    printAt(book.door.screen, count, {.foreground = book.color(9)}, {.row = 22, .col = 31});
}

}  // namespace

Ended pauseThenClear(RequestBook& book) {
    printAt(book.door.screen, "[PAUSE]",
            {.foreground = book.color(14), .letters = LetterCase::Upper, .colorCodes = true},
            {.row = kPauseRow, .col = 1});
    flushInput(book.door, InputSide::Both);
    if (Ended ended = waitForAnyKey(book)) return ended;
    clearBookScreen(book);
    return std::nullopt;
}

Ended pagePause(RequestBook& book) {
    if (Ended ended = pauseThenClear(book)) return ended;
    drawTitleBox(book);
    return std::nullopt;
}

std::span<const NotePiece> notePieces() {
    static constexpr NotePiece pieces[] = {
        {"NOTE: ", 5, 10},    {"Do ", 11, 8},
        {"Not ", 14, 9},      {"Request Something More Than Once & Be ", 18, 8},
        {"Specific ", 56, 9}, {"Not ", 65, 8},
        {"General ", 69, 9},
    };
    return pieces;
}

std::string titleLineOf(const ScreenState& st) {
    std::string left = st.programTitle + st.programVersion;
    std::string titleLine = left;
    size_t gap = 76 - std::min<size_t>(76, left.size() + kCreditLine.size());
    titleLine += std::string(gap, ' ');
    titleLine += kCreditLine;
    return titleLine.substr(0, 76);
}

void drawTitleBox(RequestBook& book) {
    const std::string titleLine = titleLineOf(book.door.screenState);
    printColored(book, framed(kTopLeft, repeat(kHorizontal, 78), kTopRight), book.color(5), 1, 1);
    printColored(book, framed(kVertical, repeat(' ', 78), kVertical), book.color(5), 2, 1);
    printColored(book, framed(kBottomLeft, repeat(kHorizontal, 78), kBottomRight), book.color(5), 3,
                 1);
    printColored(book, titleLine, book.color(7), 2, 3);
    book.list.listRow = 5;
    printAt(book.door.screen, book.door.state.bbsProgramName.substr(0, 30),
            {.foreground = book.color(6), .colorCodes = true},
            {.row = 2, .col = 1, .centred = true});
}

namespace {

// The list as it is drawn, record by record.
class ListDrawing {
public:
    explicit ListDrawing(RequestBook& book) : book_(book) {}

    // Draws one record of the file; false once the end marker is reached or
    // the call ended in a page pause.
    bool take(const RequestRecord& record) {
        switch (record.part) {
            case RequestPart::Note:
            case RequestPart::AfterEnd:
            case RequestPart::OtherEntries:  // only nextFor hands these out
            case RequestPart::SysopStart:
                break;
            case RequestPart::SysopLine:
                if (!sysopLine(record)) return false;
                break;
            case RequestPart::Entry: {
                if (!beforeEntries()) return false;
                Entry entry = shownEntry(record);
                if (isOwnersEntry(record, book_.settings.ownerTag)) callerRequestCount_ += 1;
                if (book_.list.listRow >= kPauseRow && !goesOn(pagePause(book_))) return false;
                drawEntry(book_, entry);
                break;
            }
            case RequestPart::EndMarker:
                return false;
        }
        return true;
    }

    // The sysop's box closes and the note line comes before the first entry,
    // the end marker or the end of the file, whichever comes first. False
    // when the call ended in a page pause.
    bool beforeEntries() {
        ListState& list = book_.list;
        if (boxOpen_) {
            if (!goesOn(keepRoom(book_, 1))) return false;
            printAt(book_.door.screen, framed(kBottomLeft, repeat(kHorizontal, 74), kBottomRight),
                    {.foreground = book_.color(1)}, {.row = list.listRow, .col = 3});
            list.listRow += 1;
            boxOpen_ = false;
        }
        if (noteDrawn_) return true;
        // The note line, the blank row under it and the first entry.
        if (!goesOn(keepRoom(book_, 3))) return false;
        drawNoteLine(book_);
        noteDrawn_ = true;
        return true;
    }

    // How the call ended in a page pause, if it did.
    const Ended& ended() const { return ended_; }
    float callerRequestCount() const { return callerRequestCount_; }

private:
    // False when the call ended in the pause; the ending is kept.
    bool goesOn(Ended pause) {
        if (pause) ended_ = std::move(pause);
        return !ended_;
    }

    bool sysopLine(const RequestRecord& record) {
        ListState& list = book_.list;
        if (!boxOpen_) {
            drawSysopBoxHead(book_);
            list.listRow = 7;
            boxOpen_ = true;
        }
        if (!goesOn(keepRoom(book_, 1))) return false;
        printAt(book_.door.screen, framed(kVertical, repeat(' ', 74), kVertical),
                {.foreground = book_.color(1)}, {.row = list.listRow, .col = 3});
        printAt(book_.door.screen, shown(trimBlanks(record.text), kSysopLineShown),
                {.foreground = book_.color(2)}, {.row = list.listRow, .col = kSysopLineCol});
        list.listRow += 1;
        return true;
    }

    RequestBook& book_;
    bool boxOpen_ = false;
    bool noteDrawn_ = false;
    float callerRequestCount_ = 0;
    Ended ended_;
};

}  // namespace

ListShown showList(RequestBook& book) {
    drawTitleBox(book);
    if (Ended ended = ensureRequestFile(book)) return {.ended = ended};
    book.list.listRow = 4;

    ListDrawing drawing(book);
    {
        RequestFileReader file(book.door.platform.files, requestPath(book));
        RequestRecord record;
        while (file.next(record) && drawing.take(record)) {
        }
    }
    const float count = drawing.callerRequestCount();
    if (drawing.ended() || !drawing.beforeEntries()) return {count, drawing.ended()};
    drawCountLine(book, count);
    return {count, std::nullopt};
}

}  // namespace wb::book

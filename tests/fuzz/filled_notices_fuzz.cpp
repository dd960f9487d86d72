#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "book_support.h"

namespace {

// A request file as its readers take it: the records up to the end marker,
// the sysop's notes after it and every notice, each in file order.
struct Reading {
    std::vector<std::string> head, notes, notices, callers;
    bool operator==(const Reading&) const = default;
};

std::string joinedLines(const wb::FilledNotice& notice) {
    std::string text;
    for (const std::string& line : wb::noticeLines(notice)) text += line + "\n";
    return text;
}

Reading readingOf(const std::string& bytes, const std::string& ownerTag) {
    Reading r;
    wb::RequestFileReader in(bytes);
    wb::FilledNoticeReader notices;
    wb::RequestRecord record;
    while (in.next(record)) {
        if (record.part != wb::RequestPart::AfterEnd) {
            r.head.push_back(std::string(record.text) + "\n" + std::string(record.request));
            continue;
        }
        const auto taken = notices.take(record.text);
        r.notes.insert(r.notes.end(), taken.released.begin(), taken.released.end());
        if (taken.line == wb::FilledNoticeReader::Line::Note) r.notes.emplace_back(record.text);
        if (taken.line != wb::FilledNoticeReader::Line::Notice) continue;
        const bool callers = wb::isOwnersNotice(notices.notice(), ownerTag);
        (callers ? r.callers : r.notices).push_back(joinedLines(notices.notice()));
    }
    const auto rest = notices.finish();
    r.notes.insert(r.notes.end(), rest.begin(), rest.end());
    return r;
}

// Whether every item of `part` stands in `whole`, in the same order.
bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    auto at = whole.begin();
    for (const std::string& item : part) {
        at = std::find(at, whole.end(), item);
        if (at == whole.end()) return false;
        ++at;
    }
    return true;
}

}  // namespace

// The screen of filled requests over any request file, for the caller
// named before the separator, who presses a key at every pause. The screen
// ends, or the visit ends in the request book's error screen with the file
// unchanged; once paged through, the caller's notices are gone (but one
// that must stay to keep the sysop's notes notes) and every other line
// reads as it did: the entries, the sysop's notes after the end marker and
// the other callers' notices.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data, size), 2);
    wb::fuzz::BookNode node(pieces[0]);
    // On at the virtual clock's noon, so the key waits find the hour left.
    node.book.door.caller.logonTime = "12:00";
    node.book.door.caller.logonMinute = 12 * 60;
    node.book.door.screenState.doorStartMinute = 12 * 60;
    const std::string& tag = node.book.settings.ownerTag;
    node.fp.writeFile(wb::book::kRequestFileName, pieces[1]);
    const Reading before = readingOf(pieces[1], tag);
    // Two rows at most a notice, fourteen rows a page.
    const auto pauses = static_cast<int64_t>(before.callers.size() / 7 + 2);
    for (int64_t i = 1; i <= pauses; ++i) node.link.script(i * 1000, " ");
    bool failed = false;
    try {
        wb::fuzz::require(!wb::book::showFilledNotices(node.book));
    } catch (const wb::RunTimeError&) {
        failed = true;
    }
    if (failed || before.callers.empty()) {
        wb::fuzz::require(node.list() == pieces[1]);
        return 0;
    }
    // A notice that cut a broken one short stays where taking it out would
    // let those notes run on into the lines after it; every other one goes.
    Reading after = readingOf(node.list(), tag);
    wb::fuzz::require(isSubsequence(after.callers, before.callers));
    after.callers = before.callers;
    wb::fuzz::require(after == before);
    return 0;
}

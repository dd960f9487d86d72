#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "book_support.h"

namespace {

using namespace wb::book;

// The list view over the file as it stands: the caller's count, or -1 when
// the list view refuses the file.
float listedCount(const std::string& userName, const std::string& list) {
    wb::fuzz::BookNode node(userName);
    node.fp.writeFile(kRequestFileName, list);
    node.pressAtEveryPause(list);
    try {
        const ListShown shown = showList(node.book);
        if (shown.ended) return -1;
        return shown.callerRequestCount;
    } catch (const wb::RunTimeError&) {
        return -1;
    } catch (const wb::ProgramEnded&) {
        return -1;
    }
}

int64_t entriesIn(const std::string& list) {
    wb::RequestFileReader reader(list);
    wb::RequestRecord record;
    int64_t entries = 0;
    while (reader.next(record)) entries += record.part == wb::RequestPart::Entry ? 1 : 0;
    return entries;
}

// Whether every owner line begins with "[": only then does each entry stay
// an entry when the one before it goes (an owner line without it right
// after the sysop section reads as a sysop line, as the format has it).
bool ownersBracketed(const std::string& list) {
    wb::RequestFileReader reader(list);
    wb::RequestRecord record;
    while (reader.next(record)) {
        if (record.part == wb::RequestPart::Entry && !record.text.starts_with('[')) return false;
    }
    return true;
}

}  // namespace

// The list view, the search and the three rewrites agree on which entries
// are the caller's, for any request file and caller: the search finds as
// many as the list view counts, an append counts them again under the lock,
// removing all takes exactly that many and removing one takes exactly one.
// The input is the caller's name and the file, cut by a separator.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data, size), 2);
    const std::string& name = pieces[0];
    const std::string& list = pieces[1];
    const float listed = listedCount(name, list);
    if (listed < 0) return 0;
    const auto count = static_cast<size_t>(listed);

    wb::fuzz::BookNode node(name);
    RequestBook& book = node.book;
    const std::string tag = "[" + book.settings.ownerTag + "]";
    auto restore = [&] { node.fp.writeFile(kRequestFileName, list); };
    restore();
    const std::vector<std::string> found =
        findCallerRequests(book, tag, std::numeric_limits<size_t>::max());
    wb::fuzz::require(found.size() == count);

    // The limit holds against the same count.
    book.settings.maxRequestsPerCaller = listed;
    wb::fuzz::require(!appendEntry(book, lockRequestFile(book).lock, "wanted"));
    wb::fuzz::require(node.list() == list);
    book.settings.maxRequestsPerCaller = listed + 1;
    wb::fuzz::require(appendEntry(book, lockRequestFile(book).lock, "wanted"));
    wb::fuzz::require(listedCount(name, node.list()) == listed + 1);

    // What the list view reads after a removal, where every entry stays one.
    const bool entriesStay = ownersBracketed(list);
    restore();
    removeAllEntries(book, lockRequestFile(book).lock, tag);
    wb::fuzz::require(!entriesStay || listedCount(name, node.list()) == 0);
    wb::fuzz::require(!entriesStay ||
                      entriesIn(node.list()) == entriesIn(list) - static_cast<int64_t>(count));

    if (count > 0) {
        restore();
        const std::string& last = found.back();
        ChosenRequest chosen{last, 0};
        for (size_t k = 0; k + 1 < found.size(); ++k) chosen.sameTextBefore += found[k] == last;
        removeOneEntry(book, lockRequestFile(book).lock, tag, chosen);
        wb::fuzz::require(!entriesStay || listedCount(name, node.list()) == listed - 1);
        wb::fuzz::require(!entriesStay || entriesIn(node.list()) == entriesIn(list) - 1);
    }
    return 0;
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "book_support.h"

// The list view and the removal's search over any request file, for the
// caller named before the separator. The caller presses a key at every
// pause and answers None; the visit shows the list or ends in the request
// book's error screen, and reading never changes the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data, size), 2);
    wb::fuzz::BookNode node(pieces[0]);
    node.fp.writeFile(wb::book::kRequestFileName, pieces[1]);
    const size_t lines = static_cast<size_t>(std::count(pieces[1].begin(), pieces[1].end(), '\n'));
    node.link.script(node.pressAtEveryPause(pieces[1]) * 1000, "N");
    try {
        const wb::book::ListShown shown = wb::book::showList(node.book);
        if (!shown.ended) {
            wb::fuzz::require(shown.callerRequestCount <= static_cast<float>(lines + 1));
            (void)wb::book::removeRequests(node.book);
        }
    } catch (const wb::RunTimeError&) {
    } catch (const wb::ProgramEnded&) {
    }
    wb::fuzz::require(node.list() == pieces[1]);

    // The reader's records, read from the file in blocks and from the bytes
    // in memory, are the same and together are every byte of the file.
    wb::RequestFileReader inMemory(pieces[1], wb::RequestFileReader::Checks::Text);
    wb::RequestFileReader fromFile(node.platform().files, wb::book::kRequestFileName);
    std::string joined(inMemory.hasByteOrderMark() ? wb::requestfile::kByteOrderMark : "");
    wb::RequestRecord a, b;
    while (inMemory.next(a)) {
        wb::fuzz::require(fromFile.next(b) && a.part == b.part && a.bytes == b.bytes &&
                          a.line == b.line && a.entry == b.entry && a.owner == b.owner);
        wb::fuzz::require(a.offset == static_cast<int64_t>(joined.size()));
        joined += a.bytes;
    }
    wb::fuzz::require(!fromFile.next(b) && joined == pieces[1]);
    return 0;
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "book_support.h"

namespace {

using namespace wb::book;
using Entry = std::pair<std::string, std::string>;  // owner line, request line

// A request file as its format has it: the lines up to the entries (those
// before "[SYSOP]", the sysop section start and the sysop lines), the
// entries, and "[END]" as the last line.
struct Shape {
    std::vector<std::string> head;
    std::vector<Entry> entries;
    bool sysopSection = false;
    bool operator==(const Shape&) const = default;
};

bool bracketed(const std::string& line) { return startsWith(line, "["); }
bool sysopLike(const std::string& line) {
    return wb::upperCase(wb::trimBlanks(line)) == kSysopStart;
}

// The file's shape, or nothing when a line stands where no rewrite can tell
// it for what it is (the limits the format gives): a sysop start spelled
// otherwise, a "[" line before the entries, an owner line with blanks
// around it or reading as the end marker, a request line that begins with
// "[", anything after the end marker.
std::optional<Shape> shapeOf(const std::vector<std::string>& lines) {
    Shape shape;
    size_t i = 0;
    auto sysop = std::find(lines.begin(), lines.end(), kSysopStart);
    if (sysop != lines.end()) {
        shape.sysopSection = true;
        const size_t start = static_cast<size_t>(sysop - lines.begin());
        for (; i <= start; ++i) shape.head.push_back(lines[i]);
        while (i < lines.size() && !bracketed(lines[i])) shape.head.push_back(lines[i++]);
    }
    for (size_t k = 0; k + 1 < shape.head.size(); ++k)
        if (bracketed(shape.head[k]) || sysopLike(shape.head[k])) return std::nullopt;
    while (i < lines.size() && lines[i] != kEndMarker) {
        const std::string& owner = lines[i];
        if (i + 1 >= lines.size()) return std::nullopt;
        const std::string& request = lines[i + 1];
        if (!bracketed(owner) || owner.size() < 2 || owner.back() != ']' ||
            owner != wb::trimBlanks(owner) || startsWith(owner, kEndMarker) || sysopLike(owner) ||
            bracketed(wb::trimBlanks(request)))
            return std::nullopt;
        shape.entries.emplace_back(owner, request);
        i += 2;
    }
    if (i + 1 != lines.size()) return std::nullopt;
    return shape;
}

// The file's lines, without the byte-order mark a file may begin with (the
// reader and every rewrite read past it and keep it).
std::vector<std::string> linesOf(wb::FileSystem& files) {
    std::vector<std::string> lines;
    auto reader = files.openText(kRequestFileName);
    std::string line;
    while (reader->readLine(line)) lines.push_back(line);
    if (!lines.empty() && startsWith(lines.front(), wb::requestfile::kByteOrderMark))
        lines.front().erase(0, wb::requestfile::kByteOrderMark.size());
    return lines;
}

}  // namespace

// The three rewrites. The first byte picks one (append, remove one, remove
// all), for removing one which of the caller's entries, and the caller's
// limit of requests; the rest holds the caller's name, the typed request
// and the request file, cut by separators. A rewrite either fails with the
// file unchanged or succeeds; a well-formed file stays well formed with
// exactly the entries it should keep, in order, and the lines above the
// entries unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data + 1, size - 1), 3);
    wb::fuzz::BookNode node(pieces[0]);
    RequestBook& book = node.book;
    node.fp.writeFile(kRequestFileName, pieces[2]);
    const std::vector<std::string> oldLines = linesOf(node.platform().files);
    const std::optional<Shape> old = shapeOf(oldLines);
    // What a caller can type: inputLine takes characters 32 to 127 only.
    std::string typed;
    std::copy_if(pieces[1].begin(), pieces[1].end(), std::back_inserter(typed), [](char c) {
        return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127;
    });
    const std::string request = stripRequest(typed).request;
    const std::string tag = "[" + book.settings.ownerTag + "]";
    std::vector<size_t> mine;  // where the caller's entries stand
    for (size_t k = 0; old && k < old->entries.size(); ++k)
        if (old->entries[k].first == tag) mine.push_back(k);
    ChosenRequest chosen{request, 0};
    if (!mine.empty()) {
        const size_t pick = mine[((data[0] >> 2) & 7) % mine.size()];
        chosen.request = old->entries[pick].second;
        for (size_t k : mine)
            if (k < pick && old->entries[k].second == chosen.request) ++chosen.sameTextBefore;
    }
    book.settings.maxRequestsPerCaller = static_cast<float>(1 + (data[0] >> 5));

    const int operation = data[0] % 3;
    bool added = false;
    try {
        if (operation == 0) added = appendEntry(book, lockRequestFile(book).lock, request);
        if (operation == 1) removeOneEntry(book, lockRequestFile(book).lock, tag, chosen);
        if (operation == 2) removeAllEntries(book, lockRequestFile(book).lock, tag);
    } catch (const wb::RunTimeError&) {
        wb::fuzz::require(!old);
        wb::fuzz::require(node.list() == pieces[2]);
        return 0;
    }
    const std::vector<std::string> lines = linesOf(node.platform().files);
    // A rewrite that writes leaves an end marker; lines after it stay after it.
    if (operation == 2 || added) {
        wb::fuzz::require(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return startsWith(line, kEndMarker);
        }));
    }
    if (!old) return 0;
    Shape expected = *old;
    auto& entries = expected.entries;
    if (operation == 0) {
        // The caller's limit holds against the entries in the file as it stands.
        wb::fuzz::require(added ==
                          (static_cast<float>(mine.size()) < book.settings.maxRequestsPerCaller));
        if (added) entries.emplace_back(tag, request);
    }
    if (operation == 1 && !mine.empty()) {
        const size_t pick = mine[((data[0] >> 2) & 7) % mine.size()];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    if (operation == 2) std::erase_if(entries, [&](const Entry& e) { return e.first == tag; });
    wb::fuzz::require(shapeOf(lines) == expected);
    return 0;
}

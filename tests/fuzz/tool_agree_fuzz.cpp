#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "book_support.h"

namespace {

using namespace wb;
using book::kRequestFileName;

// One entry as the sysop's tool lists it.
struct ToolEntry {
    int64_t number;
    std::string owner;
    std::string request;
    bool callers;    // the door's caller's, as the door compares owners
    bool bracketed;  // the owner line begins with "["
    bool operator==(const ToolEntry&) const = default;
};

// The entries as the tool reads them (the reader looking for the sysop
// section first) and their version, worked out on the way.
std::vector<ToolEntry> toolEntries(test::FakePlatform& fp, const std::string& tag,
                                   std::string& version) {
    RequestFileReader reader(*fp.files, fp.path(kRequestFileName));
    ListVersion whole;
    std::vector<ToolEntry> entries;
    RequestRecord r;
    while (reader.next(r)) {
        if (r.part != RequestPart::Entry) continue;
        whole.add(shownOwner(r), r.request);
        entries.push_back({r.entry, std::string(shownOwner(r)), std::string(r.request),
                           isOwnersEntry(r, tag), r.text.starts_with('[')});
    }
    version = whole.text();
    return entries;
}

// The same entries as a pass that watches for the sysop section on the way
// sees them, starting over where it meets one.
std::vector<ToolEntry> entriesOnTheWay(test::FakePlatform& fp, const std::string& tag) {
    RequestFileReader reader(*fp.files, fp.path(kRequestFileName), RequestFileReader::Checks::Shape,
                             RequestFileReader::SysopSearch::OnTheWay);
    for (;;) {
        std::vector<ToolEntry> entries;
        try {
            RequestRecord r;
            while (reader.next(r)) {
                if (r.part != RequestPart::Entry) continue;
                entries.push_back({r.entry, std::string(shownOwner(r)), std::string(r.request),
                                   isOwnersEntry(r, tag), r.text.starts_with('[')});
            }
            return entries;
        } catch (const RequestFileReader::SysopSectionMet&) {
            reader.rewind();
        }
    }
}

bool ownersBracketed(const std::vector<ToolEntry>& entries) {
    return std::all_of(entries.begin(), entries.end(), [](const ToolEntry& e) { return e.bracketed; });
}

// The list view's count of the caller's entries, or nothing when it
// refuses the file.
std::optional<float> listedCount(const std::string& userName, const std::string& list) {
    fuzz::BookNode node(userName);
    node.fp.writeFile(kRequestFileName, list);
    node.pressAtEveryPause(list);
    try {
        const book::ListShown shown = book::showList(node.book);
        if (shown.ended) return std::nullopt;
        return shown.callerRequestCount;
    } catch (const RunTimeError&) {
        return std::nullopt;
    } catch (const ProgramEnded&) {
        return std::nullopt;
    }
}

// What the checks of one input share: the node with the file, the caller's
// tag and the file as it was.
struct Agreement {
    fuzz::BookNode& node;
    const std::string& name;
    const std::string& list;
    std::string tag = node.book.settings.ownerTag;
    RequestFilePlace place{*node.fp.files, node.fp.dir(), {}};
    void restore() { node.fp.writeFile(kRequestFileName, list); }
    std::vector<ToolEntry> entriesOf(const std::string& bytes) const {
        fuzz::BookNode other(name);
        other.fp.writeFile(kRequestFileName, bytes);
        std::string unusedVersion;
        return toolEntries(other.fp, tag, unusedVersion);
    }
};

// The door's removal of the caller's entries and the tool's, on the same file.
void removalsAgree(Agreement& a, const std::vector<ToolEntry>& entries, const std::string& version,
                   int64_t callers) {
    a.restore();
    removeOwnerRequests(a.place, a.tag);
    const std::string byDoor = a.node.list();
    a.restore();
    const SysopRemoval byTool = removeChosenEntries(
        a.place, [&](const RequestRecord& r) { return isOwnersEntry(r, a.tag); });
    fuzz::require(static_cast<int64_t>(byTool.removed.size()) == callers);
    fuzz::require(byTool.version == version);
    // Where every owner line begins with "[", each entry stays one when
    // the one before it goes (an owner line without it right after the
    // sysop section reads as a sysop line, as the format has it).
    fuzz::require(byTool.outcome == RewriteOutcome::Unchanged
                      ? a.node.list() == a.list
                      : !ownersBracketed(entries) || a.entriesOf(a.node.list()) == a.entriesOf(byDoor));
    fuzz::require(byDoor == withoutOwnersBytes(a.list, a.tag));
}

// A removal by number: under the list's version it takes that entry
// alone; under another version of as many entries, nothing.
void numberedRemovalAgrees(Agreement& a, const std::vector<ToolEntry>& entries,
                           const std::string& version) {
    if (entries.empty()) return;
    const auto count = static_cast<int64_t>(entries.size());
    const ToolEntry& last = entries.back();
    a.restore();
    ListVersion other;
    for (int64_t i = 0; i < count; ++i) other.add("SOMEONE", std::to_string(i));
    if (other.text() != version) {
        const SysopRemoval stale = removeNumberedEntries(a.place, {last.number}, other.text(), count);
        fuzz::require(stale.outcome == RewriteOutcome::Changed && a.node.list() == a.list);
    }
    const SysopRemoval removed = removeNumberedEntries(a.place, {last.number}, version, count);
    fuzz::require(removed.outcome == RewriteOutcome::Written && removed.removed.size() == 1);
    fuzz::require(removed.removed[0].owner == last.owner &&
                  removed.removed[0].request == last.request);
    fuzz::require(a.entriesOf(a.node.list()).size() + 1 == entries.size());
}

// The notice as it stands, set again: nothing written.
void unchangedNoticeWritesNothing(Agreement& a) {
    a.restore();
    std::vector<std::string> notice;
    RequestFileReader reader(a.list);
    RequestRecord r;
    bool settable = true;
    while (reader.next(r)) {
        if (r.part != RequestPart::SysopLine) continue;
        notice.push_back(trimBlanks(r.text));
        settable = settable && !notice.back().starts_with('[') &&
                   notice.back().find('\r') == std::string::npos;
    }
    if (!settable) return;
    fuzz::require(setSysopSection(a.place, notice) == RewriteOutcome::Unchanged);
    fuzz::require(a.node.list() == a.list);
}

}  // namespace

// The sysop's tool, the door's list view and the rewrites agree, for any
// request file and caller: the tool's entries are the door's, whichever way
// the reader finds the sysop section; the tool counts the caller's entries
// as the list view does; its removal of the caller's entries leaves what
// the door's own removal leaves; a removal by number under the list's
// version takes that entry alone, and under any other version nothing; a
// notice set to what it is writes nothing. The input is the caller's name
// and the file, cut by a separator.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::piecesOf(fuzz::textOf(data, size), 2);
    const std::string& name = pieces[0];
    const std::string& list = pieces[1];
    const std::optional<float> listed = listedCount(name, list);
    if (!listed) return 0;

    fuzz::BookNode node(name);
    Agreement a{node, name, list};
    a.restore();
    std::string version;
    const std::vector<ToolEntry> entries = toolEntries(node.fp, a.tag, version);
    fuzz::require(entriesOnTheWay(node.fp, a.tag) == entries);
    int64_t callers = 0;
    for (const ToolEntry& e : entries) callers += e.callers ? 1 : 0;
    fuzz::require(static_cast<float>(callers) == *listed);

    removalsAgree(a, entries, version, callers);
    numberedRemovalAgrees(a, entries, version);
    unchangedNoticeWritesNothing(a);
    return 0;
}

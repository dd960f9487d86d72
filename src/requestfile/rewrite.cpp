// The request file's rewrites. Each takes the lock, reads the old file once
// through RequestFileReader, and writes the new version to WishBrd.New:
// the records it keeps go over as the spans of the old file they are,
// gathered while they follow one another in the old file; a long span that
// keeps its place within a page is copied from file to file without passing
// through the program, any other is written from the reader's buffer before
// the reader refills it. A record that does not end in CR LF is written line
// by line with CR LF, as every other writer of the file writes it. The
// rename puts the new version in place in one step.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "requestfile/requestfile.h"
#include "requestfile/rewrite_internal.h"

namespace wb {

namespace {

using Step = RequestFileError::Step;

template <typename Action>
auto fileStep(Step step, const std::string& what, Action&& action) -> decltype(action()) {
    try {
        return action();
    } catch (const RequestFileError&) {
        // Already the failure of a step of its own: it keeps its step.
        throw;
    } catch (const RunTimeError& e) {
        throw RequestFileError(step, what, e.number, e.systemError);
    }
}

// An owner tag no line holds whole (a line end is never part of a line).
constexpr std::string_view kNoOwner = "\n\n";

[[noreturn]] void endsAfterOwnerLine() {
    throw RequestFileError(Step::Content, requestfile::kEndsAfterOwnerLine);
}

// Whether the old file is still byte for byte `expected`, record by record.
class VersionCheck {
public:
    explicit VersionCheck(std::optional<std::string_view> expected) : expected_(expected) {}
    void start(const RequestFileReader& reader) {
        if (!expected_) return;
        const std::string_view bom = reader.hasByteOrderMark() ? requestfile::kByteOrderMark : "";
        same_ = expected_->substr(0, bom.size()) == bom;
        end_ = static_cast<int64_t>(bom.size());
    }
    void see(const RequestRecord& record) {
        if (!expected_ || !same_) return;
        const auto at = static_cast<size_t>(record.offset);
        same_ = at <= expected_->size() && expected_->substr(at, record.bytes.size()) == record.bytes;
        end_ = record.endOffset;
    }
    // After the last record.
    bool holds() const {
        return !expected_ || (same_ && end_ == static_cast<int64_t>(expected_->size()));
    }

private:
    std::optional<std::string_view> expected_;
    bool same_ = true;
    int64_t end_ = 0;
};

}  // namespace

namespace rewrite {

std::string_view blanksTrimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Spans from this long on may be copied from the old file rather than
// written from the reader's buffer.
constexpr int64_t kCopyFromFileAt = 64 * 1024;
// Pages of the page cache, and the blocks a file system shares between two
// files, are this long or a whole number of times as long.
constexpr int64_t kPageSize = 4096;

void Copier::keep(const RequestRecord& record) {
    if (!record.crlf) {
        flush();
        put(record.text);
        if (record.part == RequestPart::Entry && record.hasRequest) put(record.request);
        return;
    }
    const bool follows = to_ > from_ && record.offset == to_;
    const bool adjacent = !held_.empty() && held_.data() + held_.size() == record.bytes.data();
    if (follows && (adjacent || source_ != nullptr)) {
        to_ = record.endOffset;
        held_ = adjacent ? std::string_view(held_.data(), held_.size() + record.bytes.size())
                         : std::string_view();
        return;
    }
    flush();
    from_ = record.offset;
    to_ = record.endOffset;
    held_ = record.bytes;
    inStep_ = (from_ - written_) % kPageSize == 0;
}

void Copier::put(std::string_view line) {
    flush();
    fileStep(Step::Write, std::string("writing ") + requestfile::kTempName,
             [&] { out_.writeLine(line); });
    written_ += static_cast<int64_t>(line.size()) + 2;
}

void Copier::putBytes(std::string_view bytes) {
    flush();
    fileStep(Step::Write, std::string("writing ") + requestfile::kTempName,
             [&] { out_.write(bytes); });
    written_ += static_cast<int64_t>(bytes.size());
}

void Copier::flush() {
    if (to_ == from_) return;
    const int64_t from = from_;
    const int64_t count = to_ - from_;
    const std::string_view held = held_;
    const bool fromFile = source_ != nullptr && inStep_ && count >= kCopyFromFileAt;
    from_ = to_ = 0;
    held_ = {};
    fileStep(Step::Write, std::string("writing ") + requestfile::kTempName, [&] {
        if (fromFile || held.empty()) {
            out_.copyRange(*source_, from, count);
        } else {
            out_.write(held);
        }
    });
    written_ += count;
}

void Copier::beforeRefill() {
    if (source_ == nullptr || !inStep_ || to_ - from_ < kCopyFromFileAt) {
        flush();
    } else {
        held_ = {};
    }
}

AppendResult appendWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag,
                        std::string_view request, double limit) {
    RequestRecord record;
    int64_t ownerEntries = 0;
    auto putEntry = [&] {
        out.put("[" + std::string(ownerTag) + "]");
        out.put(request);
    };
    while (in.nextFor(record, ownerTag)) {
        if (record.part == RequestPart::Entry) {
            if (!record.hasRequest) endsAfterOwnerLine();
            if (isOwnersEntry(record, ownerTag)) ++ownerEntries;
        }
        if (record.part == RequestPart::EndMarker) {
            if (static_cast<double>(ownerEntries) >= limit)
                return {RewriteOutcome::Unchanged, ownerEntries};
            putEntry();
            out.keep(record);
            while (in.next(record)) out.keep(record);
            return {RewriteOutcome::Written, ownerEntries};
        }
        out.keep(record);
    }
    if (static_cast<double>(ownerEntries) >= limit)
        return {RewriteOutcome::Unchanged, ownerEntries};
    putEntry();
    out.put(requestfile::kEndMarker);
    return {RewriteOutcome::Written, ownerEntries};
}

RemoveAllResult removeAllWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag) {
    RequestRecord record;
    bool marker = false;
    RemoveAllResult result{RewriteOutcome::Written, {}};
    while (in.nextFor(record, ownerTag)) {
        if (record.part == RequestPart::Entry) {
            if (!record.hasRequest) endsAfterOwnerLine();
            if (isOwnersEntry(record, ownerTag)) {
                result.removedRequests.emplace_back(record.request);
                out.drop();
                continue;
            }
        }
        marker = marker || record.part == RequestPart::EndMarker;
        out.keep(record);
    }
    if (!marker) out.put(requestfile::kEndMarker);
    return result;
}

RewriteOutcome removeOneWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag,
                             std::string_view request, int sameTextBefore) {
    RequestRecord record;
    bool dropped = false;
    int sameText = 0;
    while (in.nextFor(record, ownerTag)) {
        if (record.part == RequestPart::Entry) {
            if (!record.hasRequest) endsAfterOwnerLine();
            if (!dropped && isOwnersEntry(record, ownerTag) && record.request == request &&
                sameText++ == sameTextBefore) {
                dropped = true;
                out.drop();
                continue;
            }
        }
        out.keep(record);
    }
    return dropped ? RewriteOutcome::Written : RewriteOutcome::Unchanged;
}

RewriteOutcome removeEntriesWalk(RequestFileReader& in, Copier& out,
                                 const std::vector<ChosenEntry>& chosen,
                                 std::optional<std::string_view> unchangedSince) {
    std::map<int64_t, const ChosenEntry*> byNumber;
    for (const ChosenEntry& entry : chosen) byNumber[entry.entry] = &entry;
    VersionCheck version(unchangedSince);
    version.start(in);
    size_t found = 0;
    RequestRecord record;
    while (in.next(record)) {
        version.see(record);
        if (record.part == RequestPart::Entry) {
            if (!record.hasRequest) endsAfterOwnerLine();
            auto it = byNumber.find(record.entry);
            if (it != byNumber.end()) {
                if (it->second->ownerLine != record.text || it->second->request != record.request) {
                    return RewriteOutcome::Changed;
                }
                ++found;
                out.drop();
                continue;
            }
        }
        out.keep(record);
    }
    if (found != byNumber.size() || !version.holds()) return RewriteOutcome::Changed;
    return found == 0 ? RewriteOutcome::Unchanged : RewriteOutcome::Written;
}

RewriteOutcome sysopSectionWalk(RequestFileReader& in, Copier& out,
                                const std::vector<std::string>& lines,
                                std::optional<std::string_view> unchangedSince,
                                bool* unchangedLines, int64_t* seenLines) {
    VersionCheck version(unchangedSince);
    version.start(in);
    auto putLines = [&] {
        for (const std::string& line : lines) out.put(line);
    };
    if (!in.hasSysopSection()) {
        out.put(requestfile::kSysopStart);
        putLines();
    }
    bool same = in.hasSysopSection() || lines.empty();
    bool endsAfterOwner = false;
    size_t seen = 0;
    RequestRecord record;
    // Past the section the entries are only copied: runs of them may come
    // as one record, for an owner tag no owner line holds.
    while (in.nextFor(record, kNoOwner)) {
        version.see(record);
        endsAfterOwner = endsAfterOwner || (record.part == RequestPart::Entry && !record.hasRequest);
        if (record.part == RequestPart::SysopLine) {
            same = same && seen < lines.size() && blanksTrimmed(record.text) == lines[seen];
            ++seen;
            out.drop();
            continue;
        }
        out.keep(record);
        if (record.part == RequestPart::SysopStart) putLines();
    }
    same = same && seen == lines.size();
    if (unchangedLines != nullptr) *unchangedLines = same;
    if (seenLines != nullptr) *seenLines = static_cast<int64_t>(seen);
    // A list that would stay as it is need not be one the door can read.
    if (endsAfterOwner && !(unchangedLines != nullptr && same)) endsAfterOwnerLine();
    return version.holds() ? RewriteOutcome::Written : RewriteOutcome::Changed;
}

void sysopRemovalWalk(RequestFileReader& in, Copier& out, RemovalPass& pass) {
    pass.result.removed.clear();
    pass.firstVersion.clear();
    pass.endsAfterOwner = false;
    ListVersion whole;
    RequestRecord record;
    while (in.next(record)) {
        if (record.part == RequestPart::Entry) {
            const std::string_view owner = shownOwner(record);
            whole.add(owner, record.request);
            if (whole.entries() == pass.count) pass.firstVersion = whole.text();
            pass.endsAfterOwner = pass.endsAfterOwner || !record.hasRequest;
            if (pass.chosen(record)) {
                pass.result.removed.push_back(
                    {record.entry, std::string(owner), std::string(record.request)});
                out.drop();
                if (!pass.newOwnerLine.empty()) {
                    out.put(pass.newOwnerLine);
                    out.put(record.request);
                }
                continue;
            }
        }
        out.keep(record);
    }
    if (pass.count == 0) pass.firstVersion = ListVersion().text();
    pass.result.version = whole.text();
}

}  // namespace rewrite

std::string RequestFilePlace::pathOf(std::string_view name) const {
    if (directory.empty()) return std::string(name);
    std::string path = directory;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

namespace {

std::unique_ptr<FileLock> takeLock(const RequestFilePlace& place) {
    const std::string lockPath = place.pathOf(requestfile::kLockName);
    if (place.lock) return place.lock(place.files, lockPath);
    return fileStep(Step::Lock, std::string("locking ") + requestfile::kLockName,
                    [&] { return place.files.lockExclusive(lockPath); });
}

std::string requestPath(const RequestFilePlace& place) {
    return fileStep(Step::Look, std::string("looking for ") + requestfile::kFileName,
                    [&] { return place.files.pathForCreate(place.pathOf(requestfile::kFileName)); });
}

// The list and where its new version goes, found once for the whole
// rewrite: the file read is the file replaced, even if the list's link is
// re-pointed in between. path: as requestPath gives it.
struct RequestTarget {
    std::string path;
    std::optional<ReplaceTarget> target;  // empty: a link that leads nowhere, no regular file

    const std::string& readPath() const { return target ? target->path : path; }
    std::unique_ptr<TextWriter> openWriter(FileSystem& files) const {
        // Without a target the writer fails as it always has on such a path.
        return target ? files.openReplaceAt(*target, requestfile::kTempName)
                      : files.openReplace(path, requestfile::kTempName);
    }
};

RequestTarget requestTarget(const RequestFilePlace& place) {
    RequestTarget found{requestPath(place), std::nullopt};
    try {
        found.target = place.files.replaceTargetOf(found.path, AtLink::Follow);
    } catch (const RunTimeError&) {
        // The reader's open or the writer's fails on it, at its own step.
    }
    return found;
}

void checkSysopLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (!line.empty() && line.front() == '[') {
            throw std::invalid_argument("a sysop section line may not begin with \"[\"");
        }
        if (line.find_first_of("\r\n") != std::string::npos) {
            throw std::invalid_argument("a sysop section line holds a line end");
        }
    }
}

// What a trial writes to: nothing.
class DiscardWriter final : public TextWriter {
public:
    void writeLine(std::string_view) override {}
    void write(std::string_view) override {}
    void copyRange(RecordFile&, int64_t, int64_t) override {}
    void commit() override {}
};

std::unique_ptr<TextWriter> newVersion(const RequestFilePlace& place, const RequestTarget& list) {
    if (place.dryRun) return std::make_unique<DiscardWriter>();
    return fileStep(Step::Create, std::string("creating ") + requestfile::kTempName,
                    [&] { return list.openWriter(place.files); });
}

// One read-modify-write under the lock; the walk decides what is kept and
// whether the new version goes in place. The reader watches for a sysop
// section start on the way: where it meets one after entries, the walk
// starts over on a new WishBrd.New, knowing it.
template <typename Walk>
RewriteOutcome rewriteFile(const RequestFilePlace& place, Walk&& walk) {
    auto lock = place.dryRun ? nullptr : takeLock(place);
    const RequestTarget list = requestTarget(place);
    RequestFileReader in(place.files, list.readPath(), RequestFileReader::Checks::Shape,
                         RequestFileReader::SysopSearch::OnTheWay);
    for (;;) {
        auto writer = newVersion(place, list);
        rewrite::Copier out(*writer, in.sourceFile());
        in.onRefill([&] { out.beforeRefill(); });
        RewriteOutcome outcome{};
        try {
            if (in.hasByteOrderMark()) out.putBytes(requestfile::kByteOrderMark);
            outcome = walk(in, out);
        } catch (const RequestFileReader::SysopSectionMet&) {
            in.onRefill({});
            in.rewind();
            continue;
        }
        in.onRefill({});
        if (outcome != RewriteOutcome::Written || place.dryRun) return outcome;
        out.flush();
        fileStep(Step::Replace, std::string("replacing ") + requestfile::kFileName,
                 [&] { writer->commit(); });
        return outcome;
    }
}

}  // namespace

RewriteOutcome rewrite::rewriteUnderLock(
    const RequestFilePlace& place,
    const std::function<RewriteOutcome(RequestFileReader& in, rewrite::Copier& out)>& walk) {
    return rewriteFile(place, walk);
}

AppendResult appendRequest(const RequestFilePlace& place, std::string_view ownerTag,
                           std::string_view request, double limit) {
    // The walk may run more than once; the last run's tally is the file's.
    AppendResult result{RewriteOutcome::Unchanged, 0};
    result.outcome = rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        result = rewrite::appendWalk(in, out, ownerTag, request, limit);
        return result.outcome;
    });
    return result;
}

std::vector<std::string> removeOwnerRequests(const RequestFilePlace& place,
                                             std::string_view ownerTag) {
    std::vector<std::string> removed;
    rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        rewrite::RemoveAllResult walked = rewrite::removeAllWalk(in, out, ownerTag);
        removed = std::move(walked.removedRequests);
        return walked.outcome;
    });
    return removed;
}

RewriteOutcome removeOwnerRequest(const RequestFilePlace& place, std::string_view ownerTag,
                                  std::string_view request, int sameTextBefore) {
    return rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        return rewrite::removeOneWalk(in, out, ownerTag, request, sameTextBefore);
    });
}

RewriteOutcome removeEntries(const RequestFilePlace& place, const std::vector<ChosenEntry>& chosen,
                             std::optional<std::string_view> unchangedSince) {
    return rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        return rewrite::removeEntriesWalk(in, out, chosen, unchangedSince);
    });
}

RewriteOutcome replaceSysopSection(const RequestFilePlace& place,
                                   const std::vector<std::string>& lines,
                                   std::optional<std::string_view> unchangedSince) {
    checkSysopLines(lines);
    return rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        return rewrite::sysopSectionWalk(in, out, lines, unchangedSince);
    });
}

RewriteOutcome replaceRequestFile(const RequestFilePlace& place, const FileFingerprint& expected,
                                  const std::function<void(TextWriter& out)>& write) {
    auto lock = place.dryRun ? nullptr : takeLock(place);
    const RequestTarget list = requestTarget(place);
    if (fingerprintOf(place.files, list.readPath()) != expected) return RewriteOutcome::Changed;
    auto writer = newVersion(place, list);
    fileStep(Step::Write, std::string("writing ") + requestfile::kTempName, [&] { write(*writer); });
    if (place.dryRun) return RewriteOutcome::Written;
    fileStep(Step::Replace, std::string("replacing ") + requestfile::kFileName,
             [&] { writer->commit(); });
    return RewriteOutcome::Written;
}

RewriteOutcome replaceRequestFile(const RequestFilePlace& place, std::string_view expected,
                                  std::string_view newBytes) {
    const FileFingerprint version = fingerprintOf(expected);
    if (expected == newBytes) {
        auto lock = place.dryRun ? nullptr : takeLock(place);
        return fingerprintOf(place.files, requestPath(place)) == version ? RewriteOutcome::Unchanged
                                                                         : RewriteOutcome::Changed;
    }
    return replaceRequestFile(place, version, [&](TextWriter& out) { out.write(newBytes); });
}

namespace {

// The sysop's removal (or renaming) walk under the lock, taken only when
// the list is still the version the sysop saw.
SysopRemoval versionedRemoval(const RequestFilePlace& place, rewrite::RemovalPass& pass,
                              std::string_view expected) {
    pass.result.outcome = rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        rewrite::sysopRemovalWalk(in, out, pass);
        if (pass.firstVersion != expected) return RewriteOutcome::Changed;
        if (pass.endsAfterOwner) endsAfterOwnerLine();
        return pass.result.removed.empty() ? RewriteOutcome::Unchanged : RewriteOutcome::Written;
    });
    return pass.result;
}

}  // namespace

SysopRemoval removeNumberedEntries(const RequestFilePlace& place, const std::set<int64_t>& numbers,
                                   std::string_view expected, int64_t count) {
    const std::function<bool(const RequestRecord&)> chosen = [&](const RequestRecord& entry) {
        return numbers.contains(entry.entry);
    };
    rewrite::RemovalPass pass{chosen, count, {}, false, {}};
    return versionedRemoval(place, pass, expected);
}

SysopRemoval removeChosenEntries(const RequestFilePlace& place,
                                 const std::function<bool(const RequestRecord&)>& chosen) {
    rewrite::RemovalPass pass{chosen, -1, {}, false, {}};
    pass.result.outcome = rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        rewrite::sysopRemovalWalk(in, out, pass);
        if (pass.result.removed.empty()) return RewriteOutcome::Unchanged;
        if (pass.endsAfterOwner) endsAfterOwnerLine();
        return RewriteOutcome::Written;
    });
    return pass.result;
}

SysopRemoval renameEntries(const RequestFilePlace& place,
                           const std::function<bool(const RequestRecord&)>& chosen,
                           std::string_view ownerLine, std::string_view expected, int64_t count) {
    if (ownerLine.empty() || ownerLine.find_first_of("\r\n") != std::string_view::npos) {
        throw std::invalid_argument("an owner line must be one line of text");
    }
    rewrite::RemovalPass pass{chosen, count, {}, false, {}, ownerLine};
    return versionedRemoval(place, pass, expected);
}

RewriteOutcome setSysopSection(const RequestFilePlace& place, const std::vector<std::string>& lines,
                               int64_t* previousLines) {
    checkSysopLines(lines);
    return rewriteFile(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        bool same = false;
        const RewriteOutcome outcome =
            rewrite::sysopSectionWalk(in, out, lines, std::nullopt, &same, previousLines);
        return same ? RewriteOutcome::Unchanged : outcome;
    });
}

std::string readRequestFile(const RequestFilePlace& place) {
    const std::string path = requestPath(place);
    return fileStep(Step::Read, "reading " + path, [&] { return place.files.readAll(path); });
}

}  // namespace wb

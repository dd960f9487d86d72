// The request book's side of the request file: its creation, the caller's
// three rewrites and the search for the caller's entries, with the lock
// waited for while the caller stays watched. The reading and the rewrites
// themselves are the request file library's, whose failures reach the
// request book's trap as they are.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

// Runs one step on the file system directly; a refused operation fails
// with the step's location number and names the step and the file.
template <typename Step>
auto fileStep(int where, std::string_view doing, std::string_view file, Step&& step)
    -> decltype(step()) {
    try {
        return step();
    } catch (const RunTimeError& e) {
        throw RunTimeError(e.number, where, e.systemError,
                           std::string(doing) + " " + std::string(file));
    }
}

// The owner tag inside a bracketed one.
std::string_view unbracketed(std::string_view bracketedTag) {
    if (bracketedTag.size() < 2) return {};
    return bracketedTag.substr(1, bracketedTag.size() - 2);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

std::vector<std::string> split(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find("\r\n");
        lines.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 2);
    }
    return lines;
}

// A rewrite of lines in memory, through the same walk as the file's.
template <typename Rewrite>
std::vector<std::string> rewrittenLines(const std::vector<std::string>& old, Rewrite&& rewrite) {
    const std::string bytes = joined(old);
    return split(rewrite(std::string_view(bytes)));
}

}  // namespace

std::string requestPath(RequestBook& book) {
    FileSystem& files = book.door.platform.files;
    return fileStep(location::RequestLook, "looking for", kRequestFileName,
                    [&] { return files.pathForCreate(kRequestFileName); });
}

// The exclusive lock on WishBrd.Lck. While another node holds it the caller
// stays watched, so nothing is written for a caller who has gone.
HeldLock lockRequestFile(RequestBook& book) {
    Door& door = book.door;
    Clock& clock = door.platform.clock;
    Ended ended;
    // The link's wait wakes for the caller's input, a hang-up and the
    // termination signals alike.
    const std::array<InputSource*, 1> line = {&door.link};
    auto pause = [&](int64_t ms) {
        if ((ended = lookAtTheLine(door))) return false;
        if (ms == 0) return true;
        const int64_t retryAt = clock.monotonicMs() + ms;
        if (clock.waitForInput(ms, line)) {
            if ((ended = lookAtTheLine(door))) return false;
            // Only keys from the caller: they stay for whatever reads keys
            // next, and the pause runs out without looking at them again.
            const int64_t now = clock.monotonicMs();
            if (now < retryAt) clock.sleepMs(retryAt - now);
        }
        return true;
    };
    const LockWait wait{clock, pause,
                        std::string("locking ") + kRequestLockName + ": held elsewhere for half a minute"};
    auto lock = waitForLock(door.platform.files, kRequestLockName, wait);
    return {std::move(lock), ended};
}

namespace {

// Where the door's request file is: the current directory, and the lock
// lockRequestFile took, which the rewrite holds to its end.
RequestFilePlace placeOf(RequestBook& book, std::unique_ptr<FileLock>& lock) {
    return RequestFilePlace{book.door.platform.files, "",
                            [&lock](FileSystem&, const std::string&) { return std::move(lock); }};
}

}  // namespace

std::vector<std::string> appendedLines(const std::vector<std::string>& old,
                                       std::string_view ownerTag, std::string_view request) {
    return rewrittenLines(old, [&](std::string_view bytes) {
        return appendedBytes(bytes, ownerTag, request);
    });
}

std::vector<std::string> withoutAllEntries(const std::vector<std::string>& old,
                                           std::string_view bracketedTag) {
    return rewrittenLines(old, [&](std::string_view bytes) {
        return withoutOwnersBytes(bytes, unbracketed(bracketedTag));
    });
}

std::vector<std::string> withoutOneEntry(const std::vector<std::string>& old,
                                         std::string_view bracketedTag,
                                         const ChosenRequest& chosen) {
    return rewrittenLines(old, [&](std::string_view bytes) {
        return withoutOneRequestBytes(bytes, unbracketed(bracketedTag), chosen.request,
                                      chosen.sameTextBefore);
    });
}

std::vector<std::string> findCallerRequests(RequestBook& book, std::string_view bracketedTag,
                                            size_t limit) {
    const std::string_view tag = unbracketed(bracketedTag);
    std::vector<std::string> found;
    RequestFileReader in(book.door.platform.files, requestPath(book),
                         RequestFileReader::Checks::Shape, RequestFileReader::SysopSearch::OnTheWay);
    for (;;) {
        try {
            found.clear();
            RequestRecord record;
            while (in.nextFor(record, tag)) {
                if (record.part == RequestPart::EndMarker) break;
                if (record.part != RequestPart::Entry) continue;
                if (!record.hasRequest) throw endsAfterOwnerLine();
                if (found.size() < limit && isOwnersEntry(record, tag)) {
                    found.emplace_back(record.request);
                }
            }
            return found;
        } catch (const RequestFileReader::SysopSectionMet&) {
            // What was taken for entries were notes: once more, knowing.
            in.rewind();
        }
    }
}

std::vector<FilledNotice> findCallerNotices(RequestBook& book) {
    FileSystem& files = book.door.platform.files;
    const bool there = fileStep(location::RequestLook, "looking for", kRequestFileName,
                                [&] { return files.exists(kRequestFileName); });
    if (!there) return {};
    RequestFileReader in(files, requestPath(book));
    return ownersNotices(in, book.settings.ownerTag);
}

void removeCallerNotices(RequestBook& book, std::unique_ptr<FileLock> lock,
                         const std::vector<FilledNotice>& shown) {
    removeShownNotices(placeOf(book, lock), book.settings.ownerTag, shown);
}

Ended ensureRequestFile(RequestBook& book) {
    FileSystem& files = book.door.platform.files;
    auto missing = [&] {
        return !fileStep(location::RequestLook, "looking for", kRequestFileName,
                         [&] { return files.exists(kRequestFileName); });
    };
    if (!missing()) return std::nullopt;
    printAt(book.door.screen, "Creating New Wishboard", {.foreground = 15},
            {.row = 10, .col = 1, .centred = true});
    const HeldLock held = lockRequestFile(book);
    if (held.ended) return held.ended;
    // Another node may have created it while this one waited for the lock.
    if (!missing()) return std::nullopt;
    const std::string path = requestPath(book);
    auto writer = fileStep(location::RequestCreate, "creating", kRequestTempName,
                           [&] { return files.openReplace(path, kRequestTempName); });
    fileStep(location::RequestWrite, "writing", kRequestTempName, [&] { writer->writeLine(kEndMarker); });
    fileStep(location::RequestReplace, "replacing", kRequestFileName, [&] { writer->commit(); });
    return std::nullopt;
}

bool appendEntry(RequestBook& book, std::unique_ptr<FileLock> lock, std::string_view request) {
    const std::string tag = upperCase(book.settings.ownerTag);
    const double limit = book.settings.maxRequestsPerCaller;
    // The count the list view showed may be out of date by now.
    return appendRequest(placeOf(book, lock), tag, request, limit).outcome ==
           RewriteOutcome::Written;
}

std::vector<std::string> removeAllEntries(RequestBook& book, std::unique_ptr<FileLock> lock,
                                          std::string_view bracketedTag) {
    return removeOwnerRequests(placeOf(book, lock), unbracketed(bracketedTag));
}

bool removeOneEntry(RequestBook& book, std::unique_ptr<FileLock> lock,
                    std::string_view bracketedTag, const ChosenRequest& chosen) {
    // Gone already (another node of the same caller): nothing is written.
    return removeOwnerRequest(placeOf(book, lock), unbracketed(bracketedTag), chosen.request,
                              chosen.sameTextBefore) == RewriteOutcome::Written;
}

}  // namespace wb::book

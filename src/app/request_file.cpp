// The request file: its creation, its three rewrites and the search for the
// caller's entries. Every rewrite runs under an exclusive lock on
// WishBrd.Lck, reads the old file once, line by line, writes the new version
// to WishBrd.New as it goes and renames it over WishBrd.Lst in one step, so
// other nodes never see a half-written or missing file, two writers never
// interleave, and no rewrite holds the whole file in memory.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

// Location numbers of the request file's steps, as the error log shows them.
std::string_view trimmedView(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// A line the list view takes for the start of the sysop section: "[SYSOP]"
// once trimmed, in any letter case.
bool readsAsSysopStart(std::string_view line) {
    std::string_view t = trimmedView(line);
    std::string_view start = kSysopStart;
    if (t.size() != start.size()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != start[i]) return false;
    }
    return true;
}

// Runs one file step; a refused operation becomes the request book's
// failure naming the step and the file.
template <typename Step>
auto fileStep(int where, std::string_view doing, std::string_view file, Step&& step)
    -> decltype(step()) {
    try {
        return step();
    } catch (const RunTimeError& e) {
        throw RequestBookFailure(std::string(doing) + " " + std::string(file), e.number, where,
                                 e.systemError);
    }
}

// What each line of the request file is, as the list view reads it: the
// lines before the sysop section start, the sysop lines, then entries of an
// owner line and a request line until a line that begins with the end
// marker; the rest is past the list. Without a sysop section start anywhere
// in the file the entries begin at the first line.
//
// Whether the file has a sysop section start is known only once every line
// is read, so a walk is told which shape to expect (what the list view found
// earlier in the run) and notes when the file turns out otherwise; the pass
// is then made again with the other shape.
class EntryWalk {
public:
    enum class Role { Preamble, SysopStart, SysopLine, Owner, Request, ListEnd, PastList };

    explicit EntryWalk(bool sysopSection)
        : expectSysop_(sysopSection), state_(sysopSection ? State::BeforeSysop : State::Entries) {}

    Role next(std::string_view line) {
        if (!expectSysop_ && readsAsSysopStart(line)) contradicted_ = true;
        switch (state_) {
            case State::BeforeSysop:
                if (!readsAsSysopStart(line)) return Role::Preamble;
                state_ = State::SysopLines;
                return Role::SysopStart;
            case State::SysopLines:
                if (!startsWith(line, "[")) return Role::SysopLine;
                return entryStart(line);
            case State::Entries:
                return entryStart(line);
            case State::AwaitRequest:
                state_ = State::Entries;
                return Role::Request;
            case State::Past:
                break;
        }
        return Role::PastList;
    }

    // The file is not of the shape this walk expected.
    bool contradicted() const { return contradicted_ || (expectSysop_ && atEnd_ && !sysopSeen()); }
    // Called after the last line.
    void end() { atEnd_ = true; }
    // The last line read was an owner line without its request line.
    bool awaitingRequest() const { return state_ == State::AwaitRequest; }

private:
    enum class State { BeforeSysop, SysopLines, Entries, AwaitRequest, Past };

    Role entryStart(std::string_view line) {
        if (startsWith(line, kEndMarker)) {
            state_ = State::Past;
            return Role::ListEnd;
        }
        state_ = State::AwaitRequest;
        return Role::Owner;
    }
    bool sysopSeen() const { return state_ != State::BeforeSysop; }

    bool expectSysop_;
    State state_;
    bool contradicted_ = false;
    bool atEnd_ = false;
};
using Role = EntryWalk::Role;

// One pass over the lines of `in` for a walk of the given shape; false when
// the file was not of that shape. The pass runs again with the other shape
// then: one of the two always holds for a file that stays as it is.
template <typename Pass>
void passWithShape(bool sysopSectionExpected, Pass&& pass) {
    if (pass(sysopSectionExpected)) return;
    if (pass(!sysopSectionExpected)) return;
    throw RequestBookFailure(std::string("reading ") + kRequestFileName +
                                 ": the file changed while it was read",
                             75, location::RequestRead);
}

// --- where the lines come from and go to

class VectorIn {
public:
    explicit VectorIn(const std::vector<std::string>& lines) : lines_(lines) {}
    bool next(std::string& line) {
        if (next_ >= lines_.size()) return false;
        line = lines_[next_++];
        return true;
    }

private:
    const std::vector<std::string>& lines_;
    size_t next_ = 0;
};

class VectorOut {
public:
    void put(std::string_view line) { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// The request file read line by line through the file system's buffered
// reader.
class FileIn {
public:
    FileIn(FileSystem& files, std::string path) : path_(std::move(path)) {
        reader_ = fileStep(location::RequestOpen, "opening", path_, [&] { return files.openText(path_); });
    }
    bool next(std::string& line) {
        return fileStep(location::RequestRead, "reading", path_, [&] { return reader_->readLine(line); });
    }

private:
    std::string path_;
    std::unique_ptr<TextReader> reader_;
};

// The new version, written to WishBrd.New through the file system's
// buffered replacing writer; without commit() the old file stays.
class FileOut {
public:
    FileOut(FileSystem& files, const std::string& target) {
        writer_ = fileStep(location::RequestCreate, "creating", kRequestTempName,
                           [&] { return files.openReplace(target, kRequestTempName); });
    }
    void put(std::string_view line) {
        fileStep(location::RequestWrite, "writing", kRequestTempName, [&] { writer_->writeLine(line); });
    }
    void commit() {
        fileStep(location::RequestReplace, "replacing", kRequestFileName, [&] { writer_->commit(); });
    }

private:
    std::unique_ptr<TextWriter> writer_;
};

// --- the passes; each returns false when the walk's shape did not hold

// Copies everything before the end marker (a line that merely begins with
// it is dropped, the copy goes on; lines after it are dropped) and counts
// the caller's entries as the list view does.
template <typename In, typename Out>
bool copyForAppend(In& in, Out& out, EntryWalk& walk, std::string_view ownerTag, float& count) {
    std::string line;
    bool copying = true;
    count = 0;
    while (in.next(line)) {
        Role role = walk.next(line);
        if (walk.contradicted()) return false;
        if (role == Role::Owner && ownerLineIsCallers(line, ownerTag)) count += 1;
        if (!copying) continue;  // read on only to learn the file's shape
        if (line == kEndMarker) {
            copying = false;
        } else if (!startsWith(line, kEndMarker)) {
            out.put(line);
        }
    }
    walk.end();
    return !walk.contradicted();
}

void putNewEntry(auto& out, std::string_view ownerTag, std::string_view request) {
    out.put("[" + upperCase(ownerTag) + "]");
    out.put(request);
    out.put(kEndMarker);
}

// Drops every entry of the caller; other lines as appending keeps them.
template <typename In, typename Out>
bool copyWithoutAll(In& in, Out& out, EntryWalk& walk, std::string_view ownerTag) {
    std::string line;
    bool copying = true;
    bool droppingRequest = false;
    while (in.next(line)) {
        Role role = walk.next(line);
        if (walk.contradicted()) return false;
        if (!copying) continue;
        if (droppingRequest) {
            droppingRequest = false;
            // When the caller's request line is the end marker, the file
            // ends there all the same.
            if (line == kEndMarker) copying = false;
            continue;
        }
        if (role == Role::Owner && ownerLineIsCallers(line, ownerTag)) {
            droppingRequest = true;
        } else if (line == kEndMarker) {
            copying = false;
        } else if (!startsWith(line, kEndMarker)) {
            out.put(line);
        }
    }
    walk.end();
    if (walk.contradicted()) return false;
    if (droppingRequest) throw endsAfterOwnerLine();
    out.put(kEndMarker);
    return true;
}

// Copies every line but the one chosen entry of the caller. `dropped` tells
// whether it was there.
template <typename In, typename Out>
bool copyWithoutOne(In& in, Out& out, EntryWalk& walk, std::string_view ownerTag,
                    const ChosenRequest& chosen, bool& dropped) {
    std::string line;
    std::string heldOwner;
    bool holding = false;
    int sameText = 0;
    dropped = false;
    while (in.next(line)) {
        Role role = walk.next(line);
        if (walk.contradicted()) return false;
        if (holding) {
            holding = false;
            if (!dropped && line == chosen.request && sameText++ == chosen.sameTextBefore) {
                dropped = true;
                continue;
            }
            out.put(heldOwner);
            out.put(line);
            continue;
        }
        if (role == Role::Owner && ownerLineIsCallers(line, ownerTag)) {
            heldOwner = line;
            holding = true;
            continue;
        }
        out.put(line);
    }
    walk.end();
    if (walk.contradicted()) return false;
    if (walk.awaitingRequest()) throw endsAfterOwnerLine();
    return true;
}

// The request lines of the caller's entries.
template <typename In>
bool searchCaller(In& in, EntryWalk& walk, std::string_view ownerTag, size_t limit,
                  std::vector<std::string>& found) {
    std::string line;
    bool callersRequestNext = false;
    found.clear();
    while (in.next(line)) {
        Role role = walk.next(line);
        if (walk.contradicted()) return false;
        if (role == Role::Request && callersRequestNext && found.size() < limit) {
            found.push_back(line);
        }
        callersRequestNext = role == Role::Owner && ownerLineIsCallers(line, ownerTag);
    }
    walk.end();
    if (walk.contradicted()) return false;
    if (callersRequestNext) throw endsAfterOwnerLine();
    return true;
}

// The owner tag inside a bracketed one.
std::string_view unbracketed(std::string_view bracketedTag) {
    if (bracketedTag.size() < 2) return {};
    return bracketedTag.substr(1, bracketedTag.size() - 2);
}

bool hasSysopStart(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        if (readsAsSysopStart(line)) return true;
    }
    return false;
}

// --- the file itself

std::string requestPath(RequestBook& book) {
    FileSystem& files = book.door.platform.files;
    return fileStep(location::RequestLook, "looking for", kRequestFileName,
                    [&] { return files.pathForCreate(kRequestFileName); });
}

// How long a step waits for another node's lock before it gives up, and
// the pauses between two tries: short at first, as another node's rewrite
// takes milliseconds, then a few tries a second.
constexpr int64_t kLockWaitMs = 30'000;
constexpr int64_t kFirstLockRetryMs = 10;
constexpr int64_t kLockRetryMs = 200;

// The exclusive lock on WishBrd.Lck. While another node holds it the caller
// stays watched: a hang-up or a request to end the program ends the call
// in the wait, so nothing is written for a caller who has gone. After
// kLockWaitMs the step fails as any refused file step does.
std::unique_ptr<FileLock> lockRequestFile(RequestBook& book) {
    Door& door = book.door;
    FileSystem& files = door.platform.files;
    Clock& clock = door.platform.clock;
    auto tryLock = [&] {
        return fileStep(location::RequestLock, "locking", kRequestLockName,
                        [&] { return files.tryLockExclusive(kRequestLockName); });
    };
    if (auto lock = tryLock()) return lock;

    // The link's wait wakes for the caller's input, a hang-up and the
    // termination signals alike.
    const std::array<InputSource*, 1> line = {&door.link};
    const int64_t deadline = clock.monotonicMs() + kLockWaitMs;
    int64_t pause = kFirstLockRetryMs;
    for (;;) {
        watchCarrier(door);
        int64_t now = clock.monotonicMs();
        if (now >= deadline) {
            throw RequestBookFailure(std::string("locking ") + kRequestLockName +
                                         ": held elsewhere for half a minute",
                                     errorNumberForErrno(EWOULDBLOCK), location::RequestLock);
        }
        const int64_t retryAt = std::min(deadline, now + pause);
        pause = std::min(pause * 2, kLockRetryMs);
        if (clock.waitForInput(retryAt - now, line)) {
            watchCarrier(door);
            // Only keys from the caller: they stay for whatever reads keys
            // next, and the pause runs out without looking at them again.
            now = clock.monotonicMs();
            if (now < retryAt) clock.sleepMs(retryAt - now);
        }
        if (auto lock = tryLock()) return lock;
    }
}

// One read-modify-write of the request file under the lock. The pass gets
// the old file, the new one and a walk of the given shape, and returns
// whether the shape held; it commits the new file itself when it means to.
template <typename Pass>
void rewriteRequestFile(RequestBook& book, Pass&& pass) {
    FileSystem& files = book.door.platform.files;
    auto lock = lockRequestFile(book);
    std::string path = requestPath(book);
    passWithShape(book.list.sysopSectionFound, [&](bool sysopShape) {
        FileIn in(files, path);
        FileOut out(files, path);
        EntryWalk walk(sysopShape);
        return pass(in, out, walk);
    });
}

}  // namespace

bool ownerLineIsCallers(std::string_view ownerLine, std::string_view ownerTag) {
    std::string_view owner = trimmedView(ownerLine);
    return owner.size() >= 2 && owner.substr(1, owner.size() - 2) == ownerTag;
}

std::vector<std::string> appendedLines(const std::vector<std::string>& old,
                                       std::string_view ownerTag, std::string_view request) {
    VectorIn in(old);
    VectorOut out;
    EntryWalk walk(hasSysopStart(old));
    float count = 0;
    copyForAppend(in, out, walk, ownerTag, count);
    putNewEntry(out, ownerTag, request);
    return out.lines;
}

std::vector<std::string> withoutAllEntries(const std::vector<std::string>& old,
                                           std::string_view bracketedTag) {
    VectorIn in(old);
    VectorOut out;
    EntryWalk walk(hasSysopStart(old));
    copyWithoutAll(in, out, walk, unbracketed(bracketedTag));
    return out.lines;
}

std::vector<std::string> withoutOneEntry(const std::vector<std::string>& old,
                                         std::string_view bracketedTag,
                                         const ChosenRequest& chosen) {
    VectorIn in(old);
    VectorOut out;
    EntryWalk walk(hasSysopStart(old));
    bool dropped = false;
    copyWithoutOne(in, out, walk, unbracketed(bracketedTag), chosen, dropped);
    return out.lines;
}

struct RequestFileLines::Reader : FileIn {
    using FileIn::FileIn;
};

RequestFileLines::RequestFileLines(RequestBook& book) : book_(book) { rewind(); }

RequestFileLines::~RequestFileLines() = default;

bool RequestFileLines::next(std::string& line) { return reader_->next(line); }

void RequestFileLines::rewind() {
    reader_.reset();
    reader_ = std::make_unique<Reader>(book_.door.platform.files, requestPath(book_));
}

std::vector<std::string> findCallerRequests(RequestBook& book, std::string_view bracketedTag,
                                            size_t limit) {
    FileSystem& files = book.door.platform.files;
    std::string path = requestPath(book);
    std::vector<std::string> found;
    passWithShape(book.list.sysopSectionFound, [&](bool sysopShape) {
        FileIn in(files, path);
        EntryWalk walk(sysopShape);
        return searchCaller(in, walk, unbracketed(bracketedTag), limit, found);
    });
    return found;
}

void ensureRequestFile(RequestBook& book) {
    FileSystem& files = book.door.platform.files;
    auto missing = [&] {
        return !fileStep(location::RequestLook, "looking for", kRequestFileName,
                         [&] { return files.exists(kRequestFileName); });
    };
    if (!missing()) return;
    printCentred(book, "Creating New Wishboard", 15, 10);
    auto lock = lockRequestFile(book);
    // Another node may have created it while this one waited for the lock.
    if (!missing()) return;
    FileOut out(files, requestPath(book));
    out.put(kEndMarker);
    out.commit();
}

bool appendEntry(RequestBook& book, std::string_view request) {
    const std::string tag = book.settings.ownerTag;
    const float limit = book.settings.maxRequestsPerCaller;
    bool added = false;
    rewriteRequestFile(book, [&](FileIn& in, FileOut& out, EntryWalk& walk) {
        float count = 0;
        if (!copyForAppend(in, out, walk, tag, count)) return false;
        // The count the list view showed may be out of date by now.
        if (count >= limit) return true;
        putNewEntry(out, tag, request);
        out.commit();
        added = true;
        return true;
    });
    return added;
}

void removeAllEntries(RequestBook& book, std::string_view bracketedTag) {
    rewriteRequestFile(book, [&](FileIn& in, FileOut& out, EntryWalk& walk) {
        if (!copyWithoutAll(in, out, walk, unbracketed(bracketedTag))) return false;
        out.commit();
        return true;
    });
}

void removeOneEntry(RequestBook& book, std::string_view bracketedTag, const ChosenRequest& chosen) {
    rewriteRequestFile(book, [&](FileIn& in, FileOut& out, EntryWalk& walk) {
        bool dropped = false;
        if (!copyWithoutOne(in, out, walk, unbracketed(bracketedTag), chosen, dropped)) {
            return false;
        }
        // Gone already (another node of the same caller): nothing to write.
        if (dropped) out.commit();
        return true;
    });
}

}  // namespace wb::book

// The request file: its creation and its three rewrites. Every rewrite runs
// under an exclusive lock on WishBrd.Lck, writes the new version to
// WishBrd.New and renames it over WishBrd.Lst in one step, so other nodes
// never see a half-written or missing file and two writers never interleave.
#include <memory>
#include <string>

#include "app/request_book_internal.h"

namespace wb::book {

namespace {

// Walks the old file's lines; reading past the end is a failure of the
// request book, as the rewrite cannot make sense of such a file.
class LineCursor {
public:
    explicit LineCursor(const std::vector<std::string>& lines) : lines_(lines) {}
    bool atEnd() const { return next_ >= lines_.size(); }
    const std::string& read() {
        if (atEnd()) throw RequestBookFailure("request file ends in the middle of an entry");
        return lines_[next_++];
    }

private:
    const std::vector<std::string>& lines_;
    size_t next_ = 0;
};

std::string requestPath(RequestBook& book) {
    return book.door.platform.files.pathForCreate(kRequestFileName);
}

// Runs a file step and turns a refused file operation into the request
// book's own failure.
template <typename Step>
auto fileStep(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const RunTimeError& e) {
        throw RequestBookFailure("file operation failed (error " + std::to_string(e.number) + ")");
    }
}

std::vector<std::string> readLines(FileSystem& files, const std::string& path) {
    std::vector<std::string> lines;
    auto reader = files.openText(path);
    std::string line;
    while (reader->readLine(line)) lines.push_back(line);
    return lines;
}

void writeLines(FileSystem& files, const std::string& path, const std::vector<std::string>& lines) {
    auto writer = files.openReplace(path, kRequestTempName);
    for (const auto& line : lines) writer->writeLine(line);
    writer->commit();
}

// One read-modify-write of the request file under the lock.
template <typename Rewrite>
void rewriteRequestFile(RequestBook& book, Rewrite&& rewrite) {
    FileSystem& files = book.door.platform.files;
    fileStep([&] {
        auto lock = files.lockExclusive(kRequestLockName);
        std::string path = requestPath(book);
        std::vector<std::string> old = readLines(files, path);
        writeLines(files, path, rewrite(old));
    });
}

}  // namespace

std::vector<std::string> appendedLines(const std::vector<std::string>& old,
                                       std::string_view ownerTag, std::string_view request) {
    std::vector<std::string> out;
    for (const auto& line : old) {
        if (line == kEndMarker) break;
        // A line that merely begins with the marker is dropped, the copy goes on.
        if (!startsWith(line, kEndMarker)) out.push_back(line);
    }
    out.push_back("[" + upperCase(ownerTag) + "]");
    out.emplace_back(request);
    out.emplace_back(kEndMarker);
    return out;
}

std::vector<std::string> withoutAllEntries(const std::vector<std::string>& old,
                                           std::string_view bracketedTag) {
    std::vector<std::string> out;
    LineCursor in(old);
    while (!in.atEnd()) {
        const std::string& line = in.read();
        if (line == kEndMarker) break;
        if (startsWith(line, kEndMarker)) continue;
        if (line == bracketedTag) {
            // The caller's request line goes with its owner line; when that
            // line is the end marker, the file ends there all the same.
            if (in.read() == kEndMarker) break;
        } else {
            out.push_back(line);
        }
    }
    out.emplace_back(kEndMarker);
    return out;
}

std::vector<std::string> withoutOneEntry(const std::vector<std::string>& old,
                                         std::string_view bracketedTag, std::string_view chosen,
                                         bool sysopSectionFound) {
    std::vector<std::string> out;
    LineCursor in(old);
    if (sysopSectionFound) {
        // Everything before the first "[" line after the sysop section start
        // is copied as it stands; that line begins the entries.
        LineCursor scan(old);
        size_t linesRead = 1;
        while (scan.read() != kSysopStart) ++linesRead;
        do {
            ++linesRead;
        } while (!startsWith(scan.read(), "["));
        for (size_t i = 0; i + 1 < linesRead; ++i) out.push_back(in.read());
    }
    while (!in.atEnd()) {
        const std::string& line = in.read();
        if (line == kEndMarker) {
            out.push_back(line);
            continue;
        }
        const std::string& request = in.read();
        if (line == bracketedTag && request == chosen) continue;
        out.push_back(line);
        out.push_back(request);
    }
    return out;
}

std::vector<std::string> readRequestFile(RequestBook& book) {
    FileSystem& files = book.door.platform.files;
    return fileStep([&] { return readLines(files, requestPath(book)); });
}

void ensureRequestFile(RequestBook& book) {
    FileSystem& files = book.door.platform.files;
    if (fileStep([&] { return files.exists(kRequestFileName); })) return;
    printCentred(book, "Creating New Wishboard", 15, 10);
    fileStep([&] {
        auto lock = files.lockExclusive(kRequestLockName);
        // Another node may have created it while this one waited for the lock.
        if (files.exists(kRequestFileName)) return;
        writeLines(files, requestPath(book), {kEndMarker});
    });
}

void appendEntry(RequestBook& book, std::string_view request) {
    std::string tag = book.settings.ownerTag;
    rewriteRequestFile(book, [&](const std::vector<std::string>& old) {
        return appendedLines(old, tag, request);
    });
}

void removeAllEntries(RequestBook& book, std::string_view bracketedTag) {
    rewriteRequestFile(book, [&](const std::vector<std::string>& old) {
        return withoutAllEntries(old, bracketedTag);
    });
}

void removeOneEntry(RequestBook& book, std::string_view bracketedTag, std::string_view chosen) {
    bool sysop = book.list.sysopSectionFound;
    rewriteRequestFile(book, [&](const std::vector<std::string>& old) {
        return withoutOneEntry(old, bracketedTag, chosen, sysop);
    });
}

}  // namespace wb::book

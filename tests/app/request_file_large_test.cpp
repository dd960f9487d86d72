// Rewrites of request files larger than the file system's read and write
// buffers: the new version is exact to the byte, and a write refused at any
// point of the rewrite, the last flush included, leaves the old file as it
// was, no WishBrd.New behind and the lock free.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book_rig.h"

namespace wb::book::test {
namespace {

using Lines = std::vector<std::string>;

constexpr size_t kBufferBytes = 64 * 1024;

struct Entry {
    std::string owner;
    std::string request;
};

// A sysop section, then entries of three callers: a little over 300 KB
// with one request line longer than a whole buffer.
std::vector<Entry> largeEntries() {
    std::vector<Entry> entries;
    for (int i = 0; i < 6000; ++i) {
        const char* owner = i % 3 == 0 ? "JOHN SMITH" : (i % 3 == 1 ? "MARY" : "BOB");
        entries.push_back({owner, "request number " + std::to_string(i) + " of the big list"});
        if (i == 2500) entries.push_back({"MARY", std::string(kBufferBytes + 123, 'x')});
    }
    return entries;
}

Lines fileLines(const std::vector<Entry>& entries) {
    Lines lines = {"kept above the sysop section", "[SYSOP]", "Double credit on uploads"};
    for (const Entry& e : entries) {
        lines.push_back("[" + e.owner + "]");
        lines.push_back(e.request);
    }
    lines.emplace_back(kEndMarker);
    return lines;
}

bool lockIsFree(const BookRig& rig) {
    int fd = ::open(rig.fp.path(kRequestLockName).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;  // never made: nobody holds it
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST(LargeRequestFile, RewritesAreExactToTheByte) {
    const std::vector<Entry> entries = largeEntries();
    const Lines old = fileLines(entries);
    ASSERT_GT(dosLines(old).size(), 4 * kBufferBytes);

    // Some lines of the old file end in LF alone, as an editor on Linux
    // leaves them; the new version has CR LF throughout.
    std::string oldBytes;
    for (size_t i = 0; i < old.size(); ++i) oldBytes += old[i] + (i % 7 == 3 ? "\n" : "\r\n");

    Lines appended = old;
    appended.pop_back();
    appended.insert(appended.end(), {"[JOHN SMITH]", " one more ", kEndMarker});

    Lines withoutJohn = {old[0], old[1], old[2]};
    Lines withoutOne = withoutJohn;
    bool secondDropped = false;
    int johnsSeen = 0;
    for (const Entry& e : entries) {
        const bool johns = e.owner == "JOHN SMITH";
        if (!johns) withoutJohn.insert(withoutJohn.end(), {"[" + e.owner + "]", e.request});
        if (johns && ++johnsSeen == 2 && !secondDropped) {
            secondDropped = true;
            continue;
        }
        withoutOne.insert(withoutOne.end(), {"[" + e.owner + "]", e.request});
    }
    withoutJohn.emplace_back(kEndMarker);
    withoutOne.emplace_back(kEndMarker);

    {
        BookRig rig;
        rig.fp.writeFile(kRequestFileName, oldBytes);
        rig.book.settings.maxRequestsPerCaller = 1e6f;
        EXPECT_TRUE(appendEntry(rig.book, lockRequestFile(rig.book).lock, " one more "));
        EXPECT_TRUE(rig.listBytes() == dosLines(appended));
    }
    {
        BookRig rig;
        rig.fp.writeFile(kRequestFileName, oldBytes);
        removeAllEntries(rig.book, lockRequestFile(rig.book).lock, "[JOHN SMITH]");
        EXPECT_TRUE(rig.listBytes() == dosLines(withoutJohn));
    }
    {
        BookRig rig;
        rig.fp.writeFile(kRequestFileName, oldBytes);
        removeOneEntry(rig.book, lockRequestFile(rig.book).lock, "[JOHN SMITH]",
                       {entries[3].request, 0});
        EXPECT_TRUE(rig.listBytes() == dosLines(withoutOne));
        const std::vector<std::string> found = findCallerRequests(rig.book, "[JOHN SMITH]", 10);
        ASSERT_EQ(found.size(), 10u);
        EXPECT_EQ(found[0], entries[0].request);
        EXPECT_EQ(found[1], entries[6].request);
    }
}

// The process may write files only up to a chosen size, as a BBS that limits
// its doors' files does; a write past it fails as a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldAction_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldAction_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldAction_)(int) = nullptr;
};

TEST(LargeRequestFile, AWriteRefusedAnywhereLeavesTheOldFile) {
    const std::string before = dosLines(fileLines(largeEntries()));
    const size_t newSize = before.size() + std::string("[JOHN SMITH]\r\nmore\r\n").size();
    // A limit just short of each buffer's end, just past it, and one byte
    // short of the whole new file (the last flush, at the commit).
    std::vector<size_t> limits = {0};
    for (size_t end = kBufferBytes; end < newSize; end += kBufferBytes) {
        limits.push_back(end - 1);
        limits.push_back(end + 1);
    }
    limits.push_back(newSize - 1);
    for (size_t limit : limits) {
        SCOPED_TRACE("new file limited to " + std::to_string(limit) + " bytes");
        BookRig rig;
        rig.fp.writeFile(kRequestFileName, before);
        rig.book.settings.maxRequestsPerCaller = 1e6f;
        try {
            FileSizeLimit sizeLimit(limit);
            appendEntry(rig.book, lockRequestFile(rig.book).lock, "more");
            ADD_FAILURE() << "the rewrite went through";
        } catch (const RunTimeError& failure) {
            EXPECT_EQ(failure.number, 61);
        }
        EXPECT_TRUE(rig.listBytes() == before);
        EXPECT_FALSE(rig.fp.fileExists(kRequestTempName));
        EXPECT_TRUE(lockIsFree(rig));
    }
    // Without a limit the same rewrite goes through.
    BookRig rig;
    rig.fp.writeFile(kRequestFileName, before);
    rig.book.settings.maxRequestsPerCaller = 1e6f;
    EXPECT_TRUE(appendEntry(rig.book, lockRequestFile(rig.book).lock, "more"));
    EXPECT_EQ(rig.listBytes().size(), newSize);
}

// Peak resident memory of the process so far (VmHWM), in KiB.
long peakMemoryKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
#define WB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WB_ADDRESS_SANITIZER 1
#endif
#endif

TEST(LargeRequestFile, NoPassHoldsTheWholeFile) {
#ifdef WB_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer holds freed memory back, so the peak says nothing here";
#endif
    BookRig rig;
    {
        // Written a piece at a time, so that making it costs no memory. The
        // bulk stands above the sysop section, where the list view reads
        // it without drawing (and so without a page pause).
        std::ofstream out(rig.fp.path(kRequestFileName), std::ios::binary);
        for (int i = 0; i < 200000; ++i) {
            out << "note " << i << " above the sysop section, as long as most lines are\r\n";
        }
        out << "[SYSOP]\r\nDouble credit\r\n";
        for (int i = 0; i < 5; ++i) out << "[JOHN SMITH]\r\nrequest " << i << "\r\n";
        out << "[END]\r\n";
    }
    const uintmax_t fileBytes = std::filesystem::file_size(rig.fp.path(kRequestFileName));
    ASSERT_GT(fileBytes, 10u << 20);
    const long before = peakMemoryKib();
    ASSERT_GT(before, 0);
    const ListShown shown = showList(rig.book);
    EXPECT_FALSE(shown.ended);
    EXPECT_EQ(shown.callerRequestCount, 5);
    EXPECT_EQ(findCallerRequests(rig.book, "[JOHN SMITH]", 10).size(), 5u);
    rig.book.settings.maxRequestsPerCaller = 10;
    EXPECT_TRUE(appendEntry(rig.book, lockRequestFile(rig.book).lock, "one more"));
    removeOneEntry(rig.book, lockRequestFile(rig.book).lock, "[JOHN SMITH]", {"one more", 0});
    removeAllEntries(rig.book, lockRequestFile(rig.book).lock, "[JOHN SMITH]");
    EXPECT_LT(peakMemoryKib() - before, 2 * 1024);
    // Everything but John's five entries is still there.
    EXPECT_EQ(std::filesystem::file_size(rig.fp.path(kRequestFileName)),
              fileBytes - 5 * std::string("[JOHN SMITH]\r\nrequest 0\r\n").size());
}

}  // namespace
}  // namespace wb::book::test

// Several nodes writing the request file at once, each a process of its own
// running the program's rewrite code, while other processes keep reading it
// as the list view does. Not one entry is lost or doubled, and no reader
// ever finds the file missing or not a whole request file.
//
// WB_CONCURRENCY_ADDS sets the additions per writer (default 125 in the
// suite; tests/README.md has the figures of 500).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "book_rig.h"
#include "node_book.h"
#include "support/fault_plan.h"

namespace wb::book::test {
namespace {

constexpr int kWriters = 8;
constexpr int kReaders = 2;

int addsPerWriter() {
    const char* text = std::getenv("WB_CONCURRENCY_ADDS");
    return text && *text ? std::atoi(text) : 125;
}

std::string ownerOf(int writer) { return "NODE" + std::to_string(writer); }
std::string requestOf(int writer, int n) {
    return "node " + std::to_string(writer) + " request " + std::to_string(n);
}

// A reader: reads the file again and again until the stop file appears and
// reports "reads malformed" (and the first bad version it saw).
int readUntilStopped(int fd) {
    NodeBook node("READER");
    long reads = 0, bad = 0;
    std::string firstBad;
    for (;;) {
        const bool last = ::access("stop", F_OK) == 0;
        std::string bytes;
        try {
            bytes = node.files->readAll(kRequestFileName);
            // And as the list view reads it: record by record.
            RequestFileReader file(*node.files, requestPath(node.book));
            RequestRecord record;
            std::string lastLine;
            while (file.next(record)) lastLine = record.text;
            if (record.part != RequestPart::EndMarker || lastLine != kEndMarker) {
                throw std::runtime_error("no end");
            }
        } catch (const std::exception& e) {
            if (!bad++) firstBad = std::string("read failed: ") + e.what();
        }
        ++reads;
        if (!bytes.empty() && !parseBook(bytes).ok && !bad++) firstBad = bytes.substr(0, 2000);
        if (last) break;
    }
    report(fd, std::to_string(reads) + " " + std::to_string(bad) + "\n" + firstBad);
    return 0;
}

struct RaceResult {
    ParsedBook book;
    long reads = 0;
    long ms = 0;
};

// Starts the writers (each running its own list of operations) and the
// readers on one request file, waits for the writers, stops the readers.
RaceResult race(const TempDir& dir,
                const std::function<int(int writer, NodeBook& node)>& writerBody) {
    RaceResult result;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Child>> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.push_back(std::make_unique<Child>(dir.path(), readUntilStopped));
    std::vector<std::unique_ptr<Child>> writers;
    for (int w = 1; w <= kWriters; ++w) {
        writers.push_back(std::make_unique<Child>(dir.path(), [w, &writerBody](int fd) {
            NodeBook node(ownerOf(w));
            try {
                return writerBody(w, node);
            } catch (const std::exception& e) {
                report(fd, e.what());
                return 1;
            }
        }));
    }
    for (auto& w : writers) EXPECT_TRUE(w->exitedWith(0)) << w->reported();
    FILE* stop = std::fopen(dir.pathOf("stop").c_str(), "w");
    if (stop) std::fclose(stop);
    for (auto& r : readers) {
        EXPECT_TRUE(r->exitedWith(0));
        long reads = 0, bad = -1;
        std::sscanf(r->reported().c_str(), "%ld %ld", &reads, &bad);
        EXPECT_EQ(bad, 0) << r->reported();
        EXPECT_GT(reads, 0);
        result.reads += reads;
    }
    result.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
    std::string bytes;
    FILE* f = std::fopen(dir.pathOf(kRequestFileName).c_str(), "rb");
    char buffer[65536];
    for (size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    if (f) std::fclose(f);
    result.book = parseBook(bytes);
    EXPECT_TRUE(result.book.ok);
    return result;
}

void startFile(const TempDir& dir) {
    const std::string bytes = dosLines({"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"});
    FILE* f = std::fopen(dir.pathOf(kRequestFileName).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(Concurrency, EightWritersAddingWhileTwoRead) {
    wb::test::useMemoryDiskForTemporaryFiles();
    const int adds = addsPerWriter();
    TempDir dir;
    startFile(dir);
    RaceResult result = race(dir, [adds](int w, NodeBook& node) {
        for (int n = 1; n <= adds; ++n) {
            if (!appendEntry(node.book, lockRequestFile(node.book).lock, requestOf(w, n))) return 2;
        }
        return 0;
    });
    ASSERT_TRUE(result.book.ok);
    EXPECT_EQ(result.book.head, (std::vector<std::string>{"[SYSOP]", "Double credit"}));
    ASSERT_EQ(result.book.entries.size(), size_t(kWriters * adds + 1));
    EXPECT_EQ(result.book.entries[0], std::make_pair(std::string("[MARY]"), std::string("m")));
    // Each writer's entries once each, in the order it added them.
    std::map<std::string, int> next;
    for (size_t i = 1; i < result.book.entries.size(); ++i) {
        const auto& [owner, request] = result.book.entries[i];
        const int w = std::atoi(owner.c_str() + 5);
        ASSERT_EQ(owner, "[" + ownerOf(w) + "]");
        ASSERT_EQ(request, requestOf(w, ++next[owner])) << "entry " << i;
    }
    for (int w = 1; w <= kWriters; ++w) EXPECT_EQ(next["[" + ownerOf(w) + "]"], adds);
    std::printf("[ figures  ] %d writers x %d additions: %zu entries, %ld reads by %d readers, "
                "%ld ms\n",
                kWriters, adds, result.book.entries.size() - 1, result.reads, kReaders,
                result.ms);
}

// Each writer adds its entries and, after every third, removes the oldest
// of its own that is left: the exact content is known per writer.
std::vector<std::string> ownLeft(int w, int adds) {
    std::vector<std::string> own;
    for (int n = 1; n <= adds; ++n) {
        own.push_back(requestOf(w, n));
        if (n % 3 == 0) own.erase(own.begin());
    }
    return own;
}

TEST(Concurrency, EightWritersAddingAndRemovingTheirOwnWhileTwoRead) {
    wb::test::useMemoryDiskForTemporaryFiles();
    const int adds = addsPerWriter() / 2;
    TempDir dir;
    startFile(dir);
    RaceResult result = race(dir, [adds](int w, NodeBook& node) {
        std::vector<std::string> own;
        for (int n = 1; n <= adds; ++n) {
            if (!appendEntry(node.book, lockRequestFile(node.book).lock, requestOf(w, n))) return 2;
            own.push_back(requestOf(w, n));
            if (n % 3 == 0) {
                removeOneEntry(node.book, lockRequestFile(node.book).lock, "[" + ownerOf(w) + "]",
                               ChosenRequest{own.front(), 0});
                own.erase(own.begin());
            }
        }
        return 0;
    });
    ASSERT_TRUE(result.book.ok);
    EXPECT_EQ(result.book.head, (std::vector<std::string>{"[SYSOP]", "Double credit"}));
    std::map<std::string, std::vector<std::string>> byOwner;
    for (const auto& [owner, request] : result.book.entries) byOwner[owner].push_back(request);
    EXPECT_EQ(byOwner["[MARY]"], std::vector<std::string>{"m"});
    size_t total = 1;
    for (int w = 1; w <= kWriters; ++w) {
        SCOPED_TRACE(ownerOf(w));
        EXPECT_EQ(byOwner["[" + ownerOf(w) + "]"], ownLeft(w, adds));
        total += ownLeft(w, adds).size();
    }
    EXPECT_EQ(result.book.entries.size(), total);
    std::printf("[ figures  ] %d writers x %d additions with a removal after every third: %zu "
                "entries left, %ld reads, %ld ms\n",
                kWriters, adds, result.book.entries.size() - 1, result.reads, result.ms);
}

}  // namespace
}  // namespace wb::book::test

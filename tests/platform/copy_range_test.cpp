// A replacing writer's copy of a range of another open file: file to file
// in the kernel, or read and written where the kernel refuses; the same
// bytes either way, in their place among the writer's other output, and a
// failing disk or a source shorter than the range fails the writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/fault_plan.h"

namespace wb::test {
namespace {

// Bytes that differ from one offset to the next, so a range taken from the
// wrong place shows.
std::string numberedBytes(size_t size) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; ++i) {
        bytes += std::to_string(i);
        bytes += i % 9 == 0 ? '\n' : ' ';
    }
    bytes.resize(size);
    return bytes;
}

struct CopyRun {
    int failedWith = 0;  // the errno of the failure; -1 for one without
    int failedNumber = 0;
    int kernelCalls = 0;
    int sourceReads = 0;
};

// Writes "head", the ranges of the source in turn, "tail" and commits, with
// each kernel copy answered by `answer` (0: the kernel's own answer).
CopyRun copyRanges(FakePlatform& fp, int answer,
                   const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    CopyRun run;
    fp.files->setFaultHook([&](FileOp op, const std::string& path) {
        if (op == FileOp::CopyRange) {
            ++run.kernelCalls;
            return answer;
        }
        if (op == FileOp::Read && path.ends_with("source")) ++run.sourceReads;
        return 0;
    });
    try {
        auto source = fp.files->openRecords(fp.path("source"), false);
        auto out = fp.files->openReplace(fp.path("target"));
        out->writeLine("head");
        for (const auto& [offset, count] : ranges) out->copyRange(*source, offset, count);
        out->writeLine("tail");
        out->commit();
    } catch (const RunTimeError& e) {
        run.failedWith = e.systemError != 0 ? e.systemError : -1;
        run.failedNumber = e.number;
    }
    fp.files->setFaultHook({});
    return run;
}

TEST(CopyRange, TheRangesLandInPlaceWhetherTheKernelCopiesThemOrRefuses) {
    const std::string source = numberedBytes(400 * 1024);
    // A range over several of the writer's buffers, then a short one from
    // further back, then one that ends at the end of the source.
    const std::vector<std::pair<int64_t, int64_t>> ranges = {
        {1000, 300 * 1024}, {5, 10}, {static_cast<int64_t>(source.size()) - 77, 77}};
    std::string expected = "head\r\n";
    for (const auto& [offset, count] : ranges) {
        expected += source.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
    }
    expected += "tail\r\n";
    for (int answer : {0, EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, ETXTBSY}) {
        SCOPED_TRACE("the kernel answers " + std::to_string(answer));
        FakePlatform fp;
        fp.writeFile("source", source);
        fp.writeFile("target", "old\r\n");
        const CopyRun run = copyRanges(fp, answer, ranges);
        EXPECT_EQ(run.failedWith, 0);
        EXPECT_TRUE(fp.readFile("target") == expected) << "the new version differs";
        EXPECT_EQ(filesIn(fp.dir()), (std::set<std::string>{"source", "target"}));
        if (answer == 0) {
            EXPECT_GE(run.kernelCalls, 1);
            EXPECT_EQ(run.sourceReads, 0) << "copied through the program";
        } else {
            // Once refused, the writer no longer asks.
            EXPECT_EQ(run.kernelCalls, 1);
            EXPECT_GT(run.sourceReads, 0);
        }
    }
}

TEST(CopyRange, AFailingDiskOrAShortSourceFailsTheWriterAndLeavesTheOldFile) {
    const std::string source = numberedBytes(200 * 1024);
    const auto size = static_cast<int64_t>(source.size());
    struct Case {
        const char* name;
        int answer;
        std::pair<int64_t, int64_t> range;
        int failedWith;
    } cases[] = {
        {"EIO", EIO, {0, size}, EIO},
        {"ENOSPC", ENOSPC, {0, size}, ENOSPC},
        {"EFBIG", EFBIG, {0, size}, EFBIG},
        {"EACCES", EACCES, {0, size}, EACCES},
        // Input past end, whichever copy finds it.
        {"a range past the end, kernel copy", 0, {size - 10, 20}, -1},
        {"a range past the end, ordinary copy", EXDEV, {size - 10, 20}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        fp.writeFile("source", source);
        fp.writeFile("target", "old\r\n");
        const CopyRun run = copyRanges(fp, c.answer, {c.range});
        EXPECT_EQ(run.failedWith, c.failedWith);
        if (c.failedWith == -1) {
            EXPECT_EQ(run.failedNumber, 62);
        }
        EXPECT_GE(run.kernelCalls, 1);
        EXPECT_EQ(fp.readFile("target"), "old\r\n");
        EXPECT_EQ(filesIn(fp.dir()), (std::set<std::string>{"source", "target"}));
    }
}

}  // namespace
}  // namespace wb::test

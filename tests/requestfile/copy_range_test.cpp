// The rewrites of a list long enough that its unchanged spans are copied
// from the old file rather than written from the reader's buffer: the new
// version is the one the same rewrite of the bytes in memory gives, on the
// shapes hand edits leave, whether the kernel copies the spans or refuses
// and they are read and written; and a failing disk in the kernel's copy
// fails the rewrite with the old file in place and nothing left beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"
#include "support/fault_plan.h"

namespace wb::test {
namespace {

// Entries of other owners, enough that a run of them is read in several
// blocks and goes over as long spans.
std::string otherEntries(int first) {
    std::string bytes;
    for (int i = first; i < first + 5000; ++i) {
        bytes += i % 2 ? "[MARY]\r\n" : "[BOB JONES]\r\n";
        bytes += "request " + std::to_string(i) + " of the nodelist\r\n";
    }
    return bytes;
}

struct Shape {
    const char* name;
    std::string bytes;
};

std::vector<Shape> shapes() {
    return {
        {"a tidy list", "[SYSOP]\r\nnotice\r\n" + otherEntries(0) + "[JOHN]\r\nmine\r\n" +
                            otherEntries(10000) + "[END]\r\n"},
        // The lines ended by LF alone get CR LF: every span after them
        // stands elsewhere within its page than it did.
        {"a byte-order mark, LF line ends and no final line end",
         "\xEF\xBB\xBF[SYSOP]\r\nnotice\r\n" + otherEntries(0) + "[JOHN]\nmine\n" +
             otherEntries(10000) + "[MARY]\nLF alone\n" + otherEntries(20000) +
             "[END]\r\nafter\r\nlast"},
        {"blanks around an owner, a lower-case end marker, entries after the end",
         otherEntries(0) + " [JOHN] \r\nmine\r\n[end]\r\nx\r\n" + otherEntries(10000) +
             "[JOHN]\r\nmine\r\n[END]\r\n" + otherEntries(20000)},
    };
}

struct Rewrite {
    const char* name;
    std::function<void(const RequestFilePlace&)> run;
    std::function<std::string(std::string_view)> inMemory;
};

std::vector<Rewrite> rewrites() {
    return {
        {"adding",
         [](const RequestFilePlace& place) { appendRequest(place, "JOHN", "new one", 1e300); },
         [](std::string_view old) { return appendedBytes(old, "JOHN", "new one"); }},
        {"removing all",
         [](const RequestFilePlace& place) { removeOwnerRequests(place, "JOHN"); },
         [](std::string_view old) { return withoutOwnersBytes(old, "JOHN"); }},
        {"removing one",
         [](const RequestFilePlace& place) { removeOwnerRequest(place, "JOHN", "mine", 0); },
         [](std::string_view old) { return withoutOneRequestBytes(old, "JOHN", "mine", 0); }},
    };
}

TEST(RewriteCopies, TheNewVersionIsTheSameWhetherTheKernelCopiesOrRefuses) {
    useMemoryDiskForTemporaryFiles();
    for (const Shape& shape : shapes()) {
        for (const Rewrite& rewrite : rewrites()) {
            const std::string expected = rewrite.inMemory(shape.bytes);
            for (int answer : {0, EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, ETXTBSY}) {
                SCOPED_TRACE(std::string(shape.name) + ", " + rewrite.name + ", the kernel answers " +
                             std::to_string(answer));
                FakePlatform fp;
                fp.writeFile(requestfile::kFileName, shape.bytes);
                int kernelCalls = 0;
                fp.files->setFaultHook([&](FileOp op, const std::string&) {
                    kernelCalls += op == FileOp::CopyRange ? 1 : 0;
                    return op == FileOp::CopyRange ? answer : 0;
                });
                rewrite.run(RequestFilePlace{*fp.files, fp.dir(), {}});
                fp.files->setFaultHook({});
                EXPECT_GT(kernelCalls, 0) << "no span was long enough to be copied";
                EXPECT_TRUE(fp.readFile(requestfile::kFileName) == expected)
                    << "the new version differs from the rewrite in memory";
                EXPECT_EQ(filesIn(fp.dir()), (std::set<std::string>{requestfile::kFileName,
                                                                     requestfile::kLockName}));
            }
        }
    }
}

TEST(RewriteCopies, AFailingDiskInTheKernelCopyFailsTheRewriteAndKeepsTheOldFile) {
    useMemoryDiskForTemporaryFiles();
    const std::string old = shapes().front().bytes;
    std::vector<Rewrite> all = rewrites();
    // As long as the old one, so the rest of the list keeps its place.
    all.push_back({"setting a notice",
                   [](const RequestFilePlace& place) { setSysopSection(place, {"NOTICE"}); },
                   {}});
    for (const Rewrite& rewrite : all) {
        for (int err : kDiskFaults) {
            SCOPED_TRACE(std::string(rewrite.name) + ", " + errnoName(err));
            FakePlatform fp;
            fp.writeFile(requestfile::kFileName, old);
            fp.files->setFaultHook([&](FileOp op, const std::string&) {
                return op == FileOp::CopyRange ? err : 0;
            });
            std::optional<RequestFileError> failure;
            try {
                rewrite.run(RequestFilePlace{*fp.files, fp.dir(), {}});
            } catch (const RequestFileError& e) {
                failure = e;
            }
            fp.files->setFaultHook({});
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->step(), RequestFileError::Step::Write);
            EXPECT_EQ(failure->systemError(), err);
            EXPECT_TRUE(fp.readFile(requestfile::kFileName) == old) << "the list changed";
            EXPECT_TRUE(lockIsFree(fp.path(requestfile::kLockName)));
            EXPECT_EQ(filesIn(fp.dir()), (std::set<std::string>{requestfile::kFileName,
                                                                 requestfile::kLockName}));
        }
    }
}

}  // namespace
}  // namespace wb::test

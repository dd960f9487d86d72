// A list that is a symbolic link (one list shared by several boards) is
// found once for the whole rewrite: when the link is re-pointed (without
// the lock) after the rewrite has begun to read, the file it read gets the
// new version and the file the link now leads to is left alone. Found
// twice, the new version of one file would land on the other, losing the
// other's requests or storing the first's twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace wb::test {
namespace {

using e2e::dosLines;
using e2e::Lines;

const Lines kFirst = {"[SYSOP]", "Double credit", "[MARY]", "one", "[JOHN]", "two", "[END]"};
const Lines kSecond = {"[BOB]", "other board's", "[END]"};

struct Rewrite {
    const char* name;
    std::function<void(const RequestFilePlace&)> run;
    Lines after;  // the first file once the rewrite is done
};

TEST(RelinkedList, ALinkRePointedDuringARewriteMovesNeitherTheReadNorTheReplace) {
    const std::vector<Rewrite> rewrites = {
        {"adding a request",
         [](const RequestFilePlace& place) { appendRequest(place, "JOHN", "three", 3); },
         {"[SYSOP]", "Double credit", "[MARY]", "one", "[JOHN]", "two", "[JOHN]", "three",
          "[END]"}},
        {"removing one request",
         [](const RequestFilePlace& place) { removeOwnerRequest(place, "JOHN", "two", 0); },
         {"[SYSOP]", "Double credit", "[MARY]", "one", "[END]"}},
        {"removing an owner's requests",
         [](const RequestFilePlace& place) { removeOwnerRequests(place, "MARY"); },
         {"[SYSOP]", "Double credit", "[JOHN]", "two", "[END]"}},
        {"replacing the notice",
         [](const RequestFilePlace& place) { replaceSysopSection(place, {"New notice"}); },
         {"[SYSOP]", "New notice", "[MARY]", "one", "[JOHN]", "two", "[END]"}},
        {"replacing the file after an edit",
         [](const RequestFilePlace& place) {
             replaceRequestFile(place, dosLines(kFirst), dosLines({"[ANN]", "edited", "[END]"}));
         },
         {"[ANN]", "edited", "[END]"}},
    };
    for (const Rewrite& r : rewrites) {
        SCOPED_TRACE(r.name);
        FakePlatform fp;
        std::filesystem::create_directory(fp.path("shared"));
        fp.writeFile("shared/first.lst", dosLines(kFirst));
        fp.writeFile("shared/second.lst", dosLines(kSecond));
        std::filesystem::create_symlink("shared/first.lst", fp.path(requestfile::kFileName));
        bool repointed = false;
        fp.files->setFaultHook([&](FileOp op, const std::string&) {
            if (op == FileOp::Read && !repointed) {
                repointed = true;
                std::filesystem::remove(fp.path(requestfile::kFileName));
                std::filesystem::create_symlink("shared/second.lst",
                                                fp.path(requestfile::kFileName));
            }
            return 0;
        });
        r.run(RequestFilePlace{*fp.files, fp.dir(), {}});
        fp.files->setFaultHook({});
        EXPECT_TRUE(repointed);
        EXPECT_EQ(fp.readFile("shared/first.lst"), dosLines(r.after));
        EXPECT_EQ(fp.readFile("shared/second.lst"), dosLines(kSecond));
        EXPECT_EQ(std::filesystem::read_symlink(fp.path(requestfile::kFileName)),
                  "shared/second.lst");
    }
}

}  // namespace
}  // namespace wb::test

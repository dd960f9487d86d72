// Files that are not what their names promise, through the built program: a
// FIFO where a file should be, a request file or drop file that is a
// symbolic link, a request file nobody may write, and a BBS that limits the
// size of the files its doors write.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

constexpr const char* kErrorScreen = "AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!";

// A node with the standard colours, no credit warning, a limit of 3 and a
// remote caller's DOOR.SYS (COM1 at 38400, 60 minutes).
void writeNode(const NodeDir& node) {
    node.write("door.cfg", bookConfig(bookLines("0", 3)));
    node.write("DOOR.SYS", remoteDoorSys());
}

const Lines kList = {"[SYSOP]", "Double credit", "[MARY]", "Nodelist", "[END]"};

DoorOptions visitOptions() { return fastClockVisit(); }

// Takes the caller through an add up to "Add This?" and answers yes.
void addRequest(DoorRun& run, const std::string& request) {
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    run.send("ya");
    ASSERT_TRUE(run.waitFor("AutoMatically")) << run.diagnostics();
    run.send(request + "\r");
    ASSERT_TRUE(run.waitFor("Add This?")) << run.diagnostics();
    run.send("y");
}

// The names in the directory (not recursing).
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

bool isFifo(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Nobody ever opens the other end of these FIFOs: the door must neither wait
// for one nor take it for its file, and ends by itself with the failure the
// sysop finds in the error log.
TEST(OddFiles, AFifoInPlaceOfAFileEndsTheDoorWithItsError) {
    struct Case {
        const char* fifo;
        bool adds;                // the caller gets as far as adding
        const char* callerSees;   // nothing when the door ends before the call starts
        const char* logged;
    } cases[] = {
        {"door.cfg", false, nullptr, "ERROR #  75  in Line 10 "},
        {"DOOR.SYS", false, nullptr, "ERROR #  53  in Line 30 "},
        {"WishBrd.Lst", false, kErrorScreen, "ERROR #  75  in Line 520 "},
        {"WishBrd.New", true, kErrorScreen, "ERROR #  75  in Line 540 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        NodeDir node;
        writeNode(node);
        node.write("WishBrd.Lst", dosLines(kList));
        std::filesystem::remove(node.pathOf(c.fifo));
        ASSERT_EQ(::mkfifo(node.pathOf(c.fifo).c_str(), 0644), 0);

        DoorRun run(node, visitOptions());
        if (c.adds) addRequest(run, "Telix 3.51");
        if (c.callerSees) {
            EXPECT_TRUE(run.waitFor(c.callerSees)) << run.diagnostics();
        }
        EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
        EXPECT_TRUE(isFifo(node.pathOf(c.fifo)));
        if (std::string(c.fifo) != "WishBrd.Lst") {
            EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kList));
        }
        const std::string log = node.read("PORVAN.ERR");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// One list shared by several boards: each board's WishBrd.Lst is a link to
// it. An add goes into the shared list and the link stays a link.
TEST(OddFiles, AnAddThroughALinkedListReachesTheSharedListAndKeepsTheLink) {
    NodeDir node;
    writeNode(node);
    node.write("shared/WishBrd.Lst", dosLines(kList));
    std::filesystem::create_symlink("shared/WishBrd.Lst", node.pathOf("WishBrd.Lst"));

    DoorRun run(node, visitOptions());
    addRequest(run, "Telix 3.51");
    EXPECT_TRUE(run.waitFor("Request Added")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();

    ASSERT_TRUE(std::filesystem::is_symlink(node.pathOf("WishBrd.Lst")));
    EXPECT_EQ(std::filesystem::read_symlink(node.pathOf("WishBrd.Lst")), "shared/WishBrd.Lst");
    EXPECT_EQ(node.read("shared/WishBrd.Lst"),
              dosLines({"[SYSOP]", "Double credit", "[MARY]", "Nodelist", "[JOHN SMITH]",
                        "Telix 3.51", "[END]"}));
    EXPECT_EQ(names(node.pathOf("shared")), std::vector<std::string>{"WishBrd.Lst"});
    EXPECT_FALSE(node.exists("WishBrd.New"));
}

// A BBS that keeps its drop files elsewhere and links them into the door's
// directory gets the written-back file where the link points.
TEST(OddFiles, TheDropFileWrittenBackThroughALinkKeepsTheLink) {
    NodeDir node;
    writeNode(node);
    node.write("WishBrd.Lst", dosLines(kList));
    const std::string before = node.read("DOOR.SYS");
    node.write("node1/DOOR.SYS", before);
    std::filesystem::remove(node.pathOf("DOOR.SYS"));
    std::filesystem::create_symlink("node1/DOOR.SYS", node.pathOf("DOOR.SYS"));

    DoorRun run(node, visitOptions());
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    run.hangUp();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();

    ASSERT_TRUE(std::filesystem::is_symlink(node.pathOf("DOOR.SYS")));
    const std::string after = node.read("node1/DOOR.SYS");
    // The writer puts the call date back as MM-DD-YY.
    EXPECT_NE(after.find("\r\n12-20-26\r\n"), std::string::npos) << after;
    EXPECT_NE(after, before);
    EXPECT_EQ(names(node.pathOf("node1")), std::vector<std::string>{"DOOR.SYS"});
}

// Mode 0444 freezes the list, also for a door that runs as root: an add
// ends in the error screen and the file keeps its bytes and its mode.
TEST(OddFiles, AReadOnlyListIsNotReplaced) {
    NodeDir node;
    writeNode(node);
    node.write("WishBrd.Lst", dosLines(kList));
    ASSERT_EQ(::chmod(node.pathOf("WishBrd.Lst").c_str(), 0444), 0);

    DoorRun run(node, visitOptions());
    addRequest(run, "Telix 3.51");
    EXPECT_TRUE(run.waitFor(kErrorScreen)) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();

    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(kList));
    struct stat st{};
    ASSERT_EQ(::stat(node.pathOf("WishBrd.Lst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(node.exists("WishBrd.New"));
    const std::string log = node.read("PORVAN.ERR");
    EXPECT_NE(log.find("ERROR #  70  in Line 560 "), std::string::npos) << log;
}

// Sets the running door's file-size limit, as a BBS that limits the files
// its doors write does before it starts them.
void limitFileSize(const DoorRun& run, rlim_t bytes) {
    rlimit limit{};
    ASSERT_EQ(::prlimit(run.pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = bytes;
    ASSERT_EQ(::prlimit(run.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
}

// The new version of the list does not fit under the limit: the write
// fails as on a full disk, the error screen shows, the list stays and the
// temporary file is gone.
TEST(OddFiles, AListRewriteBeyondTheFileSizeLimitFailsAsAFullDisk) {
    NodeDir node;
    writeNode(node);
    Lines list = {"[SYSOP]", "Double credit"};
    for (int i = 0; i < 5; ++i) {
        list.push_back("[CALLER " + std::to_string(i) + "]");
        list.push_back("A request long enough to make the list larger than the limit");
    }
    list.emplace_back("[END]");
    node.write("WishBrd.Lst", dosLines(list));
    const rlim_t kLimit = 160;  // room for the error log's line
    ASSERT_GT(dosLines(list).size(), kLimit);

    DoorRun run(node, visitOptions());
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    limitFileSize(run, kLimit);
    addRequest(run, "Telix 3.51");
    EXPECT_TRUE(run.waitFor(kErrorScreen)) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();

    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines(list));
    EXPECT_FALSE(node.exists("WishBrd.New"));
    const std::string log = node.read("PORVAN.ERR");
    EXPECT_NE(log.find("ERROR #  61  in Line"), std::string::npos) << log;
}

// The drop file written back at the end of the call does not fit: the
// fatal report for a full disk, the old drop file, no temporary file.
TEST(OddFiles, ADropFileWriteBackBeyondTheFileSizeLimitLeavesNoTemporaryFile) {
    NodeDir node;
    writeNode(node);
    node.write("WishBrd.Lst", dosLines(kList));
    const std::string before = node.read("DOOR.SYS");
    const rlim_t kLimit = 100;  // room for the error log's line
    ASSERT_GT(before.size(), kLimit);

    DoorRun run(node, visitOptions());
    ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
    limitFileSize(run, kLimit);
    run.hangUp();
    EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();

    EXPECT_EQ(node.read("DOOR.SYS"), before);
    EXPECT_EQ(names(node.path()),
              (std::vector<std::string>{"DOOR.SYS", "PORVAN.ERR", "WishBrd.Lst", "door.cfg"}));
    const std::string log = node.read("PORVAN.ERR");
    EXPECT_NE(log.find("ERROR #  61  in Line"), std::string::npos) << log;
}

}  // namespace
}  // namespace wb::e2e

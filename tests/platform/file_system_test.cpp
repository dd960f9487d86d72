#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using test::FakePlatform;

int errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunTimeError& e) {
        return e.number;
    }
    return 0;
}

TEST(FileSystem, FindsFilesWithoutRegardToCase) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    auto writer = fs.openReplace("WishBrd.Lst");
    writer->writeLine("one");
    writer->commit();
    ASSERT_TRUE(fake.fileExists("WishBrd.Lst"));
    for (const char* name : {"WishBrd.Lst", "WISHBRD.LST", "wishbrd.lst"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs.findExisting(name), std::optional<std::string>("WishBrd.Lst"));
        EXPECT_EQ(fs.fileCanOpen(name), -1);
    }

    std::filesystem::create_directory(fake.path("Node1"));
    fake.writeFile("Node1/Door.Sys", "COM1:\r\n");
    auto found = fs.findExisting("NODE1\\DOOR.SYS");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "Node1/Door.Sys");
    // A new file in an existing directory keeps the spelling given.
    EXPECT_EQ(fs.pathForCreate("node1\\WishBrd.New"), "Node1/WishBrd.New");
}

TEST(FileSystem, DriveLettersMapThroughTheEnvironment) {
    FakePlatform fake;
    std::filesystem::create_directories(fake.path("pcb/main"));
    fake.writeFile("pcb/main/PCBOARD.DAT", "x\r\n");
    fake.env.set("WISHBOARD_DRIVE_C", fake.dir());
    FileSystem& fs = *fake.files;
    EXPECT_EQ(fs.mapPath("c:\\PCB\\MAIN\\PCBOARD.DAT"), fake.dir() + "/PCB/MAIN/PCBOARD.DAT");
    EXPECT_EQ(fs.findExisting("C:\\PCB\\MAIN\\PCBOARD.DAT"),
              std::optional<std::string>(fake.dir() + "/pcb/main/PCBOARD.DAT"));
    // Without a mapping the drive letter is dropped and the path is taken
    // under the current directory.
    EXPECT_EQ(fs.mapPath("D:\\PCB\\X.DAT"), "PCB/X.DAT");
    EXPECT_EQ(fs.findExisting("D:\\PCB\\MAIN\\pcboard.dat"),
              std::optional<std::string>("pcb/main/PCBOARD.DAT"));
}

TEST(FileSystem, MissingFileAndMissingDirectoryHaveTheirNumbers) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    EXPECT_EQ(errorOf([&] { fs.openText("nothere.txt"); }), 53);
    EXPECT_EQ(errorOf([&] { fs.openText("nodir/nothere.txt"); }), 76);
    EXPECT_EQ(errorOf([&] { fs.openReplace("nodir/new.txt"); }), 76);
    EXPECT_EQ(errorOf([&] { fs.openRecords("nothere.dat", false); }), 53);
    EXPECT_EQ(fs.fileCanOpen(""), 0);
    EXPECT_EQ(fs.fileCanOpen("nothere.txt"), 0);
    std::filesystem::create_directory(fake.path("adir"));
    EXPECT_EQ(fs.fileCanOpen("adir"), 0);
}

TEST(FileSystem, TextLinesEndInCrLfAndReadWithEitherEnding) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    auto writer = fs.openReplace("out.txt");
    writer->writeLine("first");
    writer->writeLine("");
    writer->write("raw");
    writer->commit();
    EXPECT_EQ(fake.readFile("out.txt"), "first\r\n\r\nraw");

    fake.writeFile("in.txt", "a\r\nb\nc\r\n\r\nlast");
    auto reader = fs.openText("IN.TXT");
    std::vector<std::string> lines;
    std::string line;
    while (reader->readLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "last"}));
    EXPECT_TRUE(reader->atEnd());
    EXPECT_EQ(fs.readAll("in.txt"), "a\r\nb\nc\r\n\r\nlast");
}

TEST(FileSystem, AVeryLongLineAndBinaryBytesReadWhole) {
    FakePlatform fake;
    std::string big(1 << 20, 'x');
    std::string binary("\0\x01\xff\x1a", 4);
    fake.writeFile("big.txt", big + "\n" + binary + "\r\n");
    auto reader = fake.files->openText("big.txt");
    std::string line;
    ASSERT_TRUE(reader->readLine(line));
    EXPECT_EQ(line, big);
    ASSERT_TRUE(reader->readLine(line));
    EXPECT_EQ(line, binary);
    EXPECT_FALSE(reader->readLine(line));
}

TEST(FileSystem, AFailedReplaceLeavesTheOldFileWhole) {
    struct Case {
        FileOp op;
        int err;
        int number;
    };
    const Case cases[] = {
        {FileOp::Write, ENOSPC, 61},
        {FileOp::Sync, EIO, 57},
        {FileOp::Rename, EACCES, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        FakePlatform fake;
        fake.writeFile("WishBrd.Lst", "old contents\r\n");
        FileSystem& fs = *fake.files;
        fs.setFaultHook([&](FileOp op, const std::string&) { return op == c.op ? c.err : 0; });
        int number = errorOf([&] {
            auto writer = fs.openReplace("WishBrd.Lst", "WishBrd.New");
            writer->writeLine("new contents");
            writer->commit();
        });
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(fake.readFile("WishBrd.Lst"), "old contents\r\n");
        EXPECT_FALSE(fake.fileExists("WishBrd.New"));
    }
}

TEST(FileSystem, ReplaceKeepsPermissionsAndUsesTheNamedTemporaryFile) {
    FakePlatform fake;
    fake.writeFile("DOOR.SYS", "old\r\n");
    ASSERT_EQ(::chmod(fake.path("DOOR.SYS").c_str(), 0640), 0);
    FileSystem& fs = *fake.files;
    auto writer = fs.openReplace("door.sys", "WishBrd.New");
    writer->writeLine("new");
    EXPECT_TRUE(fake.fileExists("WishBrd.New"));
    EXPECT_EQ(fake.readFile("DOOR.SYS"), "old\r\n");  // nothing visible before commit
    writer->commit();
    EXPECT_FALSE(fake.fileExists("WishBrd.New"));
    EXPECT_EQ(fake.readFile("DOOR.SYS"), "new\r\n");
    struct stat st{};
    ASSERT_EQ(::stat(fake.path("DOOR.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A writer dropped without commit leaves the file as it was and no litter.
    {
        auto abandoned = fs.openReplace("DOOR.SYS");
        abandoned->writeLine("half");
    }
    EXPECT_EQ(fake.readFile("DOOR.SYS"), "new\r\n");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(fake.dir())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(FileSystem, RecordsReadAndWriteInPlace) {
    FakePlatform fake;
    fake.writeFile("USERS", std::string(10, 'a') + std::string(10, 'b') + "ccc");
    FileSystem& fs = *fake.files;
    auto records = fs.openRecords("users", true);
    EXPECT_EQ(records->length(), 23);
    EXPECT_EQ(records->readRecord(2, 10), std::string(10, 'b'));
    EXPECT_EQ(records->readRecord(3, 10), std::string("ccc") + std::string(7, '\0'));
    EXPECT_EQ(errorOf([&] { records->readRecord(4, 10); }), 62);
    EXPECT_EQ(errorOf([&] { records->readRecord(0, 10); }), 63);
    records->writeRecord(2, std::string(10, 'B'));
    records->sync();
    EXPECT_EQ(fake.readFile("USERS"), std::string(10, 'a') + std::string(10, 'B') + "ccc");
    auto readOnly = fs.openRecords("USERS", false);
    EXPECT_NE(errorOf([&] { readOnly->writeRecord(1, "x"); }), 0);
}

TEST(FileSystem, AppendAddsToTheEnd) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    for (const char* text : {"one", "two"}) {
        auto log = fs.openAppend("PORVAN.ERR");
        log->writeLine(text);
        log->commit();
    }
    EXPECT_EQ(fake.readFile("PORVAN.ERR"), "one\r\ntwo\r\n");
}

TEST(FileSystem, ExclusiveLockWaitsForTheHolder) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    std::atomic<bool> released{false};
    auto held = fs.lockExclusive("WishBrd.Lck");
    std::thread waiter([&] {
        auto lock = fs.lockExclusive("WISHBRD.LCK");
        EXPECT_TRUE(released.load());
    });
    released = true;
    held.reset();
    waiter.join();
    EXPECT_TRUE(fake.fileExists("WishBrd.Lck"));
}

TEST(FileSystem, TryLockGivesNothingWhileAnotherHoldsTheLock) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    {
        auto held = fs.lockExclusive("WishBrd.Lck");
        EXPECT_EQ(fs.tryLockExclusive("WISHBRD.LCK"), nullptr);
    }
    auto taken = fs.tryLockExclusive("wishbrd.lck");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(fs.tryLockExclusive("WishBrd.Lck"), nullptr);
    taken.reset();
    EXPECT_NE(fs.tryLockExclusive("WishBrd.Lck"), nullptr);

    fs.setFaultHook([](FileOp op, const std::string&) { return op == FileOp::Lock ? EACCES : 0; });
    EXPECT_EQ(errorOf([&] { fs.tryLockExclusive("WishBrd.Lck"); }), 70);
    EXPECT_EQ(errorOf([&] { fs.lockExclusive("WishBrd.Lck"); }), 70);
}

// Lines of many lengths, some just around the 64 KiB the reader and the
// writer move at a time, one of 10 MB, and one whose CR and LF fall apart.
std::vector<std::string> linesAcrossBuffers() {
    std::vector<std::string> lines;
    for (size_t length : {0, 1, 79, 65533, 65534, 65535, 65536, 65537, 131072, 10 << 20, 5}) {
        std::string line(length, 'a');
        for (size_t i = 0; i < length; i += 997) line[i] = static_cast<char>('0' + i % 10);
        lines.push_back(line);
    }
    return lines;
}

TEST(FileSystem, RewriteLargerThanTheBuffersIsByteExact) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    fake.writeFile("WishBrd.Lst", "old\r\n");
    const std::vector<std::string> lines = linesAcrossBuffers();
    std::string expected;
    auto writer = fs.openReplace("WishBrd.Lst", "WishBrd.New");
    for (size_t i = 0; i < lines.size(); ++i) {
        writer->writeLine(lines[i]);
        expected += lines[i] + "\r\n";
        // Raw bytes between the lines, small and large.
        std::string raw(i % 2 == 0 ? 3 : 70000, static_cast<char>('A' + i));
        writer->write(raw);
        expected += raw;
    }
    writer->commit();
    ASSERT_EQ(fake.readFile("WishBrd.Lst").size(), expected.size());
    EXPECT_TRUE(fake.readFile("WishBrd.Lst") == expected);
    EXPECT_FALSE(fake.fileExists("WishBrd.New"));

    // Read back as lines: each line and each raw run, split the same way.
    std::string mixed;
    for (const std::string& line : lines) mixed += line + "\r\n";
    mixed += "tail without an end";
    fake.writeFile("read.txt", mixed);
    auto reader = fs.openText("read.txt");
    std::vector<std::string> got;
    std::string line;
    while (reader->readLine(line)) got.push_back(line);
    std::vector<std::string> want = lines;
    want.push_back("tail without an end");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(got[i] == want[i]) << got[i].size() << " bytes against " << want[i].size();
    }
}

TEST(FileSystem, ACrLfSplitBetweenTwoReadsEndsOneLine) {
    FakePlatform fake;
    std::string first(65535, 'x');  // its CR is the last byte of the first block
    fake.writeFile("split.txt", first + "\r\nnext\r\n");
    auto reader = fake.files->openText("split.txt");
    std::string line;
    ASSERT_TRUE(reader->readLine(line));
    EXPECT_TRUE(line == first);
    ASSERT_TRUE(reader->readLine(line));
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(reader->readLine(line));
    EXPECT_TRUE(reader->atEnd());
}

// A failure at any write, at each full buffer and at the last flush in
// commit() fails the rewrite: the old file stays, no temporary file is left,
// and a later commit() fails too instead of putting a short file in place.
TEST(FileSystem, AFailureAtEveryBufferedWriteLeavesTheOldFile) {
    FakePlatform fake;
    FileSystem& fs = *fake.files;
    std::vector<std::string> lines;
    for (int i = 0; i < 150; ++i) lines.push_back(std::string(999, static_cast<char>('a' + i % 26)));
    auto rewrite = [&](const std::string& name) {
        int firstFailure = 0;
        auto writer = fs.openReplace(name, "WishBrd.New");
        for (const std::string& line : lines) {
            int failed = errorOf([&] { writer->writeLine(line); });
            if (firstFailure == 0) firstFailure = failed;
        }
        int atCommit = errorOf([&] { writer->commit(); });
        return std::make_pair(firstFailure, atCommit);
    };

    int writes = 0;
    fs.setFaultHook([&](FileOp op, const std::string&) {
        if (op == FileOp::Write) ++writes;
        return 0;
    });
    ASSERT_EQ(rewrite("counted.txt"), std::make_pair(0, 0));
    // One check per line and one per full buffer and the last flush.
    const int buffers = (150 * 1001 + 65535) / 65536;
    ASSERT_EQ(writes, 150 + buffers);

    for (int failAt = 0; failAt < writes; ++failAt) {
        SCOPED_TRACE(failAt);
        fake.writeFile("WishBrd.Lst", "old contents\r\n");
        int calls = 0;
        fs.setFaultHook([&](FileOp op, const std::string&) {
            return op == FileOp::Write && calls++ == failAt ? EFBIG : 0;
        });
        auto [firstFailure, atCommit] = rewrite("WishBrd.Lst");
        EXPECT_EQ(atCommit, 61);
        if (firstFailure != 0) {
            EXPECT_EQ(firstFailure, 61);
        }
        EXPECT_EQ(fake.readFile("WishBrd.Lst"), "old contents\r\n");
        EXPECT_FALSE(fake.fileExists("WishBrd.New"));
    }
}

// Files that are not what their name says

// Runs action in a child process and gives the error number it ended with
// (0: it went through), or -1 when it was still blocked after 20 seconds.
// The bound only stops a test that would otherwise hang; a mended open
// returns at once.
int errorInChild(const std::function<void()>& action) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        int number = 0;
        try {
            action();
        } catch (const RunTimeError& e) {
            number = e.number;
        } catch (...) {
            number = 255;
        }
        ::_exit(number);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
    if (WIFSIGNALED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string linkTarget(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return "";
    return std::filesystem::read_symlink(path, ec).string();
}

// A FIFO, a device or a link where a file is read, appended, replaced,
// opened for records or locked is refused as a path/file access error,
// without waiting for anyone at the FIFO's other end; what was there stays.
TEST(FileSystem, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    struct Case {
        const char* what;
        const char* fifo;  // made a FIFO before the action
        std::function<void(FileSystem&)> action;
    };
    const Case cases[] = {
        {"a FIFO read as text", "door.cfg", [](FileSystem& fs) { fs.openText("DOOR.CFG"); }},
        {"a FIFO read whole", "PCBOARD.SYS", [](FileSystem& fs) { fs.readAll("PCBOARD.SYS"); }},
        {"a FIFO appended to", "PORVAN.ERR",
         [](FileSystem& fs) { fs.openAppend("PORVAN.ERR")->writeLine("x"); }},
        {"a FIFO opened for records", "USERS",
         [](FileSystem& fs) { fs.openRecords("USERS", false)->readAt(0, 10); }},
        {"a FIFO opened to write records", "USERS",
         [](FileSystem& fs) { fs.openRecords("USERS", true)->writeRecord(1, "x"); }},
        {"a FIFO as the lock file", "WishBrd.Lck",
         [](FileSystem& fs) { fs.lockExclusive("WishBrd.Lck"); }},
        {"a stale FIFO as the named temporary file", "WishBrd.New",
         [](FileSystem& fs) {
             auto writer = fs.openReplace("WishBrd.Lst", "WishBrd.New");
             writer->writeLine("new");
             writer->commit();
         }},
        {"a FIFO as the file to replace", "DOOR.SYS",
         [](FileSystem& fs) {
             auto writer = fs.openReplace("DOOR.SYS");
             writer->writeLine("new");
             writer->commit();
         }},
        {"a device read as text", nullptr, [](FileSystem& fs) { fs.openText("/dev/null"); }},
        {"a link as the named temporary file", nullptr,
         [](FileSystem& fs) {
             std::filesystem::create_symlink("victim", "WishBrd.New");
             auto writer = fs.openReplace("WishBrd.Lst", "WishBrd.New");
             writer->writeLine("new");
             writer->commit();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform fake;
        fake.writeFile("WishBrd.Lst", "old\r\n");
        fake.writeFile("victim", "kept\r\n");
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(fake.path(c.fifo).c_str(), 0644), 0);
        }
        EXPECT_EQ(errorInChild([&] { c.action(*fake.files); }), 75);
        EXPECT_EQ(fake.readFile("WishBrd.Lst"), "old\r\n");
        EXPECT_EQ(fake.readFile("victim"), "kept\r\n");
        struct stat st{};
        if (c.fifo) {
            EXPECT_EQ(::lstat(fake.path(c.fifo).c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
}

// A file reached through a symbolic link (one list shared by several
// boards, a drop file the BBS links in) is replaced where the link points;
// the link stays as it was, a rewrite another board has under way there is
// not touched, and no temporary file is left on either side.
TEST(FileSystem, ReplacingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    struct Case {
        const char* what;
        const char* name;      // opened as
        const char* tempName;  // empty: a unique name
        bool chain;            // the link leads to another link first
    };
    const Case cases[] = {
        {"the list with its named temporary file", "wishbrd.lst", "WishBrd.New", false},
        {"a drop file with a unique temporary file", "WishBrd.Lst", "", false},
        {"a link to a link", "WishBrd.Lst", "WishBrd.New", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform fake;
        std::filesystem::create_directory(fake.path("shared"));
        fake.writeFile("shared/list.txt", "old\r\n");
        ASSERT_EQ(::chmod(fake.path("shared/list.txt").c_str(), 0640), 0);
        const std::string first = c.chain ? "shared/via" : "shared/list.txt";
        if (c.chain) std::filesystem::create_symlink("list.txt", fake.path("shared/via"));
        std::filesystem::create_symlink(first, fake.path("WishBrd.Lst"));
        // Another board's rewrite of the shared list under its own lock.
        fake.writeFile("shared/WishBrd.New", "other board\r\n");

        auto writer = fake.files->openReplace(c.name, c.tempName);
        writer->writeLine("new");
        writer->commit();

        EXPECT_EQ(linkTarget(fake.path("WishBrd.Lst")), first);
        if (c.chain) {
            EXPECT_EQ(linkTarget(fake.path("shared/via")), "list.txt");
        }
        EXPECT_EQ(fake.readFile("shared/list.txt"), "new\r\n");
        EXPECT_EQ(fake.readFile("shared/WishBrd.New"), "other board\r\n");
        struct stat st{};
        ASSERT_EQ(::lstat(fake.path("shared/list.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        for (const char* dir : {".", "shared"}) {
            size_t entries = 0;
            for (auto& e : std::filesystem::directory_iterator(fake.path(dir))) {
                (void)e;
                ++entries;
            }
            // Here the folder and the link; there the list, the other
            // board's file (and the second link).
            const size_t expected = std::string(dir) == "." ? 2u : (c.chain ? 3u : 2u);
            EXPECT_EQ(entries, expected) << dir;
        }
    }
}

// A writer that may not follow a link (an export's output) refuses a path
// that is one, wherever it leads, and changes nothing; and a target found
// once stays the target when the link is re-pointed before the writer opens.
TEST(FileSystem, AReplaceTargetIsFoundOnceAndALinkCanBeRefused) {
    struct Case {
        const char* what;
        const char* pointsTo;  // the link's target
    };
    const Case cases[] = {{"to a file", "shared/list.txt"}, {"to no file", "shared/gone.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform fake;
        std::filesystem::create_directory(fake.path("shared"));
        fake.writeFile("shared/list.txt", "old\r\n");
        std::filesystem::create_symlink(c.pointsTo, fake.path("out.html"));
        const int number = errorOf([&] {
            auto writer = fake.files->openReplaceAt(
                fake.files->replaceTargetOf("out.html", AtLink::Refuse));
            writer->writeLine("new");
            writer->commit();
        });
        EXPECT_EQ(number, 75);
        EXPECT_EQ(linkTarget(fake.path("out.html")), c.pointsTo);
        EXPECT_EQ(fake.readFile("shared/list.txt"), "old\r\n");
        EXPECT_FALSE(fake.fileExists("shared/gone.txt"));
    }
    FakePlatform fake;
    std::filesystem::create_directory(fake.path("shared"));
    fake.writeFile("shared/list.txt", "old\r\n");
    fake.writeFile("shared/other.txt", "other\r\n");
    std::filesystem::create_symlink("shared/list.txt", fake.path("WishBrd.Lst"));
    const ReplaceTarget target = fake.files->replaceTargetOf("WishBrd.Lst", AtLink::Follow);
    EXPECT_TRUE(target.throughLink);
    std::filesystem::remove(fake.path("WishBrd.Lst"));
    std::filesystem::create_symlink("shared/other.txt", fake.path("WishBrd.Lst"));
    auto writer = fake.files->openReplaceAt(target, "WishBrd.New");
    writer->writeLine("new");
    writer->commit();
    EXPECT_EQ(fake.readFile("shared/list.txt"), "new\r\n");
    EXPECT_EQ(fake.readFile("shared/other.txt"), "other\r\n");
    EXPECT_EQ(linkTarget(fake.path("WishBrd.Lst")), "shared/other.txt");
}

// A link that leads nowhere is a clear failure, and stays as it was.
TEST(FileSystem, ALinkThatLeadsNowhereIsNotReplaced) {
    struct Case {
        const char* what;
        const char* pointsTo;
        int number;
    };
    const Case cases[] = {
        {"dangling", "gone/list.txt", 53},
        {"looping", "WishBrd.Lst", 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform fake;
        std::filesystem::create_symlink(c.pointsTo, fake.path("WishBrd.Lst"));
        int number = errorOf([&] {
            auto writer = fake.files->openReplace("WishBrd.Lst", "WishBrd.New");
            writer->writeLine("new");
            writer->commit();
        });
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(linkTarget(fake.path("WishBrd.Lst")), c.pointsTo);
        EXPECT_FALSE(fake.fileExists("WishBrd.New"));
        EXPECT_EQ(fake.files->fileCanOpen("WishBrd.Lst"), 0);
    }
}

// A file the door may not write is not replaced, although the directory
// would let the rename through: mode 0444 (a sysop freezing the list) holds
// for a door running as root too, and a file of another owner without
// write access for others holds for a door that is not root.
TEST(FileSystem, AFileTheDoorMayNotWriteIsNotReplaced) {
    struct Case {
        const char* what;
        mode_t mode;
        bool asOtherUser;  // the writer runs as nobody (only when the test runs as root)
    };
    const Case cases[] = {
        {"read-only for everyone", 0444, false},
        {"read-only for everyone, written by another user", 0444, true},
        {"writable by its owner only, written by another user", 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asOtherUser && ::geteuid() != 0) continue;  // needs a second user
        FakePlatform fake;
        fake.writeFile("WishBrd.Lst", "old\r\n");
        ASSERT_EQ(::chmod(fake.path("WishBrd.Lst").c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(fake.dir().c_str(), 0777), 0);  // the rename itself is allowed
        for (const char* temp : {"WishBrd.New", ""}) {
            SCOPED_TRACE(temp);
            EXPECT_EQ(errorInChild([&] {
                          if (c.asOtherUser && ::setresuid(65534, 65534, 65534) != 0) ::_exit(254);
                          auto writer = fake.files->openReplace("WishBrd.Lst", temp);
                          writer->writeLine("new");
                          writer->commit();
                      }),
                      70);
            EXPECT_EQ(fake.readFile("WishBrd.Lst"), "old\r\n");
            struct stat st{};
            ASSERT_EQ(::stat(fake.path("WishBrd.Lst").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.mode);
            size_t entries = 0;
            for (auto& e : std::filesystem::directory_iterator(fake.dir())) {
                (void)e;
                ++entries;
            }
            EXPECT_EQ(entries, 1u);
        }
    }
}

TEST(FileSystem, ErrnoMapsToTheErrorTable) {
    const std::pair<int, int> cases[] = {{ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70},
                                         {ENOSPC, 61}, {EIO, 57},     {EEXIST, 58}, {EBUSY, 75}};
    for (auto [err, number] : cases) {
        SCOPED_TRACE(err);
        EXPECT_EQ(errorNumberForErrno(err), number);
    }
}

}  // namespace
}  // namespace wb

namespace wb {
namespace {

// Odd names give a clear outcome: found when they exist, a numbered failure
// when they do not, never a crash.
TEST(FileSystem, OddPathsGiveClearResults) {
    test::FakePlatform fake;
    FileSystem& fs = *fake.files;
    const std::string odd[] = {"with blank.txt", "star*?.txt", "caf\xe9.dat", "\x84rger.lst",
                               "semi;colon|pipe.txt"};
    for (const std::string& name : odd) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs.fileCanOpen(name), 0);
        EXPECT_EQ(errorOf([&] { fs.openText(name); }), 53);
        auto writer = fs.openReplace(name);
        writer->writeLine("x");
        writer->commit();
        EXPECT_EQ(fs.fileCanOpen(name), -1);
        EXPECT_EQ(fs.readAll(name), "x\r\n");
    }
    const std::string tooLong(5000, 'a');
    EXPECT_EQ(fs.fileCanOpen(tooLong), 0);
    EXPECT_EQ(errorOf([&] { fs.openText(tooLong); }), 53);
    EXPECT_NE(errorOf([&] { fs.openReplace(tooLong)->commit(); }), 0);
    EXPECT_EQ(errorOf([&] { fs.openText("../" + std::string(300, 'b') + "/x"); }), 76);
}

}  // namespace
}  // namespace wb

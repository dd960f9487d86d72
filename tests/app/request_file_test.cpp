// The request file: creation, the three rewrites and what each keeps and
// drops, how a refused file operation leaves the file, and the wait for a
// lock another node holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "book_rig.h"

namespace wb::book::test {
namespace {

using Lines = std::vector<std::string>;

// A list that ends after an owner line fails as its reading does: error
// 62 at the request file's reading, naming the file and why.
template <typename Call>
void expectEndsAfterOwnerLine(Call&& call) {
    // ADD_FAILURE records a failure but does not leave the function, so a call that wrongly
    // succeeds is reported here and the caller's later checks still run. An exception of another
    // type is not caught and fails the whole test.
    try {
        call();
        ADD_FAILURE() << "no failure";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number, 62);
        EXPECT_EQ(e.line, location::RequestRead);
        EXPECT_EQ(e.doing, "reading WishBrd.Lst: the file ends after an owner line");
    }
}

// Appending the caller's request and dropping all of the caller's entries:
// each changes only its own lines and keeps every other line where it stood.
TEST(WholeListRewrites, KeepEverythingButTheirOwnLines) {
    using Rewrite = void (*)(BookRig&);
    // Neither lambda captures anything, which is what lets it convert to the plain function
    // pointer kept in the table. The blanks around the text are deliberate: the expected lines
    // hold " req " with both, so a rewrite that trimmed requests would fail.
    const Rewrite append = [](BookRig& rig) {
        appendEntry(rig.book, lockRequestFile(rig.book).lock, " req ");
    };
    // The owner is passed as a whole line, brackets included, while the append takes no owner at
    // all and uses the rig's caller. Both must come to "[JOHN]" for the expected lists to hold.
    const Rewrite dropJohn = [](BookRig& rig) {
        removeAllEntries(rig.book, lockRequestFile(rig.book).lock, "[JOHN]");
    };
    // In the rows that set the last member, expected repeats old, because the rewrite must throw
    // and change nothing. It stands last with a default so that the other rows can leave it out.
    struct Case {
        const char* name;
        Rewrite rewrite;
        Lines old;
        Lines expected;
        // A list that ends after an owner line, anyone's, is left as it is:
        // the owner line would take the next line written for its request.
        bool endsAfterOwnerLine = false;
    } cases[] = {
        {"append: new file", append, {"[END]"}, {"[JOHN]", " req ", "[END]"}},
        {"append: sysop section and lines before it", append,
         {"top note", "[SYSOP]", "double", "[MARY]", "nodelist", "[END]"},
         {"top note", "[SYSOP]", "double", "[MARY]", "nodelist", "[JOHN]", " req ", "[END]"}},
        {"append: a line beginning with the marker ends the list, what follows it stays after it",
         append,
         {"[MARY]", "a", "[END]junk", "[BOB]", "b", "[END]"},
         {"[MARY]", "a", "[JOHN]", " req ", "[END]junk", "[BOB]", "b", "[END]"}},
        {"append: lines after the marker are kept after it", append,
         {"[MARY]", "a", "[END]", "[BOB]", "b"},
         {"[MARY]", "a", "[JOHN]", " req ", "[END]", "[BOB]", "b"}},
        {"append: no marker at all", append, {"[MARY]", "a"},
         {"[MARY]", "a", "[JOHN]", " req ", "[END]"}},
        {"append: a marker among the notes above the sysop section is a note", append,
         {"[END]", "[SYSOP]", "s", "[MARY]", "m", "[END]"},
         {"[END]", "[SYSOP]", "s", "[MARY]", "m", "[JOHN]", " req ", "[END]"}},
        {"append: a request line reading as the marker is a request, the entries after it stay",
         append,
         {"[MARY]", "[END]", "[BOB]", "b", "[END]"},
         {"[MARY]", "[END]", "[BOB]", "b", "[JOHN]", " req ", "[END]"}},
        {"append: the list ends after another caller's owner line", append,
         {"[MARY]", "m", "[BOB]"},
         {"[MARY]", "m", "[BOB]"},
         true},
        {"drop: wherever they stand, other callers' same text stays", dropJohn,
         {"top", "[SYSOP]", "s1", "[JOHN]", "x", "[MARY]", "x", "[JOHN]", "y", "[END]"},
         {"top", "[SYSOP]", "s1", "[MARY]", "x", "[END]"}},
        {"drop: an owner line with blanks around it is the caller's, one in lower case is not",
         dropJohn,
         {" [JOHN] ", "x", "[john]", "y", "[JOHN] ", "z", "[END]"},
         {"[john]", "y", "[END]"}},
        {"drop: only entries the list shows: not before the sysop section nor after the marker",
         dropJohn,
         {"[JOHN]", "top", "[SYSOP]", "s", "[JOHN]", "x", "[END]"},
         {"[JOHN]", "top", "[SYSOP]", "s", "[END]"}},
        {"drop: a line beginning with the marker ends the list, what follows it stays", dropJohn,
         {"[JOHN]", "x", "[END]more", "[MARY]", "m", "[END]", "[MARY]", "late"},
         {"[END]more", "[MARY]", "m", "[END]", "[MARY]", "late"}},
        {"drop: a request line reading as the marker is the caller's request, later entries stay",
         dropJohn,
         {"[MARY]", "m", "[JOHN]", "[END]", "[BOB]", "late"},
         {"[MARY]", "m", "[BOB]", "late", "[END]"}},
        {"drop: the list ends after the caller's own owner line", dropJohn,
         {"[MARY]", "m", "[JOHN]"},
         {"[MARY]", "m", "[JOHN]"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is given in lower case and the appended owner line is expected as "[JOHN]", so
        // these rows also cover the change to upper case on the way into the file.
        BookRig rig("john");
        rig.writeList(c.old);
        // A rewrite that throws must be called through the helper: outside it the exception would
        // end the test and the remaining rows would not run.
        if (c.endsAfterOwnerLine) {
            expectEndsAfterOwnerLine([&] { c.rewrite(rig); });
        } else {
            c.rewrite(rig);
        }
        // Compared after a throw as well, so a rewrite that reported the broken list but had
        // already replaced the file would be caught here.
        EXPECT_EQ(rig.listBytes(), dosLines(c.expected));
    }
}

// An entry is chosen by owner, text and how many of the caller's entries with the same text come
// before it. In the second row John has "b" twice with Mary's "b" between them; a count of 1
// passes over John's first and drops his second, and Mary's is not counted.
TEST(WithoutOneEntry, DropsExactlyTheChosenEntryOfTheCaller) {
    struct Case {
        const char* name;
        Lines old;
        // Zero picks the first match. Only entries inside the list count: in the last row John's
        // "b" above the sysop section and the one after the marker are passed over, so 0 means the
        // one between them.
        int sameTextBefore;
        Lines expected;
    } cases[] = {
        {"the first of the caller's entries with that text, no other",
         {"[JOHN]", "a", "[MARY]", "b", "[JOHN]", "b", "[JOHN]", "c", "[JOHN]", "b", "[END]"},
         0,
         {"[JOHN]", "a", "[MARY]", "b", "[JOHN]", "c", "[JOHN]", "b", "[END]"}},
        {"the second of two identical entries",
         {"[JOHN]", "b", "[MARY]", "b", "[JOHN]", "b", "[END]"},
         1,
         {"[JOHN]", "b", "[MARY]", "b", "[END]"}},
        {"an owner line with a trailing blank, as the list view counts it",
         {"[MARY]", "m", "[JOHN] ", "b", "[END]"},
         0,
         {"[MARY]", "m", "[END]"}},
        {"the entry right after the sysop section keeps its owner line",
         {"top", "[SYSOP]", "s1", "s2", "[MARY]", "m", "[JOHN]", "b", "[END]"},
         0,
         {"top", "[SYSOP]", "s1", "s2", "[MARY]", "m", "[END]"}},
        {"the first entry after the sysop section is the chosen one",
         {"[SYSOP]", "[JOHN]", "b", "[MARY]", "m", "[END]"},
         0,
         {"[SYSOP]", "[MARY]", "m", "[END]"}},
        {"a sysop section start in lower case, as the list view reads it",
         {"[sysop]", "s", "[JOHN]", "b", "[END]"},
         0,
         {"[sysop]", "s", "[END]"}},
        {"lines before the sysop section and after the marker are kept as they are",
         {"[JOHN]", "b", "[SYSOP]", "[JOHN]", "b", "[END]", "[JOHN]", "b"},
         0,
         {"[JOHN]", "b", "[SYSOP]", "[END]", "[JOHN]", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookRig rig;
        rig.writeList(c.old);
        removeOneEntry(rig.book, lockRequestFile(rig.book).lock, "[JOHN]", {"b", c.sameTextBefore});
        EXPECT_EQ(rig.listBytes(), dosLines(c.expected));
        // The temporary file takes the list's place by a rename, so finding it here would mean the
        // rewrite had stopped before its last step.
        EXPECT_FALSE(rig.fp.fileExists(kRequestTempName));
    }
}

// These calls work on lines in memory, with no rig, file or lock, so they check the choice of
// lines apart from the rewriting of the file.
TEST(WithoutOneEntry, FilesWithoutTheChosenEntryAndFilesCutShort) {
    // Nothing of the caller's to drop: the lines come back as they were.
    const Lines sysopOnly = {"[SYSOP]", "only sysop lines"};
    // The input has no end marker and must come back without one: when nothing is dropped, this
    // function does not complete the list.
    EXPECT_EQ(withoutOneEntry(sysopOnly, "[JOHN]", {"b", 0}), sysopOnly);
    const Lines oneB = {"[JOHN]", "b", "[END]"};
    // John has a single "b", and a count of 1 asks for his second. The request finds no match, and
    // the entry that is there must not be dropped in its place.
    EXPECT_EQ(withoutOneEntry(oneB, "[JOHN]", {"b", 1}), oneB);
    // The owner line at the end has no request to compare with "b", so the list is refused as
    // broken and not treated as one without a match.
    expectEndsAfterOwnerLine(
        [] { (void)withoutOneEntry({"[MARY]", "m", "[JOHN]"}, "[JOHN]", {"b", 0}); });
}

TEST(RequestFile, CreatedWhenMissingWithOnlyTheEndMarker) {
    BookRig rig;
    ensureRequestFile(rig.book);
    EXPECT_EQ(rig.listBytes(), "[END]\r\n");
    // 22 characters centred: columns 29 to 50.
    EXPECT_EQ(rig.at(10, 29, 22), "Creating New Wishboard");
    EXPECT_EQ(rig.fgAt(10, 29), 15);
    EXPECT_FALSE(rig.fp.fileExists(kRequestTempName));

    // With a list already present the call must neither replace it nor announce a new one, hence
    // the check for 80 blanks on the row where the message would stand.
    BookRig again;
    again.writeList({"[MARY]", "m", "[END]"});
    ensureRequestFile(again.book);
    EXPECT_EQ(again.listBytes(), "[MARY]\r\nm\r\n[END]\r\n");
    EXPECT_EQ(again.row(10), std::string(80, ' '));
}

TEST(RequestFile, FoundWhateverTheCaseOfItsName) {
    BookRig rig;
    // File names on Linux differ by case, so a lookup by exact spelling would miss this file and
    // start a second, empty list beside it. The last check of this test makes sure that no such
    // second file appears.
    rig.fp.writeFile("WISHBRD.LST", "[MARY]\r\nm\r\n[END]\r\n");
    ensureRequestFile(rig.book);
    appendEntry(rig.book, lockRequestFile(rig.book).lock, "req");
    EXPECT_EQ(rig.fp.readFile("WISHBRD.LST"), "[MARY]\r\nm\r\n[JOHN SMITH]\r\nreq\r\n[END]\r\n");
    EXPECT_FALSE(rig.fp.fileExists(kRequestFileName));
}

TEST(RequestFile, RewritesGoThroughTheTemporaryFileAndLeaveNoneBehind) {
    BookRig rig;
    rig.writeList({"[SYSOP]", "s", "[JOHN SMITH]", "a", "[MARY]", "a", "[END]"});
    // The leftover must be overwritten from its start. Were it added to, its text would turn up in
    // the new list after the rename.
    rig.fp.writeFile(kRequestTempName, "left over from a crash\r\n");
    std::vector<std::string> opened;
    // The hook sees the file operations as they are asked for. Returning 0 lets the operation go
    // ahead, and a nonzero errno value makes it fail with that error. Here it only takes notes.
    rig.fp.files->setFaultHook([&](FileOp op, const std::string& path) {
        if (op == FileOp::Open || op == FileOp::Rename) opened.push_back(path);
        return 0;
    });
    appendEntry(rig.book, lockRequestFile(rig.book).lock, " new ");
    EXPECT_EQ(rig.listBytes(), dosLines({"[SYSOP]", "s", "[JOHN SMITH]", "a", "[MARY]", "a",
                                         "[JOHN SMITH]", " new ", "[END]"}));
    EXPECT_FALSE(rig.fp.fileExists(kRequestTempName));
    // Right contents alone would not prove the point, since a rewrite in place could produce them
    // too. The noted paths show that the temporary name was really used; a part of the path is
    // searched for, as it may include a directory.
    bool usedTemp = false;
    for (const auto& p : opened) usedTemp = usedTemp || p.find(kRequestTempName) != p.npos;
    EXPECT_TRUE(usedTemp);

    // The rewrites are chained: each starts from the list the one before it left, so the temporary
    // name is used again and again within one directory.
    removeAllEntries(rig.book, lockRequestFile(rig.book).lock, "[JOHN SMITH]");
    EXPECT_EQ(rig.listBytes(), dosLines({"[SYSOP]", "s", "[MARY]", "a", "[END]"}));
    removeOneEntry(rig.book, lockRequestFile(rig.book).lock, "[MARY]", {"a", 0});
    EXPECT_EQ(rig.listBytes(), dosLines({"[SYSOP]", "s", "[END]"}));
    // The lock file stays on purpose. A lock belongs to the file itself, so if it were deleted,
    // one node could hold the old file while another locked a new one of the same name, and both
    // would rewrite the list.
    EXPECT_TRUE(rig.fp.fileExists(kRequestLockName));
}

TEST(RequestFile, ARefusedOperationLeavesTheOldFileAsItWas) {
    const std::string before = dosLines({"[MARY]", "m", "[END]"});
    // The four steps fail at different depths: Lock before anything is written, Write and Sync
    // while the new version is still under its temporary name, and Rename at the moment of
    // replacement. The old list must survive in all four.
    for (FileOp failing : {FileOp::Write, FileOp::Sync, FileOp::Rename, FileOp::Lock}) {
        SCOPED_TRACE(static_cast<int>(failing));
        BookRig rig;
        rig.writeList({"[MARY]", "m", "[END]"});
        rig.fp.files->setFaultHook(
            [&](FileOp op, const std::string&) { return op == failing ? ENOSPC : 0; });
        // Taking the lock is part of the expression under test, because in the Lock round the
        // exception comes from there and the append is not reached.
        EXPECT_THROW(appendEntry(rig.book, lockRequestFile(rig.book).lock, "req"),
                     RunTimeError);
        // Cleared before the list is read back, so that the fault cannot disturb the check itself.
        rig.fp.files->setFaultHook({});
        EXPECT_EQ(rig.listBytes(), before);
    }
    // Reading gets its own rig and the removal of an entry that does exist. Mary's lines would be
    // gone if a failed read were taken for the end of the list or for an empty one.
    BookRig unreadable;
    unreadable.writeList({"[MARY]", "m", "[END]"});
    unreadable.fp.files->setFaultHook(
        [](FileOp op, const std::string&) { return op == FileOp::Read ? EIO : 0; });
    EXPECT_THROW(removeAllEntries(unreadable.book, lockRequestFile(unreadable.book).lock, "[MARY]"),
                 RunTimeError);
    unreadable.fp.files->setFaultHook({});
    EXPECT_EQ(unreadable.listBytes(), before);
}

TEST(RequestFile, AppendingCountsTheCallersEntriesAgainUnderTheLock) {
    // The list view counted none, but other nodes of the same caller have
    // added since: the file as it stands holds the limit.
    const Lines full = {"[SYSOP]",      "s", "[JOHN SMITH]", "a", "[MARY]", "m",
                        "[JOHN SMITH] ", "b", "[JOHN SMITH]", "c", "[END]"};
    BookRig rig;
    rig.writeList(full);
    // John has three entries in the file: "a", "b" under an owner line with a trailing blank, and
    // "c". A full list is an ordinary answer, returned as false without an exception, and the file
    // keeps its bytes.
    EXPECT_FALSE(appendEntry(rig.book, lockRequestFile(rig.book).lock, "d"));
    EXPECT_EQ(rig.listBytes(), dosLines(full));
    EXPECT_FALSE(rig.fp.fileExists(kRequestTempName));

    // Entries the list view does not count do not count here either.
    const Lines notCounted = {"[JOHN SMITH]", "before", "[SYSOP]", "[john smith]", "a",
                              "[JOHN SMITH]", "b",      "[END]",   "[JOHN SMITH]", "after"};
    BookRig room;
    room.writeList(notCounted);
    // Only "b" counts. "before" stands above the sysop section, "a" belongs to a lower-case owner
    // line and "after" follows the marker. One entry is below the limit of 2, so there is room;
    // counting any of the other three would use it up.
    room.book.settings.maxRequestsPerCaller = 2;
    EXPECT_TRUE(appendEntry(room.book, lockRequestFile(room.book).lock, "c"));
    EXPECT_EQ(room.listBytes(),
              dosLines({"[JOHN SMITH]", "before", "[SYSOP]", "[john smith]", "a", "[JOHN SMITH]",
                        "b", "[JOHN SMITH]", "c", "[END]", "[JOHN SMITH]", "after"}));
}

// Runs the whole program with one operation refused, then checks what the sysop finds afterwards:
// the list as it was, no temporary file, and a log of one line naming error, location, step, file
// and cause.
TEST(RequestFile, EveryRefusedStepLeavesOneLineInTheErrorLog) {
    struct Case {
        const char* name;
        bool listPresent;
        // Left empty in the rows that fail before any answer is needed, while the list is first
        // read or created.
        std::string keys;
        FileOp op;
        const char* file;
        int err;
        std::string logged;  // error number and location as the log shows them
        std::string step;
    } cases[] = {
        {"the list cannot be read", true, "", FileOp::Read, "WishBrd.Lst", EIO, "  57  in Line 530 ",
         "reading WishBrd.Lst"},
        {"a missing list cannot be created", false, "", FileOp::Open, "WishBrd.New", EACCES,
         "  70  in Line 540 ", "creating WishBrd.New"},
        {"the lock is refused", true, "yay req\ry", FileOp::Lock, "WishBrd.Lck", EACCES,
         "  70  in Line 510 ", "locking WishBrd.Lck"},
        {"a read-only directory", true, "yay req\ry", FileOp::Open, "WishBrd.New", EACCES,
         "  70  in Line 540 ", "creating WishBrd.New"},
        {"the disk fills while writing", true, "yay req\ry", FileOp::Write, "WishBrd.New", ENOSPC,
         "  61  in Line 550 ", "writing WishBrd.New"},
        {"the disk fills at the flush", true, "yay req\ry", FileOp::Sync, "WishBrd.New", ENOSPC,
         "  61  in Line 560 ", "replacing WishBrd.Lst"},
        {"removing all, the rename fails", true, "yra", FileOp::Rename, "WishBrd.Lst", EIO,
         "  57  in Line 560 ", "replacing WishBrd.Lst"},
    };
    const Lines list = {"[JOHN SMITH]", "a", "[END]"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookRig rig;
        rig.openConfig();
        rig.book.door.screenState.doorStartMinute = 12 * 60;  // the virtual clock's start
        if (c.listPresent) rig.writeList(list);
        // Both operation and file must match, since the program also opens its configuration, the
        // lock file and the error log. Refusing every Open, for example, would stop it long before
        // the step meant. A rename is reported under the name it replaces, so that row gives
        // WishBrd.Lst.
        rig.fp.files->setFaultHook([&](FileOp op, const std::string& path) {
            return op == c.op && path.find(c.file) != std::string::npos ? c.err : 0;
        });
        rig.keysAfter(0, c.keys);
        EXPECT_EQ(rig.runWholeBook(), ending::ApplicationError);
        rig.fp.files->setFaultHook({});
        if (c.listPresent) {
            EXPECT_EQ(rig.listBytes(), dosLines(list));
        } else {
            // A failed creation must leave no list at all, not an empty or half-written one that
            // the next start would accept as the real file.
            EXPECT_FALSE(rig.fp.fileExists(kRequestFileName));
        }
        EXPECT_FALSE(rig.fp.fileExists(kRequestTempName));
        const std::string log = rig.fp.readFile("PORVAN.ERR");
        const std::string head = "Porvane: ERROR #" + c.logged + " ON 12-23-2026 AT ";
        // The log line is checked by its two ends because the time of day stands between them and
        // is not compared.
        EXPECT_EQ(log.substr(0, head.size()), head) << log;
        // The step, the file and the system's words for the error.
        EXPECT_TRUE(log.ends_with(" - " + c.step + ": " + std::strerror(c.err) + "\r\n")) << log;
        // The first line feed being the last byte means exactly one line, so neither a second
        // entry nor a break inside the message can slip through.
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
    // A broken file is no refused step, but the sysop learns what is wrong
    // with it all the same.
    BookRig cut;
    cut.openConfig();
    // An owner line with no request after it. No operation is refused here, yet the run must end
    // the same way, with error 62 in place of a system error.
    cut.writeList({"[MARY]"});
    EXPECT_EQ(cut.runWholeBook(), ending::ApplicationError);
    const std::string log = cut.fp.readFile("PORVAN.ERR");
    EXPECT_TRUE(log.starts_with("Porvane: ERROR #  62  in Line 530  ON 12-23-2026 AT ")) << log;
    EXPECT_TRUE(log.ends_with(" - reading WishBrd.Lst: the file ends after an owner line\r\n"))
        << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}


// Time is the rig's virtual clock, so half a minute of waiting costs no real time and the moments
// of the tries can be compared to the millisecond.
TEST(RequestFileLock, WaitsForAnotherNodeWithTheCallerWatchedForHalfAMinute) {
    constexpr int64_t kBound = 30'000;
    constexpr int64_t kNever = -1;
    struct Case {
        const char* name;
        bool listPresent;
        bool localCall;
        int64_t freedAfterMs;  // from the first try; kNever: held throughout
        int64_t endAtMs;       // the caller hangs up, or the program is asked to end
        std::string ending;
        bool written;
    } cases[] = {
        {"held throughout", true, false, kNever, kNever, ending::ApplicationError, false},
        {"held throughout, the list missing", false, false, kNever, kNever,
         ending::ApplicationError, false},
        {"freed after 5 s", true, false, 5'000, kNever, ending::ReturnToBbs, true},
        {"the caller hangs up at 2 s", true, false, kNever, 2'000, "endCall", false},
        {"a local call asked to end at 2 s", true, true, kNever, 2'000, "endCall", false},
    };
    const Lines list = {"[MARY]", "m", "[END]"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookRig rig;
        rig.openConfig();
        rig.book.door.screenState.doorStartMinute = 12 * 60;  // the virtual clock's start
        Door& door = rig.book.door;
        if (c.localCall) {
            // Start-up of a local call: no carrier to lose; the link's event
            // is a request to end the program (SIGHUP, SIGTERM).
            door.caller.localMode = true;
            door.state.localEndOnEvent = true;
            rig.fp.platform().commandLine = "DOOR.CFG LOCAL";
            // A local caller types at the machine's own keyboard, so the same keys are fed there
            // and not through the line.
            rig.fp.keyboard.type("yayreq\ryxyz");
        } else {
            enableCarrierHandling(door);
            // Keys typed on after the last answer wait in the line meanwhile.
            rig.keysAfter(0, "yayreq\ryxyz");
        }
        if (c.listPresent) rig.writeList(list);
        if (c.endAtMs != kNever) rig.link.dropCarrierAt(c.endAtMs);

        // Another node: a lock of its own on the same lock file.
        std::unique_ptr<FileSystem> otherNode = makeRealFileSystem(rig.fp.env);
        // Taken before the hook is set, so that this lock is not noted among the door's own tries.
        std::unique_ptr<FileLock> held = otherNode->lockExclusive(kRequestLockName);
        std::vector<int64_t> tries;
        // Notes the time of every try for the lock and lets it go ahead for real. The other node's
        // lock is released inside the hook, just before a try is carried out, so the first try at
        // or after 5,000 ms is the one that succeeds.
        rig.fp.files->setFaultHook([&](FileOp op, const std::string&) {
            if (op != FileOp::Lock) return 0;
            const int64_t now = rig.fp.clock.monotonicMs();
            if (!tries.empty() && c.freedAfterMs != kNever && now - tries.front() >= c.freedAfterMs)
                held.reset();
            // Added after the test above, which needs an earlier try to measure from. On the first
            // call the list is still empty and front() must not be used.
            tries.push_back(now);
            return 0;
        });

        EXPECT_EQ(rig.runWholeBook(), c.ending);
        rig.fp.files->setFaultHook({});
        held.reset();
        // ASSERT and not EXPECT: the next line reads the first and last try, which an empty vector
        // does not have. Two tries are also the least that shows any waiting.
        ASSERT_GE(tries.size(), 2u);
        const int64_t waited = tries.back() - tries.front();
        // A few tries a second, never in a tight loop.
        EXPECT_LE(tries.size(), size_t(kBound / 200 + 8));
        // Guards against a wait cut into tiny slices between tries. One try every 200 ms over the
        // full 30,000 ms makes 151, within the 158 allowed above, and would permit 322 waits here.
        EXPECT_LE(rig.fp.clock.waitCalls(), int64_t(2 * tries.size() + 20));

        if (c.freedAfterMs != kNever) {
            // The lock comes free at 5,000 ms but is noticed only at the next try, so the last try
            // must fall between 5,000 and 5,200 ms after the first.
            EXPECT_GE(waited, c.freedAfterMs);
            EXPECT_LE(waited, c.freedAfterMs + 200);
        } else if (c.endAtMs != kNever) {
            // Makes sure the wait had begun before the call ended at 2,000 ms; otherwise the row
            // would prove nothing about leaving a wait. The next check allows one more interval
            // between tries and no longer.
            EXPECT_LT(tries.front(), c.endAtMs);
            EXPECT_LE(tries.back(), c.endAtMs + 200);
        } else {
            // Exactly 30,000 ms: the last try falls on the bound itself, neither given up early
            // nor run past it.
            EXPECT_EQ(waited, kBound);
        }

        if (c.written) {
            EXPECT_EQ(rig.listBytes(), dosLines({"[MARY]", "m", "[JOHN SMITH]", "req", "[END]"}));
        } else if (c.listPresent) {
            EXPECT_EQ(rig.listBytes(), dosLines(list));
        } else {
            // The creation of a missing list waits for the lock too, so a node that never gets it
            // must not have made the file.
            EXPECT_FALSE(rig.fp.fileExists(kRequestFileName));
        }
        EXPECT_FALSE(rig.fp.fileExists(kRequestTempName));

        if (c.ending == ending::ApplicationError) {
            EXPECT_NE(rig.row(3).find("AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!"),
                      std::string::npos)
                << rig.screen();
            const std::string log = rig.fp.readFile("PORVAN.ERR");
            // Location 510 is the same as for a lock the system refuses, but the number differs:
            // 75 when the wait runs out, 70 when access is denied. The sysop can tell a busy node
            // from a lack of rights.
            const std::string head = "Porvane: ERROR #  75  in Line 510  ON 12-23-2026 AT ";
            EXPECT_EQ(log.substr(0, head.size()), head) << log;
            EXPECT_TRUE(log.ends_with(" - locking WishBrd.Lck: held elsewhere for half a minute\r\n"))
                << log;
            EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        } else {
            // Neither a wait that succeeded nor a call that ended during one is an error, so the
            // log must not even be created.
            EXPECT_FALSE(rig.fp.fileExists("PORVAN.ERR"));
        }
    }
}

}  // namespace
}  // namespace wb::book::test

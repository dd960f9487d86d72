// The request file's reader and the rewrites a second program calls: what
// each record is, the odd shapes a check reports, a file read in blocks
// against the same bytes in memory, and rewrites that refuse a file that is
// no longer the version the caller saw.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using wb::test::FakePlatform;
using Lines = std::vector<std::string>;

// Ends each line with CR LF, the last one too. Cases that need LF alone or an unfinished last line
// write those bytes out themselves.
std::string dos(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// What a test compares of a record, with the texts copied, because the loop hands the same
// RequestRecord to each call of next. The line is that of the record's first line, counted from 1,
// and entry is 0 for a record that is not an entry.
struct Seen {
    RequestPart part;
    int64_t line;
    std::string text;
    int64_t entry;
    std::string owner;
    std::string request;
    bool operator==(const Seen&) const = default;
};

// Reads to the end and collects the records. When the file's bytes are given, each record's own
// bytes must also be found at its offset in them; without them that check is left out.
std::vector<Seen> recordsOf(RequestFileReader& reader, std::string_view bytes = {}) {
    std::vector<Seen> seen;
    RequestRecord r;
    while (reader.next(r)) {
        if (!bytes.empty()) {
            // Offsets count from the start of the file, byte-order mark included, so with a mark
            // the first record stands at offset 3.
            EXPECT_EQ(bytes.substr(static_cast<size_t>(r.offset), r.bytes.size()), r.bytes);
        }
        seen.push_back({r.part, r.line, std::string(r.text), r.entry, std::string(r.owner),
                        std::string(r.request)});
    }
    return seen;
}

using P = RequestPart;

TEST(RequestFileReader, HandsOutEachPartOfTheFileAsTheListViewReadsIt) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Seen> expected;
    } cases[] = {
        {"every part",
         dos({"note", "[SYSOP]", "double", "[MARY]", "m", " [BOB] ", "b", "[END]", "later"}),
         {{P::Note, 1, "note", 0, "", ""},
          {P::SysopStart, 2, "[SYSOP]", 0, "", ""},
          {P::SysopLine, 3, "double", 0, "", ""},
          {P::Entry, 4, "[MARY]", 1, "MARY", "m"},
          {P::Entry, 6, " [BOB] ", 2, "BOB", "b"},
          {P::EndMarker, 8, "[END]", 0, "", ""},
          {P::AfterEnd, 9, "later", 0, "", ""}}},
        {"no sysop section start anywhere: entries from the top",
         dos({"[MARY]", "m", "[END]"}),
         {{P::Entry, 1, "[MARY]", 1, "MARY", "m"}, {P::EndMarker, 3, "[END]", 0, "", ""}}},
        {"a sysop section start below the entries makes them notes",
         dos({"[MARY]", "m", " [sysop] ", "[END]x"}),
         {{P::Note, 1, "[MARY]", 0, "", ""},
          {P::Note, 2, "m", 0, "", ""},
          {P::SysopStart, 3, " [sysop] ", 0, "", ""},
          {P::EndMarker, 4, "[END]x", 0, "", ""}}},
        {"LF alone, no final line end, a request line reading as the marker",
         "[SYSOP]\n[JOHN]\n[END]\n[END]",
         {{P::SysopStart, 1, "[SYSOP]", 0, "", ""},
          {P::Entry, 2, "[JOHN]", 1, "JOHN", "[END]"},
          {P::EndMarker, 4, "[END]", 0, "", ""}}},
        {"a byte-order mark before the first line",
         "\xEF\xBB\xBF" + dos({"[SYSOP]", "s", "[END]"}),
         {{P::SysopStart, 1, "[SYSOP]", 0, "", ""},
          {P::SysopLine, 2, "s", 0, "", ""},
          {P::EndMarker, 3, "[END]", 0, "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFileReader reader(c.bytes);
        EXPECT_EQ(recordsOf(reader, c.bytes), c.expected);
    }
}

TEST(RequestFileReader, ReportsEveryOddShapeWithItsLine) {
    using O = RequestOddity;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<O, int64_t>> expected;
    } cases[] = {
        {"a tidy file", dos({"[SYSOP]", "s", "[MARY]", "m", "[END]"}), {}},
        {"byte-order mark, LF alone, no final line end",
         "\xEF\xBB\xBF[MARY]\r\nm\n[END]",
         {{O::ByteOrderMark, 1}, {O::LfLineEnd, 2}, {O::NoFinalLineEnd, 3}}},
        {"an end marker in lower case is an owner line, and no marker follows",
         dos({"[MARY]", "m", "[end]", "x"}),
         {{O::LowerCaseEndMarker, 3}, {O::MissingEndMarker, 5}}},
        {"text on the marker line and lines after it",
         dos({"[MARY]", "m", "[END] of list", "note", "more"}),
         {{O::EndMarkerWithText, 3}, {O::TextAfterEnd, 4}}},
        {"owner lines: blanks, no brackets, too short, no request",
         dos({" [MARY]", "m", "MARY", "m", "[", "x", "[BOB]"}),
         {{O::BlanksAroundOwner, 1},
          {O::OwnerNotBracketed, 3},
          {O::ShortOwnerLine, 5},
          {O::OwnerWithoutRequest, 7},
          {O::MissingEndMarker, 8}}},
        {"control characters and a second sysop section start",
         dos({"[SYSOP]", "s", "[MA\x1bRY]", "m", "[SYSOP]", "x\x7f", "[END]"}),
         {{O::ControlCharacters, 3}, {O::SecondSysopStart, 5}, {O::ControlCharacters, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFileReader reader(c.bytes, RequestFileReader::Checks::Text);
        RequestRecord r;
        // The body is empty because only the odd shapes matter. They are asked for after the last
        // record, since a missing end marker is known only then.
        while (reader.next(r)) {
        }
        std::vector<std::pair<O, int64_t>> seen;
        for (const RequestOddShape& odd : reader.oddShapes()) seen.emplace_back(odd.what, odd.line);
        EXPECT_EQ(seen, c.expected);
    }
}

// Entries at the edges of the shape most entries have ("[...]" and a
// request, both ended by CR LF): each is read as every other entry of its
// shape is, whichever way the reader takes.
TEST(RequestFileReader, EntriesAtTheEdgesOfTheUsualShape) {
    using O = RequestOddity;
    // The entry under test stands between two plain ones, so that a line taken too many or too few
    // shows in the neighbour after it.
    struct Case {
        const char* name;
        std::string entry;  // between "[SYSOP]\r\ns\r\n[A]\r\na\r\n" and "[B]\r\nb\r\n[END]\r\n"
        // The first and last character of the owner line are taken off whatever they are: "[C"
        // without its closing bracket leaves an empty owner, not "C".
        std::string owner, request;
        // True only when both lines of the entry end with CR LF; LF alone after either the owner
        // or the request makes it false.
        bool crlf;
        std::vector<std::pair<O, int64_t>> odd;  // the entry's lines are 5 and 6
    } cases[] = {
        {"the shortest owner line", "[]\r\nx\r\n", "", "x", true, {}},
        {"an owner beginning with E", "[ENDING]\r\nx\r\n", "ENDING", "x", true, {}},
        {"an owner beginning with e", "[eve]\r\nx\r\n", "eve", "x", true, {}},
        {"the end marker in lower case", "[end]\r\nx\r\n", "end", "x", true, {{O::LowerCaseEndMarker, 5}}},
        {"an owner as long as the sysop section start", "[ABCDE]\r\nx\r\n", "ABCDE", "x", true, {}},
        {"a second sysop section start", "[SYSOP]\r\nx\r\n", "SYSOP", "x", true, {{O::SecondSysopStart, 5}}},
        {"an empty request", "[C]\r\n\r\n", "C", "", true, {}},
        {"a request ended by LF alone", "[C]\r\nx\n", "C", "x", false, {{O::LfLineEnd, 6}}},
        {"an owner ended by LF alone", "[C]\nx\r\n", "C", "x", false, {{O::LfLineEnd, 5}}},
        {"a CR alone inside the request", "[C]\r\nx\ry\r\n", "C", "x\ry", true, {{O::ControlCharacters, 5}}},
        {"a control character in the owner", "[C\x01]\r\nx\r\n", "C\x01", "x", true, {{O::ControlCharacters, 5}}},
        {"blanks after the owner's bracket", "[C] \r\nx\r\n", "C", "x", true, {{O::BlanksAroundOwner, 5}}},
        {"no bracket at the end", "[C\r\nx\r\n", "", "x", true, {{O::OwnerNotBracketed, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes =
            "[SYSOP]\r\ns\r\n[A]\r\na\r\n" + c.entry + "[B]\r\nb\r\n[END]\r\n";
        RequestFileReader reader(bytes, RequestFileReader::Checks::Text);
        RequestRecord r;
        std::vector<std::pair<std::string, std::string>> entries;
        while (reader.next(r)) {
            // The sysop section and the end marker are passed over; the checks below hold for
            // entries only.
            if (r.part != RequestPart::Entry) continue;
            ASSERT_EQ(bytes.substr(static_cast<size_t>(r.offset), r.bytes.size()), r.bytes);
            EXPECT_EQ(r.line, 2 * r.entry + 1);
            EXPECT_TRUE(r.hasRequest);
            // Entry 2 is the one under test; 1 and 3 are its plain neighbours.
            if (r.entry == 2) {
                EXPECT_EQ(r.crlf, c.crlf);
                EXPECT_EQ(r.bytes, c.entry);
            }
            entries.emplace_back(r.owner, r.request);
        }
        // Both neighbours must come out whole whatever the shape of the entry between them.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"A", "a"}, {c.owner, c.request}, {"B", "b"}};
        EXPECT_EQ(entries, expected);
        std::vector<std::pair<O, int64_t>> seen;
        for (const RequestOddShape& odd : reader.oddShapes()) seen.emplace_back(odd.what, odd.line);
        EXPECT_EQ(seen, c.odd);
    }
}

// A file of many entries with lines across block ends, a request far longer
// than a block and lines ended by LF alone: read in blocks it gives the very
// records its bytes give in memory, and their bytes put together are the file.
TEST(RequestFileReader, AFileReadInBlocksGivesTheRecordsOfItsBytes) {
    // The owners repeat after 97 entries, the request lengths vary from entry to entry, and each
    // thirteenth owner line ends with LF alone. Line ends therefore fall at ever different places
    // within a block, and the request of 700,000 characters runs over several.
    std::string bytes = "\xEF\xBB\xBF" + dos({"top", "[SYSOP]", "double credit"});
    for (int i = 0; i < 20000; ++i) {
        bytes += "[CALLER " + std::to_string(i % 97) + "]" + (i % 13 == 0 ? "\n" : "\r\n");
        bytes += std::string(static_cast<size_t>(i % 71), 'r') + std::to_string(i) + "\r\n";
        // Put in once, after the entry for i = 7000, which makes 20001 entries in all.
        if (i == 7000) bytes += "[LONG]\r\n" + std::string(700000, 'L') + "\r\n";
    }
    bytes += "[END]\r\nafter\r\nno line end";
    FakePlatform fp;
    fp.writeFile("WishBrd.Lst", bytes);

    // The two readers are stepped together, one over the bytes and one over the file, so a
    // difference is reported at the record where it first appears.
    RequestFileReader inMemory(bytes);
    RequestFileReader fromFile(*fp.files, fp.path("WishBrd.Lst"));
    // Both are known before the first call of next, though "[SYSOP]" is only the second line.
    EXPECT_TRUE(fromFile.hasSysopSection());
    EXPECT_TRUE(fromFile.hasByteOrderMark());
    // The byte-order mark is part of no record, so the joined bytes have to begin with it.
    std::string joined = "\xEF\xBB\xBF";
    RequestRecord a, b;
    int64_t records = 0;
    while (inMemory.next(a)) {
        // An assertion, as b would hold no new record to compare if the file ended early.
        ASSERT_TRUE(fromFile.next(b)) << "record " << records;
        ASSERT_EQ(a.part, b.part) << "record " << records;
        ASSERT_EQ(a.line, b.line);
        ASSERT_EQ(a.offset, b.offset);
        ASSERT_EQ(a.endOffset, b.endOffset);
        ASSERT_EQ(a.bytes, b.bytes);
        ASSERT_EQ(a.owner, b.owner);
        ASSERT_EQ(a.request, b.request);
        ASSERT_EQ(a.crlf, b.crlf);
        joined += b.bytes;
        ++records;
    }
    // The file must end where the bytes do, with no record left over.
    EXPECT_FALSE(fromFile.next(b));
    // Three records before the entries (the note, the section start and its line), 20001 entries,
    // and three after them (the marker and two lines below it).
    EXPECT_EQ(records, 3 + 20001 + 3);
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(inMemory.oddShapes().size(), fromFile.oddShapes().size());

    // A pass for one owner gets that owner's entries, with their numbers,
    // and every byte, whatever it passes over.
    for (const char* tag : {"CALLER 5", "CALLER 96", "LONG", "NOBODY"}) {
        // "CALLER 5" is also the beginning of "CALLER 50", whose entries must not be counted as
        // its own. "LONG" owns the single huge entry and "NOBODY" none at all.
        SCOPED_TRACE(tag);
        RequestFileReader all(*fp.files, fp.path("WishBrd.Lst"));
        RequestFileReader forOwner(*fp.files, fp.path("WishBrd.Lst"));
        std::vector<std::pair<int64_t, std::string>> expected, seen;
        while (all.next(a)) {
            // The expected entries come from a full pass picked over one by one, with the same
            // test of ownership as the pass for one owner.
            if (isOwnersEntry(a, tag)) expected.emplace_back(a.entry, a.request);
        }
        std::string whole = "\xEF\xBB\xBF";
        int64_t entries = 0;
        // nextFor may hand over a run of other owners' entries as one record of the part
        // OtherEntries, with their count in entries, instead of one record for each.
        while (forOwner.nextFor(b, tag)) {
            if (isOwnersEntry(b, tag)) seen.emplace_back(b.entry, b.request);
            if (b.part == RequestPart::Entry) ++entries;
            if (b.part == RequestPart::OtherEntries) {
                // The number on a run is that of its first entry: after 4 entries a run of 10
                // carries 5, and the next entry is 15.
                EXPECT_EQ(b.entry, entries + 1);
                entries += b.entries;
            }
            // Each record starts where the last one ended, so no byte is skipped or handed out
            // twice.
            EXPECT_EQ(b.offset, static_cast<int64_t>(whole.size()));
            whole += b.bytes;
        }
        EXPECT_EQ(seen, expected);
        // Entries handed out singly and those counted in runs must add up to the whole list.
        EXPECT_EQ(entries, 20001);
        EXPECT_EQ(whole, bytes);
    }
}

// A request file in a directory of its own below the platform's, as the rewrites find it. fp must
// stay declared first, since place is initialized from it, and the directory has to be made before
// the list is written into it.
struct Dir {
    FakePlatform fp;
    RequestFilePlace place{*fp.files, fp.path("node1"), {}};
    explicit Dir(const std::string& list) {
        std::filesystem::create_directory(fp.path("node1"));
        fp.writeFile("node1/WishBrd.Lst", list);
    }
    std::string list() const { return fp.readFile("node1/WishBrd.Lst"); }
};

// Three entries, numbered 1 to 3, two of them MARY's with different requests. The note above and
// the line below the marker show whether a rewrite keeps what lies outside the list.
const Lines kList = {"note", "[SYSOP]", "double", "[MARY]", "m", "[JOHN]", "j", "[MARY]", "m2",
                     "[END]", "below"};

// Each refused step of a rewrite fails with the error number of the
// refused operation and the step's own location, as both programs log it.
TEST(RequestFileRewrites, ARefusedStepFailsWithItsNumberAndLocation) {
    struct Case {
        FileOp op;
        const char* file;
        int err;
        // The number follows the system error, not the step: EIO gives 57 for the read and for the
        // rename alike, and the location tells the two apart. A refused sync and a refused rename
        // share the location and the words of the replacement.
        int number;
        int location;
        std::string step;  // how what() begins
    } cases[] = {
        {FileOp::Lock, "WishBrd.Lck", EACCES, 70, location::RequestLock, "locking WishBrd.Lck"},
        {FileOp::Open, "WishBrd.Lst", ENOENT, 53, location::RequestOpen, "opening "},
        {FileOp::Read, "WishBrd.Lst", EIO, 57, location::RequestRead, "reading "},
        {FileOp::Open, "WishBrd.New", EACCES, 70, location::RequestCreate, "creating WishBrd.New"},
        {FileOp::Write, "WishBrd.New", ENOSPC, 61, location::RequestWrite, "writing WishBrd.New"},
        {FileOp::Sync, "WishBrd.New", ENOSPC, 61, location::RequestReplace, "replacing WishBrd.Lst"},
        {FileOp::Rename, "WishBrd.Lst", EIO, 57, location::RequestReplace, "replacing WishBrd.Lst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Dir dir(dos({"[MARY]", "m", "[END]"}));
        // Both the operation and the end of the path must match, so opening WishBrd.New can be
        // refused while opening WishBrd.Lst goes through.
        dir.fp.files->setFaultHook([&](FileOp op, const std::string& path) {
            return op == c.op && path.ends_with(c.file) ? c.err : 0;
        });
        try {
            appendRequest(dir.place, "JOHN", "k", 3);
            ADD_FAILURE() << "no failure";
        } catch (const RunTimeError& e) {
            EXPECT_EQ(e.number, c.number);
            EXPECT_EQ(e.line, c.location);
            EXPECT_EQ(e.systemError, c.err);
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.step)) << e.what();
        }
        // Taken away before the list is looked at, so that nothing from here on is refused.
        dir.fp.files->setFaultHook({});
        // Whichever step failed, even the last rename, the old list is still in place.
        EXPECT_EQ(dir.list(), dos({"[MARY]", "m", "[END]"}));
    }
}

// A chosen entry must agree in number, owner line and request, and one that does not stops the
// whole removal: in the second case entry 1 is as the caller saw it, yet it stays because entry 2
// differs. Numbers are those of the file before the removal, so taking off entry 1 does not make
// entry 3 the second.
TEST(RequestFileRewrites, RemoveOnlyTheEntriesTheCallerSawUnderTheirNumbers) {
    struct Case {
        const char* name;
        std::vector<ChosenEntry> chosen;
        bool sameVersion;  // unchangedSince given as the file stands
        RewriteOutcome outcome;
        Lines after;
    } cases[] = {
        {"two entries as they stand",
         {{1, "[MARY]", "m"}, {3, "[MARY]", "m2"}},
         true,
         RewriteOutcome::Written,
         {"note", "[SYSOP]", "double", "[JOHN]", "j", "[END]", "below"}},
        {"a request line changed meanwhile", {{1, "[MARY]", "m"}, {2, "[JOHN]", "x"}}, false,
         RewriteOutcome::Changed, kList},
        {"an owner line of another text", {{2, "[JOHN] ", "j"}}, false, RewriteOutcome::Changed,
         kList},
        {"a number past the last entry", {{4, "[MARY]", "m2"}}, false, RewriteOutcome::Changed,
         kList},
        {"nothing chosen", {}, false, RewriteOutcome::Unchanged, kList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dir dir(dos(kList));
        // Kept in a variable because the call below is given a view of it.
        const std::string seen = dir.list();
        EXPECT_EQ(removeEntries(dir.place, c.chosen,
                                c.sameVersion ? std::optional<std::string_view>(seen) : std::nullopt),
                  c.outcome);
        EXPECT_EQ(dir.list(), dos(c.after));
        EXPECT_FALSE(dir.fp.fileExists("node1/WishBrd.New"));
    }
    // The file as the caller saw it differs by a byte: nothing is written.
    Dir dir(dos(kList));
    // The chosen entry itself is right, so the one extra byte alone is what makes the outcome
    // Changed.
    const std::string seen = dos(kList) + "x";
    EXPECT_EQ(removeEntries(dir.place, {{1, "[MARY]", "m"}}, seen), RewriteOutcome::Changed);
    EXPECT_EQ(dir.list(), dos(kList));
}

// With a section, the lines between "[SYSOP]" and the first entry are exchanged, and the note
// above stays. Without one, the section goes before the first entry but after the byte-order mark,
// which has to remain the first bytes of the file.
TEST(RequestFileRewrites, TheSysopSectionIsReplacedOrPutAtTheTop) {
    Dir withSection(dos(kList));
    EXPECT_EQ(replaceSysopSection(withSection.place, {"triple credit", "", "until Friday"}),
              RewriteOutcome::Written);
    EXPECT_EQ(withSection.list(),
              dos({"note", "[SYSOP]", "triple credit", "", "until Friday", "[MARY]", "m", "[JOHN]",
                   "j", "[MARY]", "m2", "[END]", "below"}));

    Dir without("\xEF\xBB\xBF" + dos({"[MARY]", "m", "[END]"}));
    EXPECT_EQ(replaceSysopSection(without.place, {"new board"}), RewriteOutcome::Written);
    EXPECT_EQ(without.list(), "\xEF\xBB\xBF" + dos({"[SYSOP]", "new board", "[MARY]", "m", "[END]"}));

    // A line of this form would end the section and be read as the owner line of an entry, so the
    // call throws and writes nothing.
    EXPECT_THROW(replaceSysopSection(without.place, {"[MARY]"}), std::invalid_argument);
    // The last argument is what the caller saw; as the file does not read "old", the outcome is
    // Changed.
    EXPECT_EQ(replaceSysopSection(without.place, {"x"}, std::string_view("old")),
              RewriteOutcome::Changed);
    EXPECT_EQ(without.list(), "\xEF\xBB\xBF" + dos({"[SYSOP]", "new board", "[MARY]", "m", "[END]"}));
}

// The edited bytes go in exactly as given: their LF line ends stay, where the rewrites of single
// entries put CR LF.
TEST(RequestFileRewrites, TheWholeFileIsReplacedOnlyWhileItIsTheVersionEdited) {
    Dir dir(dos(kList));
    const std::string edited = "[SYSOP]\nhand made\n[END]\n";
    // One added blank makes the caller's version another one, and the edit is not written.
    EXPECT_EQ(replaceRequestFile(dir.place, dos(kList) + " ", edited), RewriteOutcome::Changed);
    EXPECT_EQ(dir.list(), dos(kList));
    EXPECT_EQ(replaceRequestFile(dir.place, dos(kList), edited), RewriteOutcome::Written);
    EXPECT_EQ(dir.list(), edited);
    EXPECT_EQ(readRequestFile(dir.place), edited);
}

// The calls build on each other: each starts from the list the one before it left, so their order
// matters.
TEST(RequestFileRewrites, TheCallersRewritesKeepWhatIsNotTheirs) {
    // A byte-order mark and lines below the marker stay; lines ended by LF
    // alone come back with CR LF.
    Dir dir("\xEF\xBB\xBF[SYSOP]\ns\r\n[JOHN]\r\nj\r\n[END]\r\nbelow\n");
    std::vector<std::string> locks;
    // Stands in for the usual way of taking the lock. It notes the path and then takes the real
    // lock, so the rewrites still run under it.
    dir.place.lock = [&](FileSystem& files, const std::string& lockPath) {
        locks.push_back(lockPath);
        return files.lockExclusive(lockPath);
    };
    const AppendResult added = appendRequest(dir.place, "JOHN", "k", 2);
    EXPECT_EQ(added.outcome, RewriteOutcome::Written);
    // The count is that of JOHN's entries before the new one, here 1.
    EXPECT_EQ(added.ownerEntries, 1);
    EXPECT_EQ(dir.list(),
              "\xEF\xBB\xBF" + dos({"[SYSOP]", "s", "[JOHN]", "j", "[JOHN]", "k", "[END]", "below"}));
    // JOHN now has two entries, which is the limit given, so nothing is added.
    EXPECT_EQ(appendRequest(dir.place, "JOHN", "l", 2).outcome, RewriteOutcome::Unchanged);
    EXPECT_EQ(removeOwnerRequest(dir.place, "JOHN", "k", 0), RewriteOutcome::Written);
    // The first call took "k" off; with no such request left, the same call changes nothing.
    EXPECT_EQ(removeOwnerRequest(dir.place, "JOHN", "k", 0), RewriteOutcome::Unchanged);
    // Returns the requests it took off, here the single "j" that remained.
    EXPECT_EQ(removeOwnerRequests(dir.place, "JOHN"), std::vector<std::string>{"j"});
    EXPECT_EQ(dir.list(), "\xEF\xBB\xBF" + dos({"[SYSOP]", "s", "[END]", "below"}));
    // Five rewrites ran above and each took the lock once, including the two that ended Unchanged:
    // the decision is made under the lock.
    EXPECT_EQ(locks, std::vector<std::string>(5, dir.fp.path("node1/WishBrd.Lck")));

    // A file that ends after an owner line is not rewritten.
    Dir cut(dos({"[MARY]", "m", "[BOB]"}));
    try {
        // "[BOB]" has no request line after it, so an owner line "[JOHN]" added there would be
        // read as BOB's request. The rewrite fails at the step Content instead.
        appendRequest(cut.place, "JOHN", "k", 3);
        ADD_FAILURE() << "no failure";
    } catch (const RequestFileError& e) {
        EXPECT_EQ(e.step(), RequestFileError::Step::Content);
    }
    // The unfinished list stays byte for byte, without even an end marker added.
    EXPECT_EQ(cut.list(), dos({"[MARY]", "m", "[BOB]"}));
}

}  // namespace
}  // namespace wb

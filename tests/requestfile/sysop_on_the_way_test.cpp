// A pass that watches for the sysop section start on the way, rather than
// looking for it first: where one stands far down a large file, what was
// taken for entries were notes, and the pass starts over knowing it. The
// records, a search for one owner and every rewrite come out as a reader
// that looked first makes them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "requestfile/requestfile.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using wb::test::FakePlatform;
using Search = RequestFileReader::SysopSearch;

// Entry-shaped lines well past the reader's first block (128 KiB), so that
// only a watch on the way can find what follows them.
std::string manyEntries(const std::string& owner, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "[" + owner + "]\r\nrequest number " + std::to_string(i) + " of a long list\r\n";
    }
    return out;
}

struct Shape {
    const char* name;
    std::string bytes;
};

std::vector<Shape> shapes() {
    const std::string head = manyEntries("MARY", 6000) + "[JOHN]\r\njohn's note\r\n";
    const std::string tail = "[JOHN]\r\nwanted\r\n[MARY]\r\nlast\r\n[END]\r\nafter\r\n";
    std::string lfHead = head;
    for (size_t at = 0; (at = lfHead.find("\r\n", at)) != std::string::npos;) lfHead.erase(at, 1);
    return {
        {"a sysop section start after thousands of note lines", head + "[SYSOP]\r\nboxed\r\n" + tail},
        {"one in lower case with blanks around it", head + "  [sysop] \r\nboxed\r\n" + tail},
        {"one in lower case", head + "[sysop]\r\nboxed\r\n" + tail},
        {"one in mixed case", head + "[SySoP]\r\nboxed\r\n" + tail},
        {"one standing where a request line would", "[BOB]\r\n" + head + "[SYSOP]\r\n" + tail},
        {"one after the end marker", head + tail + "[SYSOP]\r\nlate\r\n"},
        {"none at all", head + tail},
        {"an owner named like it, not the start", head + "[SYSOPS]\r\nnot a start\r\n" + tail},
        {"one after lines ended by LF alone", lfHead + "[SYSOP]\nboxed\n" + tail},
        {"one as the last line, without a line end", head + tail + "[SYSOP]"},
        {"one far down a file with a byte-order mark", "\xEF\xBB\xBF" + head + "[SYSOP]\r\nboxed\r\n" + tail},
    };
}

struct Seen {
    RequestPart part;
    int64_t line;
    int64_t entry;
    std::string text;
    std::string request;
    bool operator==(const Seen&) const = default;
};

// What a pass gave: every record (a pass for one owner: that owner's
// entries only, as runs of the others' come in pieces of any size), how
// many entries it counted and every byte it handed out.
struct Pass {
    std::vector<Seen> seen;
    int64_t entries = 0;
    std::string bytes;
    bool operator==(const Pass&) const = default;
};

void PrintTo(const Pass& pass, std::ostream* out) {
    *out << pass.seen.size() << " records, " << pass.entries << " entries, " << pass.bytes.size()
         << " bytes";
}

// A pass that meets the section after handing out entries starts over, as
// the rewrites and the search do.
// A pass that stops at the end marker, as the search does, stops there.
Pass pass(RequestFileReader& reader, const char* ownerTag, int& restarts, bool stopAtEnd = false) {
    for (;;) {
        Pass done;
        try {
            RequestRecord r;
            while (ownerTag != nullptr ? reader.nextFor(r, ownerTag) : reader.next(r)) {
                if (stopAtEnd && r.part == RequestPart::EndMarker) break;
                done.bytes += r.bytes;
                done.entries += r.part == RequestPart::OtherEntries ? r.entries
                                : r.part == RequestPart::Entry      ? 1
                                                                    : 0;
                if (ownerTag == nullptr || isOwnersEntry(r, ownerTag)) {
                    done.seen.push_back(
                        {r.part, r.line, r.entry, std::string(r.text), std::string(r.request)});
                }
            }
            return done;
        } catch (const RequestFileReader::SysopSectionMet&) {
            ++restarts;
            reader.rewind();
        }
    }
}

TEST(SysopSectionOnTheWay, RecordsAndAnOwnersPassAsWhenLookedForFirst) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        FakePlatform fp;
        fp.writeFile("WishBrd.Lst", shape.bytes);
        const std::string path = fp.path("WishBrd.Lst");
        for (const char* tag : {static_cast<const char*>(nullptr), "JOHN", "MARY"}) {
            SCOPED_TRACE(tag == nullptr ? "every record" : tag);
            RequestFileReader first(*fp.files, path, RequestFileReader::Checks::Shape, Search::First);
            RequestFileReader onTheWay(*fp.files, path, RequestFileReader::Checks::Shape,
                                       Search::OnTheWay);
            int restarts = 0;
            const Pass expected = pass(first, tag, restarts);
            EXPECT_EQ(restarts, 0);
            EXPECT_EQ(pass(onTheWay, tag, restarts), expected);
            EXPECT_EQ(onTheWay.hasSysopSection(), first.hasSysopSection());
            // Only a section met past the records handed out starts over.
            EXPECT_EQ(restarts, first.hasSysopSection() ? 1 : 0);
        }
    }
}

// Past the end marker stand the sysop's notes; a start among them still
// makes the lines before it notes, even for a pass that stops at the
// marker and never reads them.
TEST(SysopSectionOnTheWay, APassThatStopsAtTheEndMarkerKnowsOfAStartAfterIt) {
    const std::string entries = "[JOHN]\r\nwanted\r\n[MARY]\r\nlast\r\n[END]\r\n";
    const std::string longNotes = std::string(200 * 1024, 'n') + "\r\n";
    const struct {
        const char* name;
        std::string bytes;
        bool sysopSection;
    } cases[] = {
        {"a start right after the marker", entries + "[SYSOP]\r\n", true},
        {"one as the last line, without a line end", entries + "note\r\n[sysop]", true},
        {"one with blanks and a CR before its line end", entries + "   [SYSOP] \r\n", true},
        {"one after a long run of blanks", entries + std::string(300, ' ') + "[SYSOP]\r\n", true},
        {"one past a note longer than a read block", entries + longNotes + "[SYSOP]\r\n", true},
        // The entries are 46 bytes: the start stands across the file's 128 KiB mark.
        {"one across a read block's end", entries + std::string(128 * 1024 - 51, 'x') + "\r\n[SYSOP]\r\n",
         true},
        {"a CR with a blank after it is text", entries + "[SYSOP]\r \r\n", false},
        {"a longer name in brackets", entries + "[SYSOP] TWO\r\n[SYSOPS]\r\n", false},
        {"nothing after the marker", entries, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        fp.writeFile("WishBrd.Lst", c.bytes);
        const std::string path = fp.path("WishBrd.Lst");
        for (const char* tag : {static_cast<const char*>(nullptr), "JOHN"}) {
            SCOPED_TRACE(tag == nullptr ? "every record" : tag);
            RequestFileReader first(*fp.files, path, RequestFileReader::Checks::Shape, Search::First);
            RequestFileReader onTheWay(*fp.files, path, RequestFileReader::Checks::Shape,
                                       Search::OnTheWay);
            int restarts = 0;
            const Pass expected = pass(first, tag, restarts, true);
            ASSERT_EQ(first.hasSysopSection(), c.sysopSection);
            EXPECT_EQ(pass(onTheWay, tag, restarts, true), expected);
            EXPECT_EQ(onTheWay.hasSysopSection(), c.sysopSection);
            // With a start, the entries were notes and nobody's.
            EXPECT_EQ(expected.seen.empty(), c.sysopSection && tag != nullptr);
        }
    }
}

TEST(SysopSectionOnTheWay, EachRewriteAsTheSameRewriteInMemory) {
    struct Rewrite {
        const char* name;
        std::function<void(const RequestFilePlace&)> onFile;
        std::function<std::string(std::string_view)> inMemory;
    } rewrites[] = {
        {"append", [](const RequestFilePlace& p) { appendRequest(p, "JOHN", "more", 99); },
         [](std::string_view old) { return appendedBytes(old, "JOHN", "more"); }},
        {"remove an owner's entries", [](const RequestFilePlace& p) { removeOwnerRequests(p, "JOHN"); },
         [](std::string_view old) { return withoutOwnersBytes(old, "JOHN"); }},
        {"remove one request",
         [](const RequestFilePlace& p) { removeOwnerRequest(p, "JOHN", "wanted", 0); },
         [](std::string_view old) { return withoutOneRequestBytes(old, "JOHN", "wanted", 0); }},
    };
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        for (const Rewrite& rewrite : rewrites) {
            SCOPED_TRACE(rewrite.name);
            FakePlatform fp;
            fp.writeFile("WishBrd.Lst", shape.bytes);
            rewrite.onFile(RequestFilePlace{*fp.files, fp.dir(), {}});
            const std::string expected = rewrite.inMemory(shape.bytes);
            EXPECT_TRUE(fp.readFile("WishBrd.Lst") == expected);
            EXPECT_FALSE(fp.files->exists(fp.path("WishBrd.New")));
        }
    }
}

}  // namespace
}  // namespace wb

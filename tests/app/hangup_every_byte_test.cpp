// A caller who hangs up at every moment of a whole visit: a line that drops
// after k bytes of output, for k across the whole of an add visit and a
// remove visit, and a drop during every key wait and every fixed pause.
// After each the program has ended within the pause it was in plus a
// second, the drop file was written back exactly once when the door core
// ended the call (and not at all when the visit ended on its own road), and
// the request file is the old or the new version.
//
// By default the cuts fall at the start, the second byte and the middle of
// every piece of output (every place where the door can notice the drop);
// WB_HANGUP_EVERY_BYTE=1 cuts after every single byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "book_rig.h"
#include "support/door_rig.h"
#include "support/fault_plan.h"

namespace wb::book::test {
namespace {

using Lines = std::vector<std::string>;

// A link whose line drops after a chosen number of bytes of output; the
// rest of that send and everything after it is lost.
class CutLink : public FakeLink {
public:
    explicit CutLink(Clock& clock) : FakeLink(clock), clock_(clock) {}
    std::optional<size_t> cutAfter;
    std::optional<int64_t> cutAtMs;  // virtual time of the drop
    std::vector<size_t> sendStarts;  // offsets where each send began

    void serialSendString(std::string_view text) override {
        if (!isOpen()) return;
        sendStarts.push_back(total_);
        if (cutAfter && !cutAtMs && total_ + text.size() > *cutAfter) {
            const size_t keep = *cutAfter - total_;
            FakeLink::serialSendString(text.substr(0, keep));
            total_ += keep;
            dropCarrier();
            cutAtMs = clock_.monotonicMs();
        }
        FakeLink::serialSendString(text);
        if (!cutAtMs) total_ += text.size();
    }
    size_t total() const { return total_; }

private:
    Clock& clock_;
    size_t total_ = 0;
};

const Lines kBook = {"[SYSOP]", "Double credit", "[MARY]", "m", "[JOHN SMITH]", "a", "[END]"};
const char* kDoorSys = "COM1:\r\n38400\r\n";

struct Visit {
    const char* name;
    std::vector<std::string> keys;  // one answer per key wait
    Lines after;
    Lines before = kBook;
    // The answers a second apart rather than typed ahead: a page pause
    // throws away what was typed before it.
    bool oneASecond = false;
    // A cut before the first output after the send of this text (the
    // output that follows the caller's answer to it) leaves the old file.
    const char* oldUntilAnswered = nullptr;
    // The answer that changes the file, counted from 1; 0: the last.
    size_t changingAnswer = 0;
};

const Visit kAdd = {"add visit",
                    {"y", "a", "y", "req\r", "y"},
                    {"[SYSOP]", "Double credit", "[MARY]", "m", "[JOHN SMITH]", "a",
                     "[JOHN SMITH]", "req", "[END]"}};
const Visit kRemove = {"remove visit",
                       {"y", "r", "1"},
                       {"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"}};
// The caller's filled request shown before the list, then no change.
const Visit kFilled = {"visit shown a filled request",
                       {" ", "n"},
                       {"[SYSOP]", "Double credit", "[MARY]", "m", "[JOHN SMITH]", "a", "[END]",
                        "a note"},
                       {"[SYSOP]", "Double credit", "[MARY]", "m", "[JOHN SMITH]", "a", "[END]",
                        "a note", "[FILLED 12-20-2026]", "[JOHN SMITH]", "Telix", "In area 3"},
                       true,
                       "[PAUSE]",
                       1};

struct Rig {
    FakePlatform fp;
    CutLink link{fp.clock};
    RequestBook book{fp.platform(), link};
    int dropFileWrites = 0;

    Rig() {
        CallerRecord& c = book.door.caller;
        wb::test::remoteCallerOnCom1(c, "38400");
        c.ansiEnabled = true;
        c.graphicsPreferred = true;
        c.minutesLeft = 60;
        c.minutesLeftAtStart = 60;
        book.door.kept.lines = {"COM1:", "38400"};  // the DOOR.SYS as read
        c.dropFileKind = DropFileKind::DoorSys;
        c.dropFilePath = "DOOR.SYS";
        book.door.screenState.programTitle = "Wishboard";
        book.door.screenState.programVersion = " v2.3";
        book.door.screenState.doorStartMinute = 12 * 60;
        book.door.state.bbsProgramName = "Test BBS";
        book.door.state.idleLimitSeconds = 240;
        link.serialOpen({.port = 1});
        enableCarrierHandling(book.door);
        fp.writeFile("door.cfg", dosLines({"DOOR.SYS", "Test BBS", "Sam", "Sysop"}) +
                                     dosLines(standardAppLines()));
        book.door.state.configPath = "door.cfg";
        book.door.state.configHandle = fp.files->openText("door.cfg");
        std::string skipped;
        for (int i = 0; i < 4; ++i) book.door.state.configHandle->readLine(skipped);
        fp.writeFile("DOOR.SYS", kDoorSys);
        fp.writeFile(kRequestFileName, dosLines(kBook));
        fp.files->setFaultHook([this](FileOp op, const std::string& path) {
            if (op == FileOp::Rename && path.ends_with("DOOR.SYS")) ++dropFileWrites;
            return 0;
        });
    }

    void keysAfter(int64_t ms, std::string keys) { link.script(ms, std::move(keys)); }

    std::string run() {
        return runBook(book).reason;
    }
};

// The longest fixed pause of these visits ("Request Added", 2 seconds),
// plus the second the end may take.
constexpr int64_t kEndWithinMs = 2000 + 1000;

struct Figures {
    int runs = 0;
    int endedByTheDoorCore = 0;
    int64_t longestEndMs = 0;
};

void checkOutcome(Rig& rig, const Visit& visit, const std::string& ending, int64_t droppedAtMs,
                  Figures& figures) {
    ++figures.runs;
    const std::string bytes = rig.fp.readFile(kRequestFileName);
    EXPECT_TRUE(bytes == dosLines(visit.before) || bytes == dosLines(visit.after)) << bytes;
    if (ending == "endCall") {
        ++figures.endedByTheDoorCore;
        EXPECT_EQ(rig.dropFileWrites, 1);
        EXPECT_NE(rig.fp.readFile("DOOR.SYS"), kDoorSys);
    } else {
        EXPECT_EQ(ending, ending::ReturnToBbs);
        EXPECT_EQ(rig.dropFileWrites, 0);
        EXPECT_EQ(rig.fp.readFile("DOOR.SYS"), kDoorSys);
    }
    const int64_t took = rig.fp.clock.monotonicMs() - droppedAtMs;
    EXPECT_LE(took, kEndWithinMs);
    figures.longestEndMs = std::max(figures.longestEndMs, took);
    for (const std::string& name : wb::test::filesIn(rig.fp.dir()))
        EXPECT_TRUE(name == "door.cfg" || name == "DOOR.SYS" || name == kRequestFileName ||
                    name == kRequestLockName)
            << "left behind: " << name;
}

// The visit's file, and its answers typed ahead or a second apart.
void startVisit(Rig& rig, const Visit& visit) {
    rig.fp.writeFile(kRequestFileName, dosLines(visit.before));
    if (!visit.oneASecond) {
        std::string keys;
        for (const auto& k : visit.keys) keys += k;
        rig.keysAfter(0, keys);
        return;
    }
    for (size_t i = 0; i < visit.keys.size(); ++i) {
        rig.keysAfter(int64_t(i + 1) * 1000, visit.keys[i]);
    }
}

void cutAtEveryByte(const Visit& visit) {
    // The whole visit without a drop: its output and where each send began.
    size_t total = 0;
    std::vector<size_t> starts;
    size_t oldBefore = 0;
    {
        Rig rig;
        startVisit(rig, visit);
        ASSERT_EQ(rig.run(), ending::ReturnToBbs);
        ASSERT_EQ(rig.fp.readFile(kRequestFileName), dosLines(visit.after));
        ASSERT_EQ(rig.dropFileWrites, 0);
        total = rig.link.total();
        starts = rig.link.sendStarts;
        if (visit.oldUntilAnswered) {
            const size_t asked = rig.link.sent().find(visit.oldUntilAnswered);
            ASSERT_NE(asked, std::string::npos);
            const auto next = std::upper_bound(starts.begin(), starts.end(), asked);
            ASSERT_NE(next, starts.end());
            oldBefore = *next;
        }
    }
    std::set<size_t> cuts;
    const char* every = std::getenv("WB_HANGUP_EVERY_BYTE");
    if (every && *every == '1') {
        for (size_t k = 0; k < total; ++k) cuts.insert(k);
    } else {
        starts.push_back(total);
        for (size_t i = 0; i + 1 < starts.size(); ++i) {
            cuts.insert(starts[i]);
            cuts.insert(starts[i] + 1);
            cuts.insert((starts[i] + starts[i + 1]) / 2);
        }
    }
    Figures figures;
    for (size_t k : cuts) {
        if (k >= total) continue;
        SCOPED_TRACE(std::string(visit.name) + ": the line drops after " + std::to_string(k) +
                     " of " + std::to_string(total) + " bytes");
        Rig rig;
        rig.link.cutAfter = k;
        startVisit(rig, visit);
        const std::string ending = rig.run();
        ASSERT_TRUE(rig.link.cutAtMs);
        EXPECT_EQ(rig.link.sent().size(), k);
        checkOutcome(rig, visit, ending, *rig.link.cutAtMs, figures);
        EXPECT_TRUE(k >= oldBefore ||
                    rig.fp.readFile(kRequestFileName) == dosLines(visit.before));
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ figures  ] %s: %zu bytes of output, %d cuts, %d ended by the door core, the "
                "longest end %lld ms after the drop\n",
                visit.name, total, figures.runs, figures.endedByTheDoorCore,
                static_cast<long long>(figures.longestEndMs));
}

TEST(HangUp, AfterEveryByteOfAnAddVisit) {
    wb::test::useMemoryDiskForTemporaryFiles();
    cutAtEveryByte(kAdd);
}

TEST(HangUp, AfterEveryByteOfARemoveVisit) {
    wb::test::useMemoryDiskForTemporaryFiles();
    cutAtEveryByte(kRemove);
}

TEST(HangUp, AfterEveryByteOfAVisitShownAFilledRequest) {
    wb::test::useMemoryDiskForTemporaryFiles();
    cutAtEveryByte(kFilled);
}

// The caller answers each question ten seconds after the last; the line
// drops in the middle of each of those waits, and at moments through the
// fixed pauses after the last answer.
void dropInEveryWait(const Visit& visit) {
    Figures figures;
    const int64_t gap = 10'000;
    std::vector<int64_t> drops;
    for (size_t i = 0; i < visit.keys.size(); ++i) drops.push_back(int64_t(i) * gap + gap / 2);
    const int64_t last = int64_t(visit.keys.size()) * gap;
    for (int64_t after = 0; after <= 3500; after += 250) drops.push_back(last + after);
    for (int64_t dropAt : drops) {
        SCOPED_TRACE(std::string(visit.name) + ": the line drops at " + std::to_string(dropAt) +
                     " ms");
        Rig rig;
        rig.fp.writeFile(kRequestFileName, dosLines(visit.before));
        for (size_t i = 0; i < visit.keys.size(); ++i)
            rig.keysAfter(int64_t(i + 1) * gap, visit.keys[i]);
        rig.link.dropCarrierAt(dropAt);
        const std::string ending = rig.run();
        const bool droppedFirst = rig.fp.clock.monotonicMs() >= dropAt;
        // A drop after the visit had ended changes nothing.
        if (!droppedFirst) {
            EXPECT_EQ(ending, ending::ReturnToBbs);
            EXPECT_EQ(rig.fp.readFile(kRequestFileName), dosLines(visit.after));
            continue;
        }
        checkOutcome(rig, visit, ending, dropAt, figures);
        // Dropped before the answer that changes the file: nothing was changed.
        const size_t changing = visit.changingAnswer ? visit.changingAnswer : visit.keys.size();
        if (dropAt < int64_t(changing) * gap) {
            EXPECT_EQ(rig.fp.readFile(kRequestFileName), dosLines(visit.before));
        }
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ figures  ] %s: %d drops in key waits and pauses, the longest end %lld ms "
                "after the drop\n",
                visit.name, figures.runs, static_cast<long long>(figures.longestEndMs));
}

TEST(HangUp, InEveryKeyWaitAndPauseOfAnAddVisit) {
    wb::test::useMemoryDiskForTemporaryFiles();
    dropInEveryWait(kAdd);
}

TEST(HangUp, InEveryKeyWaitAndPauseOfARemoveVisit) {
    wb::test::useMemoryDiskForTemporaryFiles();
    dropInEveryWait(kRemove);
}

TEST(HangUp, InEveryKeyWaitAndPauseOfAVisitShownAFilledRequest) {
    wb::test::useMemoryDiskForTemporaryFiles();
    dropInEveryWait(kFilled);
}

}  // namespace
}  // namespace wb::book::test

// SIGHUP and SIGTERM (a BBS taking its node back, a shutdown) sent to the
// built program at every moment of a whole add visit and a whole remove
// visit: in every key wait, after every piece of output the caller has
// received, and at moments through the fixed pauses. After each the program
// ends with exit code 0 within the pause it was in plus a second; the drop
// file has been written back exactly once (counted on the node directory
// with inotify), or not at all when the visit had already reached its own
// end; the request file is the old or the new version, and no lock, no
// WishBrd.New and no error log are left.
//
// The clock runs 20 times fast, so a fixed pause of two seconds takes a
// tenth of one; the limit checked is the pause plus a second in real time.
// By default the signal follows each piece of output as the caller's side
// read it; WB_SIGNAL_BYTE_STEP=n sends one after every n-th byte instead
// (1: after every byte).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "visit_rig.h"

namespace wb::e2e {
namespace {

struct Step {
    std::string waitFor;
    std::string keys;
};

struct VisitPlan {
    const char* name;
    Lines before;
    std::vector<Step> steps;  // the key waits, in order, and the key for each
    std::vector<std::string> pauses;  // texts shown as each fixed pause begins
    Lines after;
};

std::string inputBoxBottom() {
    std::string text = "        \u2514";
    for (int i = 0; i < 59; ++i) text += "\u2500";
    return text + "\u2518";
}

const Lines kBefore = {"[SYSOP]", "Double credit", "[MARY]", "m", "[JOHN SMITH]", "a", "[END]"};

VisitPlan addVisit() {
    return {"add visit",
            kBefore,
            {{"[N/y]", "y"},
             {"[A/r/q]", "a"},
             {"[Yes/no]", "y"},
             {inputBoxBottom(), "req\r"},
             {"[Y/n]", "y"}},
            {"Request Added", "Returning To BBS..."},
            {"[SYSOP]", "Double credit", "[MARY]", "m", "[JOHN SMITH]", "a", "[JOHN SMITH]", "req",
             "[END]"}};
}

VisitPlan removeVisit() {
    return {"remove visit",
            kBefore,
            {{"[N/y]", "y"}, {"[A/r/q]", "r"}, {"Which Request", "1"}},
            {"Returning To BBS..."},
            {"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"}};
}

// The longest fixed pause of these visits ("Request Added", 2 seconds)
// plus the second the end may take.
constexpr int kEndWithinMs = 2000 + 1000;

// Counts the times a file of the directory was written and closed or had
// another put in its place.
class WriteCounter {
public:
    WriteCounter(const std::string& dir, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int count() {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->len && name_ == event->name) ++writes_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return writes_;
    }

private:
    int fd_ = -1;
    std::string name_;
    int writes_ = 0;
};

bool lockIsFree(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// When, in a visit, the signal is sent.
struct Moment {
    enum Kind { KeyWait, AfterBytes, InPause } kind;
    size_t index = 0;  // the key wait, the byte count or the pause
    int delayMs = 0;   // after the pause's text showed
    std::string describe() const {
        switch (kind) {
            case KeyWait: return "in key wait " + std::to_string(index);
            case AfterBytes: return "after " + std::to_string(index) + " bytes of output";
            case InPause:
                return "in pause " + std::to_string(index) + ", " + std::to_string(delayMs) +
                       " ms after it began";
        }
        return "?";
    }
};

struct Figures {
    int runs = 0;
    int endedFirst = 0;  // the program had ended before the signal's moment
    int endedByTheDoor = 0;
    long longestEndMs = 0;
};

// Plays the visit until the moment comes, sends the signal there and checks
// what the program leaves.
void signalAt(const VisitPlan& visit, int signal, const Moment& moment, Figures& figures) {
    SCOPED_TRACE(std::string(visit.name) + ", " + strsignal(signal) + " " + moment.describe());
    rig::Node node(visit.before);
    WriteCounter dropWrites(node.dir.path(), "DOOR.SYS");
    ASSERT_TRUE(dropWrites.ok());
    DoorRun& run = node.start();

    bool sent = false;
    size_t keysSent = 0;
    const auto send = [&] {
        if (signal == SIGHUP) {
            run.sighup();
        } else {
            run.sigterm();
        }
        sent = true;
    };
    const auto bytesDue = [&] {
        return moment.kind == Moment::AfterBytes && run.caller().received().size() >= moment.index;
    };
    for (size_t i = 0; i < visit.steps.size() && !sent; ++i) {
        const Step& step = visit.steps[i];
        ASSERT_TRUE(run.waitFor([&] { return bytesDue() || run.caller().contains(step.waitFor); }))
            << "never saw \"" << step.waitFor << "\"";
        if (bytesDue() || (moment.kind == Moment::KeyWait && moment.index == i)) {
            send();
            break;
        }
        run.send(step.keys);
        ++keysSent;
    }
    for (size_t p = 0; p < visit.pauses.size() && !sent; ++p) {
        const std::string& text = visit.pauses[p];
        if (!run.waitFor([&] { return bytesDue() || run.caller().contains(text) || run.exited(); }))
            FAIL() << "never saw \"" << text << "\"";
        if (bytesDue() || (moment.kind == Moment::InPause && moment.index == p)) {
            if (moment.kind == Moment::InPause)
                std::this_thread::sleep_for(std::chrono::milliseconds(moment.delayMs));
            send();
        }
    }
    if (!sent && moment.kind == Moment::AfterBytes) {
        // Bytes after the last pause's text: the sign-off.
        ASSERT_TRUE(run.waitFor([&] { return bytesDue() || run.exited(); }));
        if (bytesDue() && !run.exited()) send();
    }
    if (!sent) {
        // The visit ended before the moment came: it ended as a visit does.
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(visit.after));
        EXPECT_EQ(node.dir.read("DOOR.SYS"), node.dropFile);
        ++figures.endedFirst;
        return;
    }
    int code = -2;
    const long ms = node.msToExit(kEndWithinMs, &code);
    ++figures.runs;
    ASSERT_NE(ms, -1) << "still running " << kEndWithinMs << " ms after the signal\n"
                      << run.diagnostics();
    figures.longestEndMs = std::max(figures.longestEndMs, ms);
    EXPECT_EQ(code, 0) << run.diagnostics();

    const int writes = dropWrites.count();
    const std::string drop = node.dir.read("DOOR.SYS");
    const bool allKeysIn = keysSent == visit.steps.size();
    if (writes == 1) {
        ++figures.endedByTheDoor;
        EXPECT_NE(drop, node.dropFile);
        EXPECT_NE(drop.find("\r\n12-20-26\r\n"), std::string::npos) << drop;
    } else {
        // Only a visit that had reached its own end leaves the drop file be.
        EXPECT_EQ(writes, 0);
        EXPECT_TRUE(allKeysIn) << "the drop file was not written back";
        EXPECT_EQ(drop, node.dropFile);
        EXPECT_NE(run.caller().received().find("Returning To BBS..."), std::string::npos);
    }
    const std::string list = node.dir.read("WishBrd.Lst");
    if (allKeysIn) {
        EXPECT_TRUE(list == dosLines(visit.before) || list == dosLines(visit.after)) << list;
    } else {
        EXPECT_EQ(list, dosLines(visit.before));
    }
    EXPECT_TRUE(lockIsFree(node.dir.pathOf("WishBrd.Lck")));
    for (const auto& entry : std::filesystem::directory_iterator(node.dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "door.cfg" || name == "DOOR.SYS" || name == "WishBrd.Lst" ||
                    name == "WishBrd.Lck")
            << "left behind: " << name;
    }
}

// The sizes of the output as the caller's side received it, piece by piece,
// in a visit that nobody interrupts.
std::vector<size_t> piecesOf(const VisitPlan& visit, size_t& total) {
    rig::Node node(visit.before);
    DoorRun& run = node.start();
    std::set<size_t> sizes;
    const auto note = [&] {
        sizes.insert(run.caller().received().size());
        return false;
    };
    for (const Step& step : visit.steps) {
        EXPECT_TRUE(run.waitFor([&] { return note() || run.caller().contains(step.waitFor); }));
        run.send(step.keys);
    }
    run.waitFor([&] { return note() || run.exited(); });
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(visit.after));
    total = run.caller().received().size();
    const char* step = std::getenv("WB_SIGNAL_BYTE_STEP");
    std::vector<size_t> cuts;
    if (step && std::atoi(step) > 0) {
        for (size_t k = 1; k < total; k += size_t(std::atoi(step))) cuts.push_back(k);
    } else {
        for (size_t s : sizes)
            if (s > 0 && s < total) cuts.push_back(s);
    }
    return cuts;
}

void everyMoment(const VisitPlan& visit, int signal) {
    Figures figures;
    std::vector<Moment> moments;
    for (size_t i = 0; i < visit.steps.size(); ++i) moments.push_back({Moment::KeyWait, i, 0});
    for (size_t p = 0; p < visit.pauses.size(); ++p)
        for (int delay : {0, 30, 60, 90}) moments.push_back({Moment::InPause, p, delay});
    size_t total = 0;
    for (size_t k : piecesOf(visit, total)) moments.push_back({Moment::AfterBytes, k, 0});
    for (const Moment& m : moments) {
        signalAt(visit, signal, m, figures);
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ figures  ] %s (%zu bytes of output), %s: %d signals, %d ended by the door with "
                "the drop file written back, %d after the visit's own end, the longest end %ld "
                "ms after the signal; %d moments came after the program had ended\n",
                visit.name, total, strsignal(signal), figures.runs, figures.endedByTheDoor,
                figures.runs - figures.endedByTheDoor, figures.longestEndMs, figures.endedFirst);
}

TEST(VisitSignals, SighupAtEveryMomentOfAnAddVisit) { everyMoment(addVisit(), SIGHUP); }
TEST(VisitSignals, SigtermAtEveryMomentOfAnAddVisit) { everyMoment(addVisit(), SIGTERM); }
TEST(VisitSignals, SighupAtEveryMomentOfARemoveVisit) { everyMoment(removeVisit(), SIGHUP); }
TEST(VisitSignals, SigtermAtEveryMomentOfARemoveVisit) { everyMoment(removeVisit(), SIGTERM); }

}  // namespace
}  // namespace wb::e2e

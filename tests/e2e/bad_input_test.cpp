// Bad input of every kind given to the built program, end to end: request
// files that are not what they should be, a door configuration and drop
// files with hostile contents, and caller bytes that are not answers. For
// each the program ends by itself (exit code 0, no signal) and leaves no
// WishBrd.New or lock held; a request file it was only to show keeps its
// bytes, one it added to still reads as a request file with every old entry.
// What it ended with is printed as the case's outcome (the table in
// tests/README.md).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "visit_rig.h"

namespace wb::e2e {
namespace {

// An owner line in brackets followed by that owner's request, twice, then the end marker. A new
// entry goes in just before "[END]".
const Lines kBook = {"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"};

// Used as a prompt in addAnswers: the request is typed only once the lower edge of the input box
// is on the screen, 8 blanks in and 61 characters wide.
std::string inputBoxBottom() {
    std::string text = "        \u2514";
    for (int i = 0; i < 59; ++i) text += "\u2500";
    return text + "\u2518";
}

// The caller's answers: each prompt answered once, when it shows.
using Answers = std::vector<std::pair<std::string, std::string>>;
// Looks at the list and leaves without adding anything, so the request file has to keep its bytes.
const Answers kLookAndQuit = {{"[N/y]", "y"}, {"[A/r/q]", "q"}};
Answers addAnswers(const std::string& request) {
    // The request must bring its own "\r", as Enter is not added here. The order of the pairs does
    // not matter to the big test, which answers whichever prompt shows; the lock test goes through
    // them one after another.
    return {{"[N/y]", "y"}, {"[A/r/q]", "a"}, {"[Yes/no]", "y"}, {inputBoxBottom(), request},
            {"[Y/n]", "y"}};
}

// How closely the request file is compared after the run. Whole is the loosest: random keys may or
// may not add an entry, so only the old entries and the file's form are checked.
enum class ListAfter {
    Unchanged,  // the file keeps its bytes (or stays what it was)
    OneAdded,   // a request file with the old entries and one of the caller's
    Whole,      // a request file with the old head
};

// layOut runs on a node that already holds a good set of files and before the door starts, so a
// case changes just the file it is about.
struct Case {
    const char* input;
    std::function<void(rig::Node&)> layOut;
    Answers answers;
    ListAfter after;
};

std::string lineOf(size_t n, char c) { return std::string(n, c); }

// 253 bytes: 1 to 255 without CR and LF, which would end the line or the typed request early. The
// counter is an int because a char type could not reach 256 to stop the loop.
std::string everyByte() {
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n') bytes += static_cast<char>(c);
    return bytes;
}

// A megabyte of random bytes with escape sequences and telnet commands.
std::string flood() {
    // A fixed seed, so each run sends the same bytes and a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes;
    // Some pieces break off in the middle of a sequence. None contains a zero byte, so each can be
    // added as a C string without being cut.
    const char* pieces[] = {"\x1b[2J", "\x1b[6n", "\x1b[", "\x1b", "\xff\xfb\x18",
                            "\xff\xfa\x18\x01", "\xff\xf0", "\xff\xff", "\xff\xfd\x01"};
    // The size is tested before each addition and the longest piece has 4 bytes, so the result is
    // at most 3 bytes over a megabyte.
    while (bytes.size() < 1024 * 1024) {
        if (random() % 8 == 0) {
            bytes += pieces[random() % std::size(pieces)];
        } else {
            bytes += static_cast<char>(random() % 256);
        }
    }
    return bytes;
}

Lines doorSys(const std::function<void(Lines&)>& change) {
    Lines l = remoteDoorSysLines();
    change(l);
    return l;
}

// The node's own copy and the file on disk are set together so that they agree.
void setDoorSys(rig::Node& n, const std::string& bytes) {
    n.dropFile = bytes;
    n.dir.write("DOOR.SYS", bytes);
}

// bookConfig supplies the door's own lines, so a case passes only the application's; an empty list
// leaves the door lines alone in the file.
void setAppLines(rig::Node& n, const Lines& app) { n.dir.write("door.cfg", bookConfig(app)); }

const Case kCases[] = {
    // The request file
    {"request file: NUL bytes in its lines",
     [](rig::Node& n) {
         n.dir.write("WishBrd.Lst", std::string("[SYSOP]\r\nDouble\0credit\r\n[MARY]\r\nm\0\0\r\n[END]\r\n", 42));
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"request file: no end marker",
     [](rig::Node& n) { n.dir.write("WishBrd.Lst", dosLines({"[SYSOP]", "s", "[MARY]", "m"})); },
     kLookAndQuit, ListAfter::Unchanged},
    {"request file: CR-only line ends",
     [](rig::Node& n) { n.dir.write("WishBrd.Lst", "[SYSOP]\rs\r[MARY]\rm\r[END]\r"); }, kLookAndQuit,
     ListAfter::Unchanged},
    {"request file: every byte value in a request",
     [](rig::Node& n) { n.dir.write("WishBrd.Lst", dosLines({"[MARY]", everyByte(), "[END]"})); },
     kLookAndQuit, ListAfter::Unchanged},
    {"request file: a 10,000-character line",
     [](rig::Node& n) { n.dir.write("WishBrd.Lst", dosLines({"[MARY]", lineOf(10'000, 'x'), "[END]"})); },
     kLookAndQuit, ListAfter::Unchanged},
    {"request file: a 10-MB line",
     [](rig::Node& n) {
         // 10 << 20 is 10,485,760 characters in one request.
         n.dir.write("WishBrd.Lst", dosLines({"[MARY]", lineOf(10 << 20, 'x'), "[END]"}));
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"request file: a 10-MB line, then adding",
     [](rig::Node& n) {
         // Adding means that the long line has to be carried over whole, as OneAdded compares
         // every old line in full.
         n.dir.write("WishBrd.Lst", dosLines({"[MARY]", lineOf(10 << 20, 'x'), "[END]"}));
     },
     addAnswers("req\r"), ListAfter::OneAdded},
    {"request file: a FIFO",
     [](rig::Node& n) {
         // The node has already made a plain file of this name, and mkfifo fails on a name that
         // exists. Opening a FIFO to read can block for want of a writer; the time limit in the
         // test would show a door stuck there.
         std::filesystem::remove(n.dir.pathOf("WishBrd.Lst"));
         ::mkfifo(n.dir.pathOf("WishBrd.Lst").c_str(), 0644);
     },
     kLookAndQuit,
     ListAfter::Unchanged},
    {"request file: a dangling symbolic link (into a missing directory)",
     [](rig::Node& n) {
         // The old file goes first because a link cannot be made over an existing name. The target
         // is taken relative to the link's directory, and since "nowhere" does not exist, a file
         // could not be created through the link either.
         std::filesystem::remove(n.dir.pathOf("WishBrd.Lst"));
         std::filesystem::create_symlink("nowhere/WishBrd.Lst", n.dir.pathOf("WishBrd.Lst"));
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"request file: a dangling symbolic link (to a missing file beside it)",
     [](rig::Node& n) {
         // Here the target's directory exists, so opening the link for creation would succeed and
         // make gone.lst. That is the difference from the case above.
         std::filesystem::remove(n.dir.pathOf("WishBrd.Lst"));
         std::filesystem::create_symlink("gone.lst", n.dir.pathOf("WishBrd.Lst"));
     },
     kLookAndQuit, ListAfter::Unchanged},
    // What the caller types
    {"caller: a request of every byte value", [](rig::Node&) {}, addAnswers(everyByte() + "\r"),
     ListAfter::OneAdded},
    {"caller: a request that reads \"[END]\"", [](rig::Node&) {}, addAnswers("[END]\r"),
     ListAfter::OneAdded},
    {"caller: a request that reads \"[SYSOP]\"", [](rig::Node&) {}, addAnswers("[SYSOP]\r"),
     ListAfter::OneAdded},
    {"caller: a request that reads another caller's owner line", [](rig::Node&) {},
     addAnswers("[MARY]\r"), ListAfter::OneAdded},
    {"caller: a 10,000-character request", [](rig::Node&) {},
     addAnswers(lineOf(10'000, 'r') + "\r"), ListAfter::OneAdded},
    {"caller: 1 MB of random bytes, escape sequences and telnet commands", [](rig::Node&) {},
     {{"[N/y]", flood()}}, ListAfter::Whole},
    // The door configuration
    {"door.cfg: binary bytes in the colour lines",
     [](rig::Node& n) {
         Lines app = bookLines();
         // Elements 0 to 13 are the colour lines. The number at the end makes each one different;
         // the others stay valid so that nothing else is at fault.
         for (int i = 0; i < 14; ++i) app[size_t(i)] = "\x01\xff\x7f" + std::to_string(i);
         setAppLines(n, app);
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"door.cfg: negative and huge colour numbers",
     [](rig::Node& n) {
         Lines app = bookLines();
         app[0] = "-7";
         // About 1e20, more than even an unsigned 64-bit integer holds (about 1.8e19).
         app[1] = "99999999999999999999";
         setAppLines(n, app);
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"door.cfg: a negative warning switch and a per-caller limit past any number",
     [](rig::Node& n) {
         Lines app = bookLines();
         app[14] = "-1";
         // Past the largest double, about 1.8e308, so reading it as a floating-point number
         // overflows.
         app[15] = "1e309";
         setAppLines(n, app);
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"door.cfg: a 10-MB line",
     [](rig::Node& n) {
         Lines app = bookLines();
         app[16] = lineOf(10 << 20, 'w');
         setAppLines(n, app);
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"door.cfg: the door lines only",
     [](rig::Node& n) { setAppLines(n, {}); }, kLookAndQuit, ListAfter::Unchanged},
    // The drop file
    {"DOOR.SYS: binary bytes in every line",
     [](rig::Node& n) {
         setDoorSys(n, dosLines(doorSys([](Lines& l) {
                        for (size_t i = 5; i < l.size(); ++i) l[i] += "\x01\xfe\x7f";
                    })));
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"DOOR.SYS: negative and huge numbers",
     [](rig::Node& n) {
         setDoorSys(n, dosLines(doorSys([](Lines& l) {
                        l[1] = "-38400";
                        l[17] = "99999999999999999999";
                        l[18] = "-60";
                        l[20] = "-24";
                    })));
     },
     kLookAndQuit, ListAfter::Unchanged},
    {"DOOR.SYS: only three lines",
     [](rig::Node& n) { setDoorSys(n, dosLines({"COM1:", "38400", "8"})); }, kLookAndQuit,
     ListAfter::Unchanged},
    {"DOOR.SYS: a 10-MB line",
     [](rig::Node& n) {
         setDoorSys(n, dosLines(doorSys([](Lines& l) { l[9] = lineOf(10 << 20, 'J'); })));
     },
     kLookAndQuit, ListAfter::Unchanged},
};

// The request file's lines when it is one (CR LF after each, "[END]" last).
std::optional<Lines> linesOf(const std::string& bytes) {
    // Gives nothing for an empty file, for text after the last CR LF and for a last line other
    // than "[END]". A lone CR or LF does not split a line but stays part of it.
    Lines lines;
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return std::nullopt;
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    if (lines.empty() || lines.back() != "[END]") return std::nullopt;
    return lines;
}

std::string fileState(const rig::Node& n, const std::string& name) {
    // lstat looks at the name itself, so a dangling link is reported as a link and not as missing,
    // and a FIFO is never opened, which could block the test. The mode goes into the text, so a
    // change of file type shows when two states are compared.
    struct stat st{};
    if (::lstat(n.dir.pathOf(name).c_str(), &st) != 0) return "<missing>";
    if (!S_ISREG(st.st_mode)) return "<not a plain file " + std::to_string(st.st_mode) + ">";
    return n.dir.read(name);
}

// The last of the caller's rows with something on them, and the log's line.
std::string outcomeOf(DoorRun& run, const rig::Node& n, int code) {
    // For the printed report only: no check depends on this text. A screen that shows several of
    // the marks gets all of them listed.
    std::string text = "exit " + std::to_string(code);
    const Screen& s = run.caller();
    for (const char* mark : {"AN ERROR HAS OCCURRED", "Returning To BBS", "Request Added",
                             "Request Aborted", "Carrier"}) {
        if (s.contains(mark)) text += std::string("; screen: ") + mark;
    }
    if (s.received().empty()) text += "; nothing sent to the caller";
    if (n.dir.exists("PORVAN.ERR")) {
        std::string log = n.dir.read("PORVAN.ERR");
        while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
        // The line ends at the close of the log were removed above, so the last '\n' left is the
        // one before the final line. A log of one line has none and is taken from its start.
        text += "; PORVAN.ERR: " + log.substr(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);
    }
    return text;
}

TEST(BadInput, EveryKindEndsCleanlyAndKeepsTheFiles) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        rig::Node node(kBook);
        c.layOut(node);
        // Taken after layOut and before the start, so it is the spoiled file that has to survive
        // and not the node's first one.
        const std::string listBefore = fileState(node, "WishBrd.Lst");
        DoorRun& run = node.start();
        // A prompt stays on the screen after its answer, so each is marked and answered once;
        // otherwise the keys would be sent again at every look.
        std::vector<bool> answered(c.answers.size());
        // The condition also does the typing: at each look it answers the prompts that have
        // appeared, then reports whether the door has ended. Cases that end early simply leave
        // some answers unsent.
        const bool ended = run.waitFor(
            [&] {
                for (size_t i = 0; i < c.answers.size(); ++i) {
                    if (!answered[i] && run.caller().contains(c.answers[i].first)) {
                        answered[i] = true;
                        run.send(c.answers[i].second);
                    }
                }
                return run.exited();
            },
            60'000);
        // An ASSERT leaves the whole test, so the cases after a door that hangs are not run.
        ASSERT_TRUE(ended) << "still running after a minute\n" << run.diagnostics();
        const int code = run.waitExit();
        EXPECT_EQ(code, 0) << run.diagnostics();
        const std::string listAfter = fileState(node, "WishBrd.Lst");
        std::string stored;
        switch (c.after) {
            case ListAfter::Unchanged: EXPECT_EQ(listAfter, listBefore); break;
            case ListAfter::OneAdded: {
                const auto before = linesOf(listBefore), after = linesOf(listAfter);
                // Cut to 400 characters because the list can hold a 10-MB line.
                ASSERT_TRUE(before && after) << listAfter.substr(0, 400);
                // One entry is two lines, the owner's and the request's: the 5 lines of kBook
                // become 7.
                ASSERT_EQ(after->size(), before->size() + 2);
                // Compares all the old lines but "[END]", which has moved down by two.
                EXPECT_TRUE(std::equal(before->begin(), before->end() - 1, after->begin()));
                // The new owner line stands where "[END]" was, element 4 for kBook, and the
                // request follows at element 5.
                EXPECT_EQ((*after)[before->size() - 1], "[JOHN SMITH]");
                // Kept for the report and not checked, since what the door makes of unusual bytes
                // differs from case to case.
                stored = (*after)[before->size()];
                break;
            }
            case ListAfter::Whole: {
                const auto after = linesOf(listAfter);
                ASSERT_TRUE(after) << listAfter.substr(0, 400);
                // The old entries must still come first; whatever the random keys added may follow
                // them.
                EXPECT_TRUE(std::equal(kBook.begin(), kBook.end() - 1, after->begin()));
                break;
            }
        }
        EXPECT_FALSE(node.dir.exists("WishBrd.New"));
        // Opened without O_CREAT, so a missing lock file stays missing and counts as no lock held.
        int lock = ::open(node.dir.pathOf("WishBrd.Lck").c_str(), O_RDWR | O_CLOEXEC);
        if (lock >= 0) {
            // LOCK_NB makes a lock still held show as a failure at once instead of blocking the
            // test.
            EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
            ::close(lock);
        }
        std::string outcome = outcomeOf(run, node, code);
        if (!stored.empty()) {
            outcome += "; stored \"";
            // unsigned char keeps bytes above 127 positive: 255 is printed as \xff and is not
            // widened to a negative int first.
            for (unsigned char ch : stored.substr(0, 60)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", ch);
                outcome += ch >= 32 && ch < 127 ? std::string(1, char(ch)) : std::string(hex);
            }
            outcome += stored.size() > 60 ? "...\" (" + std::to_string(stored.size()) + " bytes)" : "\"";
        }
        std::printf("[ outcome  ] %s: %s\n", c.input, outcome.c_str());
    }
}

// Another node holds the request file's lock: the caller's addition waits
// for it and goes in once the lock is free, after the other node's.
TEST(BadInput, ALockHeldByAnotherNodeIsWaitedFor) {
    rig::Node node(kBook);
    // O_CREAT because no door has run here yet. O_CLOEXEC keeps the door from inheriting the
    // descriptor: a copy of it in the child would hold the lock even after the close below.
    const int lock = ::open(node.dir.pathOf("WishBrd.Lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // At twice real speed the door gives up on the lock after 15 s of real
    // time, far beyond the half second it is held here, however busy the
    // machine.
    DoorOptions options;
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = "2";
    DoorRun& run = node.start(std::move(options));
    const Answers answers = addAnswers("req\r");
    // Every prompt must show before its keys are sent, so the door is known to have taken the last
    // answer before the lock's effect is looked at.
    for (const auto& [prompt, keys] : answers) {
        ASSERT_TRUE(run.waitFor(prompt)) << run.diagnostics();
        run.send(keys);
    }
    // Half a second with the lock still held: the door must neither end nor touch the file in that
    // time.
    run.pumpFor(500);
    EXPECT_FALSE(run.exited());
    EXPECT_EQ(node.dir.read("WishBrd.Lst"), dosLines(kBook));
    ::close(lock);
    ASSERT_TRUE(run.waitFor("Request Added")) << run.diagnostics();
    EXPECT_EQ(run.waitExit(), 0);
    // The whole file is compared, so the waiting addition must go in exactly once, after the old
    // entries and before the end marker.
    EXPECT_EQ(node.dir.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Double credit", "[MARY]", "m", "[JOHN SMITH]", "req", "[END]"}));
    std::printf("[ outcome  ] request file locked by another node: the addition waits, then goes in\n");
}

}  // namespace
}  // namespace wb::e2e

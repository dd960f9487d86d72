// Whole visits over the caller's line as today's terminals and BBSes use
// it: a UTF-8 terminal, Backspace sent as DEL, cursor keys, a broken telnet
// subnegotiation, and a BBS the door connects back to over tcp.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// The sysop's box, one entry with an accented letter, the end marker.
const Lines kList = {"[SYSOP]", "Double credit on uploads", "[MARY]", "Caf\x82 menu", "[END]"};

struct Node {
    Node() {
        // The credit warning off (2 counts as off) and a limit of three.
        node.write("door.cfg", bookConfig(bookLines("2", 3, shortCreditTexts())));
        node.write("DOOR.SYS", remoteDoorSys());
        node.write("WishBrd.Lst", dosLines(kList));
    }
    std::unique_ptr<DoorRun> start(DoorOptions options) const {
        if (options.args.empty()) options.args = {"door.cfg"};
        options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
        options.env["WISHBOARD_TEST_CLOCK_RATE"] = "20";
        return std::make_unique<DoorRun>(node, std::move(options));
    }
    std::string list() const { return node.read("WishBrd.Lst"); }
    std::string listWith(const std::string& request) const {
        Lines l = kList;
        l.insert(l.end() - 1, {"[JOHN SMITH]", request});
        return dosLines(l);
    }
    NodeDir node;
};

bool see(DoorRun& run, const std::string& text) {
    if (run.waitFor(text, 20000)) return true;
    ADD_FAILURE() << "never saw \"" << text << "\"\n" << run.diagnostics();
    return false;
}

// Sends each piece on its own, with a pause in which the door reads. False
// when the machine held the test back so long between two pieces that the
// door may rightly have taken an Esc alone: from before one send to after
// the next, less than the moment after an Esc (75 ms) leaves the door no
// choice but to join them.
bool sendInPieces(DoorRun& run, const std::vector<std::string>& pieces) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kInsideTheMoment = std::chrono::milliseconds(70);
    bool timely = true;
    std::optional<Clock::time_point> previous;
    for (const std::string& piece : pieces) {
        const auto before = Clock::now();
        run.send(piece);
        if (previous && Clock::now() - *previous >= kInsideTheMoment) timely = false;
        previous = before;
        run.pumpFor(15);
    }
    return timely;
}

// Every byte of the text is a whole UTF-8 character.
bool validUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// A UTF-8 terminal shows what a code page 437 terminal shows, cell for cell
// and colour for colour; what it types goes back as code page 437, where
// characters above 127 never enter a line, and the file stays code page 437.
TEST(CallerLineUtf8, TheScreenIsTheSameAndTheFileStaysCodePage437) {
    Node reference;
    auto cp437 = reference.start({});
    ASSERT_TRUE(see(*cp437, "[N/y]"));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"WISHBOARD_CHARSET=utf8", {"door.cfg"}, {{"WISHBOARD_CHARSET", "utf8"}}},
        {"the /UTF8 switch", {"door.cfg", "/UTF8"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node n;
        DoorOptions options;
        options.args = c.args;
        options.env = c.env;
        options.callerEncoding = Screen::Encoding::Utf8;
        auto run = n.start(options);
        ASSERT_TRUE(see(*run, "[N/y]"));
        Screen& s = run->caller();
        Screen& want = cp437->caller();
        for (int r = 1; r <= 23; ++r) {
            for (int col = 1; col <= 80; ++col) {
                const ScreenCell got = s.cell(r, col), expected = want.cell(r, col);
                ASSERT_EQ(got.ch, expected.ch) << "row " << r << " column " << col << "\n"
                                               << s.dump();
                ASSERT_EQ(got.fg, expected.fg) << "row " << r << " column " << col;
                ASSERT_EQ(got.bg, expected.bg) << "row " << r << " column " << col;
            }
        }
        // The title box, the sysop's box with its bullets and the entry's
        // é, drawn from UTF-8.
        EXPECT_EQ(s.cell(1, 1).ch, U'\u250C');
        EXPECT_EQ(s.cell(1, 2).ch, U'\u2500');
        EXPECT_EQ(s.cell(2, 80).ch, U'\u2502');
        EXPECT_EQ(s.cell(3, 80).ch, U'\u2518');
        EXPECT_EQ(s.cell(4, 23).ch, U'\u252C');
        EXPECT_EQ(s.cell(5, 5).ch, U'\u25A0');
        EXPECT_EQ(s.cell(5, 21).ch, U'\u25A0');
        EXPECT_EQ(s.cell(5, 23).ch, U'\u2502');
        EXPECT_EQ(s.cell(6, 3).ch, U'\u251C');
        EXPECT_EQ(s.cell(8, 78).ch, U'\u2518');
        EXPECT_EQ(s.cell(11, 3).ch, U'\u25A0');
        EXPECT_EQ(s.cell(11, 8).ch, U'\u00E9');
        EXPECT_TRUE(s.contains("Caf\u00E9 menu")) << s.dump();
        EXPECT_TRUE(validUtf8(s.received()));

        run->send("y");
        ASSERT_TRUE(see(*run, "[A/r/q]"));
        run->send("a");
        ASSERT_TRUE(see(*run, "AutoMatically"));
        // é split across two reads, and €, which code page 437 lacks.
        // No moment applies inside a character: the pieces' timing does not matter.
        sendInPieces(*run, {"Caf", "\xC3", "\xA9", " \xE2\x82", "\xAC", "5\r"});
        ASSERT_TRUE(see(*run, "Add This?"));
        EXPECT_TRUE(s.contains("Caf 5")) << s.dump();
        run->send("y");
        ASSERT_TRUE(see(*run, "Returning To BBS..."));
        EXPECT_EQ(run->waitExit(), 0) << run->diagnostics();
        EXPECT_EQ(n.list(), n.listWith("Caf 5"));
    }
    cp437->send("n");
    EXPECT_EQ(cp437->waitExit(), 0);
}

// Keys as terminals send them: Backspace as DEL or as BS, and cursor keys,
// Home and the like at both questions and inside the request, whole or
// split across reads, leave no trace.
TEST(CallerLineKeys, BackspaceAndCursorKeysInAVisit) {
    struct Case {
        const char* name;
        std::vector<std::string> atFirstQuestion;
        std::vector<std::string> atMenu;
        std::vector<std::string> request;
        std::string stored;
    };
    const Case cases[] = {
        {"Backspace as DEL", {"y"}, {"a"}, {"plan\x7fs\r"}, "plas"},
        {"Backspace as BS", {"y"}, {"a"}, {"plan\bs\r"}, "plas"},
        {"DEL past the start erases nothing more",
         {"y"},
         {"a"},
         {"ab\x7f\x7f\x7f"
          "c\r"},
         "c"},
        {"cursor keys whole",
         {"\x1b[D\x1b[A\x1b[H", "y"},
         {"\x1b[A\x1bOA\x1b[1~\x1b[D", "a"},
         {"Node\x1b[D\x1b[Dlist\x1b[H\x1bOD\r"},
         "Nodelist"},
        {"cursor keys split across reads",
         {"\x1b", "[", "D", "\x1b[", "A", "\x1bO", "H", "y"},
         {"\x1b", "[A", "\x1b[1", "~", "a"},
         {"Nod", "e\x1b", "[", "D", "li", "\x1b", "O", "D", "st", "\x1b[", "1;5", "C", "\r"},
         "Nodelist"},
        {"a lone Esc at each step is no key the door uses",
         {"\x1b", "y"},
         {"\x1b", "a"},
         {"Node", "\x1b", "list\r"},
         "Nodelist"},
    };
    // A visit in which the machine stalled the test between two pieces of
    // a sequence proves nothing about split keys; it is made again.
    constexpr int kAttempts = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 1;; ++attempt) {
            Node n;
            auto run = n.start({});
            ASSERT_TRUE(see(*run, "[N/y]"));
            const std::pair<const std::vector<std::string>*, const char*> steps[] = {
                {&c.atFirstQuestion, "[A/r/q]"},
                {&c.atMenu, "AutoMatically"},
                {&c.request, "Add This?"}};
            bool timely = true;
            const char* missed = nullptr;
            for (const auto& [pieces, next] : steps) {
                timely = sendInPieces(*run, *pieces) && timely;
                if (!run->waitFor(next)) {
                    missed = next;
                    break;
                }
            }
            if (!timely && attempt < kAttempts) continue;
            ASSERT_TRUE(timely) << "the test was held back past the moment after an Esc in all "
                                << kAttempts << " attempts";
            ASSERT_EQ(missed, nullptr) << "never saw \"" << missed << "\"\n" << run->diagnostics();
            EXPECT_TRUE(run->caller().contains(c.stored + " ")) << run->caller().dump();
            EXPECT_FALSE(run->caller().contains("[D")) << run->caller().dump();
            run->send("y");
            ASSERT_TRUE(see(*run, "Returning To BBS..."));
            EXPECT_EQ(run->waitExit(), 0) << run->diagnostics();
            EXPECT_EQ(n.list(), n.listWith(c.stored));
            break;
        }
    }
}

// A telnet client that opens a subnegotiation and never ends it, then
// sends 70 KB more, still gets its next key to the door.
TEST(CallerLineTelnet, AnUnendedSubnegotiationDoesNotSwallowTheCall) {
    Node n;
    DoorOptions options;
    options.env["WISHBOARD_TELNET"] = "1";
    auto run = n.start(options);
    ASSERT_TRUE(see(*run, "[N/y]"));
    std::string broken = "\xff\xfa\x18";
    broken += '\0';
    broken += "XTERM";
    run->send(broken + std::string(70000, '\0'));
    run->send("y");
    ASSERT_TRUE(see(*run, "[A/r/q]"));
    run->send("q");
    ASSERT_TRUE(see(*run, "Returning To BBS..."));
    EXPECT_EQ(run->waitExit(), 0) << run->diagnostics();
    EXPECT_EQ(n.list(), dosLines(kList));
}

// WISHBOARD_COM1=tcp:HOST:PORT: the door connects to the BBS's port; a
// visit adds a request, a hang-up ends the call with the drop file written
// back, and nobody listening ends the call at once.
TEST(CallerLineTcp, ConnectBackVisitHangUpAndNobodyListening) {
    {
        SCOPED_TRACE("a visit");
        Node n;
        DoorOptions options;
        options.caller = DoorOptions::Caller::Tcp;
        auto run = n.start(options);
        ASSERT_TRUE(see(*run, "[N/y]"));
        run->send("y");
        ASSERT_TRUE(see(*run, "[A/r/q]"));
        run->send("a");
        ASSERT_TRUE(see(*run, "AutoMatically"));
        run->send("Nodelist\r");
        ASSERT_TRUE(see(*run, "Add This?"));
        run->send("y");
        ASSERT_TRUE(see(*run, "Returning To BBS..."));
        EXPECT_EQ(run->waitExit(), 0) << run->diagnostics();
        EXPECT_EQ(n.list(), n.listWith("Nodelist"));
    }
    {
        SCOPED_TRACE("a hang-up");
        Node n;
        const std::string dropBefore = n.node.read("DOOR.SYS");
        DoorOptions options;
        options.caller = DoorOptions::Caller::Tcp;
        auto run = n.start(options);
        ASSERT_TRUE(see(*run, "[N/y]"));
        run->hangUp();
        EXPECT_EQ(run->waitExit(5000), 0) << run->diagnostics();
        EXPECT_EQ(n.list(), dosLines(kList));
        EXPECT_NE(n.node.read("DOOR.SYS"), dropBefore) << "written back by the end of the call";
    }
    {
        SCOPED_TRACE("nobody listening");
        int port = 0;
        {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof a;
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), length), 0);
            ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
            port = ntohs(a.sin_port);
            close(fd);
        }
        Node n;
        DoorOptions options;
        options.caller = DoorOptions::Caller::None;
        options.env["WISHBOARD_COM1"] = "tcp:127.0.0.1:" + std::to_string(port);
        auto t0 = std::chrono::steady_clock::now();
        auto run = n.start(options);
        EXPECT_EQ(run->waitExit(10000), 0) << run->diagnostics();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_EQ(n.list(), dosLines(kList));
    }
}

}  // namespace
}  // namespace wb::e2e

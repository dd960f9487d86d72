// Door start-up: the link to the caller, carrier-loss handling and the
// terminal probe.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "support/door_rig.h"

namespace wb {
namespace {

using test::endOf;
using test::FakeLink;
using test::screenText;

using Rig = test::DoorRig;

std::string doorSys(std::string_view port, std::string_view speed) {
    return test::dosFile(test::doorSysLines(port, speed));
}

// Writes the configuration and the drop file and sets the command line, but leaves the start to
// the test, so that a test can change the link first. The title is set because the goodbye text
// names it.
void prepare(Rig& rig, std::string_view commandLine,
             std::string_view port = "COM1:", std::string_view speed = "2400") {
    rig.fp.writeFile("DOOR.CFG", test::doorConfig());
    rig.fp.writeFile("DOOR.SYS", doorSys(port, speed));
    rig.fp.platform().commandLine = std::string(commandLine);
    rig.door.screenState.programTitle = "Wishboard";
}

TEST(StartLink, OpenedOnlyForACallerOnTheLine) {
    struct Case {
        const char* port;
        const char* speed;
        bool opened;
    };
    // A port or a speed of LOCAL is enough to make the call local. The comparison is exact, so a
    // speed of "Local" is still a caller on the line.
    const Case cases[] = {
        {"COM1:", "2400", true},
        // Only the exact upper-case word is a local call.
        {"COM1:", "Local", true},
        {"COM1:", "LOCAL", false},
        {"LOCAL", "2400", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.speed);
        Rig rig;
        prepare(rig, "DOOR.CFG", c.port, c.speed);
        ASSERT_FALSE(endOf([&] { return startDoor(rig.door); }));
        EXPECT_EQ(rig.door.caller.localMode, c.opened ? 0 : 1);
        EXPECT_EQ(rig.link.opens().size(), c.opened ? 1u : 0u);
        // Carrier handling goes with the open line: a local call has no carrier to watch.
        EXPECT_EQ(rig.door.state.carrierHandlingOn, c.opened);
    }
}

// DOOR32.SYS names the caller's line: standard input and output for a
// descriptor of -1 or 0 (with or without /FD), the descriptor itself
// otherwise, telnet filtering for a telnet socket only. Standard input is
// never the sysop's terminal while it may be the caller's.
TEST(StartLink, Door32NamesTheLine) {
    using Choice = std::pair<bool, bool>;  // local call, link on standard input
    // The names say whose standard input is: the sysop's when the link does not use it, the
    // caller's when it does.
    constexpr Choice kStdinSysops{false, false};
    constexpr Choice kStdinCallers{false, true};
    struct Case {
        const char* commandLine;
        const char* commType;
        const char* handle;
        bool local;
        int fossil;     // how the link was opened (-1: not at all)
        int descriptor; // the descriptor named to the link (-1: none)
        bool telnet;
        std::vector<Choice> choices;
    };
    // Without /FD the line is known only from the drop file. The first choice therefore leaves
    // standard input to the caller, and a second one gives it to the sysop once a real descriptor
    // or a local call is found. For a handle of -1 or 0 on a line, and under /FD, the first choice
    // stands.
    const Case cases[] = {
        {"DOOR.CFG", "2", "-1", false, 1, -1, false, {kStdinCallers}},
        {"DOOR.CFG", "1", "0", false, 1, -1, false, {kStdinCallers}},
        {"DOOR.CFG", "2", "7", false, 0, 7, true, {kStdinCallers, kStdinSysops}},
        {"DOOR.CFG", "1", "5", false, 0, 5, false, {kStdinCallers, kStdinSysops}},
        {"DOOR.CFG", "0", "0", true, -1, -1, false, {kStdinCallers, {true, false}}},
        // Under /FD the caller is on standard input, whatever the file says.
        {"DOOR.CFG /FD", "0", "-1", false, 1, -1, false, {kStdinCallers}},
        {"DOOR.CFG /FD", "2", "7", false, 1, -1, false, {kStdinCallers}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine) + " " + c.commType + " " + c.handle);
        Rig rig;
        rig.fp.writeFile("DOOR.CFG", test::doorConfig("door32.sys"));
        // The lines end in a bare \n here, unlike the \r\n of the configuration files written out
        // in these tests, and start-up has to read them too.
        rig.fp.writeFile("door32.sys", std::string(c.commType) + "\n" + c.handle +
                                           "\n38400\nSome BBS\n1\nJOHN SMITH\nJS\n20\n60\n1\n1\n");
        rig.fp.platform().commandLine = c.commandLine;
        std::vector<Choice> calls;
        rig.fp.platform().chooseConsoleTerminal = [&](bool local, bool onStdio) {
            calls.emplace_back(local, onStdio);
        };
        ASSERT_FALSE(endOf([&] { return startDoor(rig.door); }));
        EXPECT_EQ(rig.door.caller.localMode, c.local);
        // No link is opened for the local case; the checks below index opens() only when one was.
        ASSERT_EQ(rig.link.opens().size(), c.fossil < 0 ? 0u : 1u);
        if (c.fossil >= 0) {
            EXPECT_EQ(rig.link.opens()[0].standardIo, c.fossil == 1);
        }
        if (c.descriptor < 0) {
            // A link on standard input and output must not be given a descriptor, even when the
            // file names 7 and /FD overrules it.
            EXPECT_FALSE(rig.link.descriptor());
        } else {
            ASSERT_TRUE(rig.link.descriptor());
            EXPECT_EQ(rig.link.descriptor()->fd, c.descriptor);
            EXPECT_EQ(rig.link.descriptor()->telnet, c.telnet);
        }
        EXPECT_EQ(calls, c.choices);
    }
}

TEST(StartLink, FossilAnswerIsKept) {
    Rig rig;
    prepare(rig, "DOOR.CFG /FD");
    ASSERT_FALSE(endOf([&] { return startDoor(rig.door); }));
    // The answer of the link is kept as it came. The next test makes it 0, which start-up takes as
    // no driver.
    EXPECT_EQ(rig.door.state.fossilStatus, 0x1954);
    ASSERT_EQ(rig.link.opens().size(), 1u);
    EXPECT_TRUE(rig.link.opens()[0].standardIo);
    EXPECT_TRUE(rig.link.isOpen());
}

TEST(StartLink, MissingFossilDriverEndsWithGoodbye) {
    Rig rig;
    prepare(rig, "DOOR.CFG /FD");
    // Set before the start, because the answer is judged during start-up.
    rig.link.setFossilStatus(0);
    const auto ended = endOf([&] { return startDoor(rig.door); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, "endCall");
    EXPECT_EQ(ended->exitCode, 0);
    // Centred on row 10: (80 - 30) / 2 = 25.
    EXPECT_EQ(test::consoleRow(rig.fp.console, 10).substr(24, 30),
              "Fossil driver not initialized!");
    // Without a driver nothing reaches the caller; the sysop sees the goodbye.
    EXPECT_EQ(rig.link.sent(), "");
    std::string screen;
    // Rows 11 to 23 lie between the message on row 10 and the status rows, so neither can supply
    // the text searched for.
    for (int row = 11; row <= 23; ++row) screen += test::consoleRow(rig.fp.console, row);
    EXPECT_NE(screen.find("Thank you for using Wishboard"), std::string::npos);
    EXPECT_NE(screen.find("Please wait while TestBBS reloads."), std::string::npos);
    EXPECT_EQ(rig.link.closeCount(), 1);
    // The five-second pause: 5 x 18 ticks of 18.2 Hz.
    EXPECT_GE(rig.fp.clock.waitedMs(), 4940);
}

TEST(StartLink, CarrierLossAfterStartUpRunsTheCarrierLossEnd) {
    Rig rig;
    prepare(rig, "DOOR.CFG");
    ASSERT_FALSE(endOf([&] { return startDoor(rig.door); }));
    // Dropped only after start-up has returned, so the loss is met by the running door and not by
    // the start.
    rig.link.dropCarrier();
    // Output alone does not look at the line; the next look for a key does.
    ASSERT_FALSE(endOf([&] {
        printAt(rig.door.screen, std::string_view("Hello"), {.foreground = 7},
                {.row = 5, .col = 1, .lineAdvance = true});
    }));
    const auto ended = endOf([&] { return pollKey(rig.door).ended; });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, "endCall");
    const std::string note = "Carrier lost ... Loading TestBBS";
    EXPECT_EQ(test::consoleRow(rig.fp.console, 10).substr(19, note.size()), note);
    // Nothing of the goodbye may be sent, since the caller is no longer there.
    EXPECT_EQ(rig.link.sent().find("Thank you"), std::string::npos);
    EXPECT_EQ(rig.link.closeCount(), 1);
}

// A link never opened in a local call; from a chosen moment it reports a
// request to end the program as its carrier-loss event, as the program's
// link does for SIGHUP and SIGTERM while no line is open.
class RequestingLink : public FakeLink {
public:
    explicit RequestingLink(Clock& clock) : FakeLink(clock), clock_(clock) {}
    // A moment on the fake clock in milliseconds; a negative value means that no request comes.
    int64_t requestAtMs = -1;
    // Once the moment is reached the event stays on, so it does not matter how late the door
    // looks. Before that the answer of FakeLink counts.
    bool carrierLostEvent() const override {
        return (requestAtMs >= 0 && clock_.monotonicMs() >= requestAtMs) ||
               FakeLink::carrierLostEvent();
    }

private:
    // Only a reference: the clock has to outlive the link.
    Clock& clock_;
};

TEST(StartLink, LocalCallEndsPlainlyOnARequestToEnd) {
    struct Case {
        const char* name;
        const char* commandLine;
        const char* speed;
        bool lineInput;  // waiting in a line input, else single-key looks
        bool dropFileWritten;
    };
    // Both calls are local, but only the second read a drop file. So only that one has something
    // to write back when it ends, and the first shows "Returning you to DOS" instead.
    const Case cases[] = {
        {"command line", "DOOR.CFG LOCAL", "2400", false, false},
        {"drop file", "DOOR.CFG", "LOCAL", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DoorRigOn<RequestingLink> rig;
        // Plain references, not a structured binding: clang before 16
        // cannot capture a binding in the lambdas below.
        auto& fp = rig.fp;
        auto& link = rig.link;
        auto& door = rig.door;
        fp.writeFile("DOOR.CFG", test::doorConfig());
        fp.writeFile("DOOR.SYS", doorSys("COM1:", c.speed));
        fp.platform().commandLine = c.commandLine;
        door.screenState.programTitle = "Wishboard";
        // Far longer than the three seconds until the request, so that the idle limit cannot be
        // what ends the wait.
        door.state.idleLimitSeconds = 240;
        ASSERT_FALSE(endOf([&] { return startDoor(door); }));
        // Set after start-up has succeeded, so that the request falls into the wait below.
        link.requestAtMs = fp.clock.monotonicMs() + 3000;

        // The return type has to be written out, because the lambda returns both an Ended and
        // std::nullopt.
        const auto ended = endOf([&]() -> Ended {
            if (c.lineInput)
                return inputLine(door, {.maxLength = 10,
                                        .echoColors = {.foreground = 7},
                                        .promptColors = {.foreground = 7}})
                    .ended;
            // Ten looks a second apart cover the moment of the request, at three seconds, with
            // room to spare. If none of them ends the call, the empty result fails the test.
            for (int look = 0; look < 10; ++look) {
                if (Ended polled = pollKey(door).ended) return polled;
                fp.clock.sleepMs(1000);
            }
            return std::nullopt;
        });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->reason, "endCall");
        EXPECT_EQ(ended->exitCode, 0);
        EXPECT_GE(fp.clock.monotonicMs(), link.requestAtMs);
        // The end must follow within two seconds of the request; a later one would have another
        // cause.
        EXPECT_LT(fp.clock.monotonicMs(), link.requestAtMs + 2000);
        std::string screen;
        for (int row = 1; row <= 23; ++row) screen += test::consoleRow(fp.console, row);
        EXPECT_EQ(screen.find("Carrier lost"), std::string::npos);
        EXPECT_EQ(screen.find("Thank you"), std::string::npos);
        EXPECT_EQ(screen.find("Returning you to DOS") != std::string::npos, !c.dropFileWritten);
        // Comparing with the text first written shows whether the drop file was written back.
        EXPECT_EQ(fp.readFile("DOOR.SYS") != doorSys("COM1:", c.speed), c.dropFileWritten);
        EXPECT_TRUE(link.opens().empty());
        EXPECT_EQ(link.sent(), "");
    }
}

struct ProbeCase {
    const char* name;
    int64_t replyAfterMs;  // < 0: no reply
    std::string reply;
    bool expectedAnsi;
    int queries;
};

TEST(ProbeTerminal, AcceptsAnyReplyHoldingABracket) {
    // The query goes out at most twice. A reply after 1500 ms still counts for the first attempt,
    // one after 2500 ms for the second, and one after 60 seconds comes too late. The bracket alone
    // decides: "junk[" passes and "ok" does not.
    const ProbeCase cases[] = {
        {"cursor report", 300, "\x1b[12;1R", true, 1},
        {"bracket alone", 1500, "junk[", true, 1},
        {"reply without bracket", 300, "ok\r\n", false, 2},
        {"silent terminal", -1, "", false, 2},
        // Later than the first pause: seen by the second attempt.
        {"slow reply", 2500, "\x1b[1;1R", true, 2},
        {"never in time", 60000, "\x1b[1;1R", false, 2},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The probe is run by itself here, without startDoor, so the test has to open the line.
        rig.link.serialOpen({.port = 1});
        if (c.replyAfterMs >= 0) rig.link.script(c.replyAfterMs, c.reply);
        ASSERT_FALSE(endOf([&] { return probeTerminal(rig.door); }));
        EXPECT_EQ(rig.door.caller.ansiEnabled, c.expectedAnsi);
        std::string queries;
        // ESC[6n asks an ANSI terminal for its cursor position; the usual answer is
        // ESC[row;columnR, which holds the bracket.
        for (int i = 0; i < c.queries; ++i) queries += "\x1b[6n";
        EXPECT_EQ(rig.link.sent(), queries);
        if (c.expectedAnsi) {
            // An accepted reply must be read to its end, or the rest, such as "12;1R", would later
            // look like keys typed by the caller.
            EXPECT_EQ(rig.link.unread(), "");
        }
    }
}

// Silence proves nothing about the terminal, so two unanswered queries must leave the value true;
// the probe only ever turns it on in these tests.
TEST(ProbeTerminal, KeepsTheDropFileValueWithoutAnswer) {
    Rig rig;
    rig.link.serialOpen({.port = 1});
    rig.door.caller.ansiEnabled = true;
    ASSERT_FALSE(endOf([&] { return probeTerminal(rig.door); }));
    EXPECT_TRUE(rig.door.caller.ansiEnabled);
    EXPECT_EQ(rig.link.sent(), "\x1b[6n\x1b[6n");
}

TEST(ProbeTerminal, LocalCallIsAnsiWithoutAsking) {
    Rig rig;
    rig.door.caller.localMode = true;
    ASSERT_FALSE(endOf([&] { return probeTerminal(rig.door); }));
    EXPECT_TRUE(rig.door.caller.ansiEnabled);
    // No purge and no waiting show that the local case returns before the line is touched.
    EXPECT_EQ(rig.link.purgeCount(), 0);
    EXPECT_EQ(rig.fp.clock.waitedMs(), 0);
}

TEST(ProbeTerminal, FloodWithoutBracketEnds) {
    Rig rig;
    rig.link.serialOpen({.port = 1});
    // 200000 characters without a bracket must not keep the probe reading: it still gives up after
    // the second query.
    rig.link.script(100, std::string(200000, 'A'));
    ASSERT_FALSE(endOf([&] { return probeTerminal(rig.door); }));
    EXPECT_FALSE(rig.door.caller.ansiEnabled);
    EXPECT_EQ(rig.link.sent(), "\x1b[6n\x1b[6n");
}

TEST(ProbeTerminal, CarrierLossDuringTheProbeEndsTheCall) {
    Rig rig;
    rig.link.serialOpen({.port = 1});
    rig.door.caller.localDisplay = true;
    // Set by hand, since no configuration is read here and the carrier-loss note names the BBS.
    rig.door.state.bbsProgramName = "TestBBS";
    // Start-up normally turns this on for an open line; it has to be on before the carrier goes,
    // so that the loss ends the call.
    enableCarrierHandling(rig.door);
    // Half a second falls inside the first pause, which lasts beyond the 1500 ms of the bracket
    // case above.
    rig.link.dropCarrierAt(500);
    const auto ended = endOf([&] { return probeTerminal(rig.door); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, "endCall");
    EXPECT_EQ(rig.link.closeCount(), 1);
}

}  // namespace
}  // namespace wb

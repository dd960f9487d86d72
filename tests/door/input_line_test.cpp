// The watched line input and the single-key look: typing, echo, backspace,
// word wrap, limits, and the carrier, inactivity and time watch around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/door_input_internal.h"
#include "door/remote_caller.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using test::FakeLink;
using test::FakePlatform;

class InputLineTest : public test::RemoteCallerTest {
protected:
    // Any value but 0 turns ANSI on, -1 included. What start-up sent is cleared, so the tests can
    // compare the sent text from its first character.
    void startCaller(int ansi = 0) {
        startRemoteCaller();
        door.caller.ansiEnabled = ansi != 0;
        link.clearSent();
    }

    // A plain line read with echo, as the request book asks for one.
    InputLine readLine(int maxLength = 0, LineFull whenFull = LineFull::Refused, bool echo = true,
                       int32_t timeLimit = 0, bool lineEnd = true) {
        last = inputLine(door, {.maxLength = maxLength,
                                .timeLimit = timeLimit,
                                .echoColors = {.foreground = 14},
                                .whenFull = whenFull,
                                .echo = echo,
                                .lineEnd = lineEnd});
        return last;
    }
    InputLine last;

    // Runs a flow that should end the call; the ending, or nothing.
    std::optional<Ending> runToEnd(const std::function<Ended()>& flow) { return flow(); }

    // Counts lines from 1 by stepping over n - 1 line ends, so 19 is the minutes-left line. The
    // file must have at least n lines, each ended by CR LF.
    std::string dropFileLine(int n) {
        std::string text = fake.readFile("DOOR.SYS");
        size_t pos = 0;
        for (int i = 1; i < n; ++i) pos = text.find("\r\n", pos) + 2;
        return text.substr(pos, text.find("\r\n", pos) - pos);
    }

    // Looks within one row at a time, so a text that runs over a row's end is not found.
    bool screenShows(std::string_view text) {
        for (int row = 1; row <= kScreenRows; ++row)
            if (test::consoleRow(fake.console, row).find(text) != std::string::npos) return true;
        return false;
    }
};

// A remote caller's door of its own, started with the given inactivity
// limit, for a table's case that needs a fresh one.
struct FreshCaller {
    explicit FreshCaller(int idleLimitSeconds = 240) {
        fake.writeFile("DOOR.CFG", "DOOR.SYS\r\nTestBBS\r\nJoe\r\nSysop\r\n");
        fake.writeFile("DOOR.SYS", test::remoteDoorSys());
        fake.platform().commandLine = "DOOR.CFG";
        door.state.idleLimitSeconds = idleLimitSeconds;
        started = !startDoor(door);
        door.state.configHandle.reset();
    }
    FakePlatform fake;
    FakeLink link{fake.clock};
    Door door{fake.platform(), link};
    bool started = false;
};

TEST_F(InputLineTest, MaxLengthEndsOrRefuses) {
    struct Case {
        // Ends closes the line at the fifth character without Enter and leaves "fg" for the next
        // reader. Refused rings the bell and waits on: in "abcdef\bx" the f is turned away, the
        // backspace takes the e and x fills its place, giving "abcdx". GrowsOn lets the line pass
        // the limit.
        LineFull whenFull;
        std::string typed;
        std::string result;
        bool bell;
        std::string left;  // what the line did not read
    };
    const Case cases[] = {
        {LineFull::Ends, "abcdefg", "abcde", false, "fg"},
        {LineFull::Refused, "abcdef\r", "abcde", true, ""},
        {LineFull::Refused, "abcdef\bx\r", "abcdx", true, ""},
        {LineFull::GrowsOn, "abcdefg\r", "abcdefg", false, ""},
    };
    startCaller();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        link.clearSent();
        link.type(c.typed);
        readLine(5, c.whenFull);
        EXPECT_EQ(last.text, c.result);
        EXPECT_EQ(link.sent().find('\a') != std::string::npos, c.bell);
        EXPECT_EQ(link.unread(), c.left);
        // The normal end advances the line.
        EXPECT_EQ(link.sent().substr(link.sent().size() - 2), "\r\n");
        // The "fg" left by the first case would otherwise be read as the start of the next one.
        link.serialPurgeInput();
    }
}

// Echo and backspace in plain mode: what the line holds and what the caller
// is sent back.
struct EchoCase {
    const char* name;
    const char* typed;
    // Turning echo off hides the typed characters but not the erasing: "ab\bc" sends nothing for
    // a, b and c, yet the backspace still sends "\b \b".
    bool echo;
    const char* result;
    const char* sent;
};

class EchoInPlainModeTest : public InputLineTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoInPlainModeTest, HoldsAndSendsBack) {
    const EchoCase& c = GetParam();
    startCaller();
    link.type(c.typed);
    // A maxLength of 0 sets no limit of the caller's own, so Refused does not turn characters away
    // here.
    readLine(0, LineFull::Refused, c.echo);
    EXPECT_EQ(last.text, c.result);
    EXPECT_EQ(link.sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    InputLine, EchoInPlainModeTest,
    ::testing::Values(EchoCase{"EchoOffStillSendsTheBackspaceSequence", "ab\bc\r", false, "ac",
                               "\b \b\r\n"},
                      EchoCase{"Echoed", "hi \b!\r", true, "hi!", "hi \b \b!\r\n"},
                      EchoCase{"BackspaceOnAnEmptyLineSendsNothing", "\b\b\r", true, "", "\r\n"}),
    [](const ::testing::TestParamInfo<EchoCase>& param) { return std::string(param.param.name); });

TEST_F(InputLineTest, WordWrapsAtColumn80AndReturnsTheWholeText) {
    startCaller();
    door.screenState.cursorRow = 5;
    door.screenState.cursorCol = 1;
    const std::string first(75, 'a');
    link.type(first + " bbb");  // the 79th character brings the cursor to column 80
    link.script(1000, "cc\r");
    readLine();
    // The wrap is a matter of display: the text keeps its single blank and gains no line break, 75
    // + 1 + 5 = 81 characters.
    EXPECT_EQ(last.text, first + " bbbcc");
    // The carried word is blanked at the end of the row and starts the next one.
    EXPECT_NE(link.sent().find(first + " bbb   \r\nbbbcc\r\n"), std::string::npos);
    // Row 5 wraps to row 6, and the Enter moves on to row 7.
    EXPECT_EQ(door.screenState.cursorRow, 7);
}

TEST_F(InputLineTest, BackspaceBringsBackTheWrappedRow) {
    // ANSI is needed here, since going back up a row takes a cursor position command.
    startCaller(-1);
    door.screenState.cursorRow = 5;
    door.screenState.cursorCol = 1;
    const std::string first(75, 'a');
    link.type(first + " bbb");
    link.script(1000, "\b\b\b");
    // By now the three backspaces have emptied the second row. The next character belongs after
    // the 75 letters and the blank, which fill columns 1 to 76 of the first row.
    link.script(2000, "x\r");
    readLine();
    EXPECT_EQ(last.text, first + " x");
    // The x went after the blank on the first row: cursor placed at row 5, column 77.
    EXPECT_NE(link.sent().find("\x1b[5;77f"), std::string::npos);
}

TEST_F(InputLineTest, LongWordDoesNotWrap) {
    startCaller();
    door.screenState.cursorCol = 1;
    // With no blank in the 85 characters there is no word to carry over, so the caller gets the
    // letters back with no line break between them.
    const std::string word(85, 'w');
    link.type(word + "\r");
    readLine();
    EXPECT_EQ(last.text, word);
    EXPECT_EQ(link.sent(), word + "\r\n");
}

TEST_F(InputLineTest, LocalKeyWinsOverTheRemoteCharacterOfTheSamePass) {
    startCaller();
    link.type("R");
    fake.keyboard.press("L");
    // Enter comes a second later, so the first pass finds both keys waiting. The R is taken and
    // dropped in that pass; if it were kept for the next one, the line would read "LR".
    link.script(1000, "\r");
    readLine();
    EXPECT_EQ(last.text, "L");
    EXPECT_EQ(link.sent(), "L\r\n");
}

TEST_F(InputLineTest, OnlyCharacters32To127EnterTheLine) {
    startCaller();
    std::string all;
    for (int c = 1; c < 256; ++c)
        if (c != 13) all += static_cast<char>(c);
    // Byte 13 is left out because it would end the line early. Everything else below 32 and above
    // 127 must vanish, while 127 itself enters as text and does not erase.
    link.type(all + "\r");
    readLine();
    std::string expected;
    // Backspace (8) comes before any printable character and drops nothing.
    for (int c = 32; c <= 127; ++c) expected += static_cast<char>(c);
    EXPECT_EQ(last.text, expected);
}

TEST_F(InputLineTest, FossilModeDropsTheAsterisk) {
    startCaller();
    door.state.fossilMode = true;
    link.type("a*b\r");
    readLine();
    EXPECT_EQ(last.text, "ab");
}

TEST_F(InputLineTest, ALineWithoutItsLineEndLeavesTheNextOneAlone) {
    startCaller();
    link.type("ab\r");
    // With lineEnd off, Enter still ends the line but no CR LF goes out, and the setting must not
    // carry over to the next line read.
    readLine(0, LineFull::Refused, true, 0, false);
    EXPECT_EQ(link.sent(), "ab");
    EXPECT_EQ(last.end, LineEnd::Enter);
    link.clearSent();
    link.type("cd\r");
    readLine();
    EXPECT_EQ(link.sent(), "cd\r\n");
}

TEST_F(InputLineTest, TimeLimitGivesMinusOneAndTheCallGoesOn) {
    struct Case {
        int hour, minute, second;
        int32_t limit;
    };
    // Either sign; also across midnight.
    const Case cases[] = {{12, 0, 0, 10}, {12, 0, 0, -10}, {23, 59, 55, 10}};
    startCaller();
    // Moving the clock to 23:59:55 looks like almost twelve hours in the door, about 719 minutes.
    // Without this large allowance the time watch would end the call before the limit is reached.
    door.caller.minutesLeftAtStart = 999;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        fake.clock.setTime(c.hour, c.minute, c.second);
        const int64_t before = fake.clock.monotonicMs();
        // Typing does not push the limit back: a count begun again at 5 seconds would pass the
        // upper bound below.
        link.script(5000, "ab");
        readLine(0, LineFull::Refused, true, c.limit);
        EXPECT_EQ(last.end, LineEnd::Timeout);
        const int64_t waited = fake.clock.monotonicMs() - before;
        // The line gives up once more than 10 seconds have gone by, which a look per second
        // notices at 11; the upper bound leaves room for one more look.
        EXPECT_GE(waited, 11000);
        EXPECT_LT(waited, 12100);
        // No line advance on this road.
        EXPECT_EQ(link.sent().find("\r\n"), std::string::npos);
        link.clearSent();
    }
}

TEST_F(InputLineTest, WaitsBetweenLooksInsteadOfSpinning) {
    struct Case {
        const char* name;
        int64_t enteredIntoSecondMs;  // how far into its second the line starts
        std::vector<int64_t> keysAtMs;
        int64_t enterAtMs;
        // An upper bound, not an exact count: 40 seconds give 41 looks from a whole second and 42
        // from half-way, and the two keys between seconds raise 41 to 43. A loop that polled
        // without waiting for the next second would go far past it.
        int64_t mostWaits;
    };
    // Forty idle seconds, clear of the link reopen's window: one look a
    // second, one more for each key that comes between two of them.
    const Case cases[] = {
        {"at a whole second", 0, {}, 40000, 41},
        {"half-way through a second", 500, {}, 40000, 42},
        {"keys between the seconds", 0, {10300, 20700}, 40000, 43},
    };
    startCaller();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case at 12:00 keeps all forty seconds short of second 50, where a link
        // reopen would add waits of its own.
        fake.clock.setTime(12, 0, 0);
        fake.clock.advanceMs(c.enteredIntoSecondMs);
        for (int64_t at : c.keysAtMs) link.script(at, "k");
        link.script(c.enterAtMs, "\r");
        const int64_t before = fake.clock.waitCalls();
        readLine();
        EXPECT_EQ(last.text, std::string(c.keysAtMs.size(), 'k'));
        EXPECT_LE(fake.clock.waitCalls() - before, c.mostWaits);
    }
}

TEST_F(InputLineTest, InactivityEndsTheCallAfterTheLimit) {
    startCaller();
    const auto ended = runToEnd([&] { return readLine().ended; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->exitCode, 0);
    EXPECT_NE(link.sent().find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
    // An idle caller is still on the line and gets the goodbye, unlike one whose carrier is lost.
    EXPECT_NE(link.sent().find("Thank you for using"), std::string::npos);
    // 241 seconds idle, 3 seconds of message: 12:04:04, four minutes in the door.
    EXPECT_EQ(dropFileLine(19), "56");
    EXPECT_EQ(fake.clock.timeText().substr(0, 5), "12:04");
}

// A single-key question takes only a key of its choice, under the line
// input's watch: a printable key outside the choice counts as typing, a
// control character does not, so the timeout comes 240 seconds after the
// stray key.
TEST_F(InputLineTest, KeyWaitTakesItsChoiceAndTimesOutAsTheLineDoes) {
    startCaller();
    link.script(1000, "x\x01n");
    // The choice is matched without regard to case, and the key comes back as it was typed. The x
    // and the control character before it are passed over, not returned.
    EXPECT_EQ(inputKey(door, "YN\r").key, "n");

    link.script(100000, "x");
    // This comes 200 seconds after the x. If it counted as typing, the timeout would move from
    // about 12:05:42 to 12:09:02; if the x did not count, it would come at 12:04:02. The minute
    // checked below tells the three apart.
    link.script(300000, "\x01");
    const auto ended = runToEnd([&] { return inputKey(door, "YN\r").ended; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_NE(link.sent().find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
    EXPECT_NE(link.sent().find("Thank you for using"), std::string::npos);
    // 1 + 100 + 241 seconds and the message: past 12:05, not yet 12:06.
    EXPECT_EQ(fake.clock.timeText().substr(0, 5), "12:05");
}

TEST_F(InputLineTest, AKeyAt240SecondsKeepsTheCaller) {
    startCaller();
    // Exactly 240 seconds is still within the limit; the call ends at the first look beyond it.
    link.script(240000, "k\r");
    readLine();
    EXPECT_EQ(last.text, "k");
}

TEST_F(InputLineTest, InactivityLimitAcrossMidnight) {
    startCaller();
    // The clock is moved far from the start of the call, so the allowance is raised to keep the
    // time watch from ending it first.
    door.caller.minutesLeftAtStart = 999;
    fake.clock.setTime(23, 58, 30);
    const int64_t before = fake.clock.monotonicMs();
    const auto ended = runToEnd([&] { return readLine().ended; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_NE(link.sent().find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
    // 241 seconds idle, then the message's pause of three 18-tick seconds.
    const int64_t idle = fake.clock.monotonicMs() - before - 2967;
    EXPECT_GE(idle, 241000);
    EXPECT_LT(idle, 242000);
}

TEST_F(InputLineTest, IdleTimeCountsOverMidnightButNotWhenTheClockIsSetBack) {
    struct Case {
        const char* name;
        int hour, minute, second;  // the clock at the check
        int32_t activity;          // second of the day of the last keystroke
        bool timedOut;
    };
    constexpr int32_t kTen = 10 * 3600;
    const Case cases[] = {
        {"idle past the limit", 10, 0, 0, kTen - 241, true},
        {"idle at the limit", 10, 0, 0, kTen - 240, false},
        {"past the limit over midnight", 0, 2, 1, 23 * 3600 + 58 * 60, true},
        {"at the limit over midnight", 0, 2, 0, 23 * 3600 + 58 * 60, false},
        {"clock set back a second", 10, 0, 0, kTen + 1, false},
        {"clock set back an hour", 10, 0, 0, kTen + 3600, false},
        {"no activity yet counts as now", 10, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCaller other;
        ASSERT_TRUE(other.started);
        other.fake.clock.setTime(c.hour, c.minute, c.second);
        const bool ended = watchTime(other.door, c.activity).has_value();
        EXPECT_EQ(ended, c.timedOut);
        EXPECT_EQ(other.link.sent().find("Keyboard timeout after") != std::string::npos,
                  c.timedOut);
    }
}

// A watch that ends the call on the look right after a key wait passed over
// an Enter sends no extra line end for the advances past row 23, as after
// any other last key it does.
TEST_F(InputLineTest, TimeoutRightAfterAnEnterSendsNoExtraLineEnds) {
    struct Case {
        const char* name;
        bool afterEnter;
        size_t lineEnds;  // two lines, the message's advance, four goodbye advances
    };
    const Case cases[] = {
        {"another key last", false, 14},
        {"Enter alone last", true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCaller();
        door.screenState.cursorRow = 23;
        const int32_t now = secondsOfDay(door);
        door.state.lastActivity = now - 241;
        input::PassWatch watch;
        EXPECT_TRUE(watch.look(door, now, c.afterEnter).has_value());
        const std::string sent = link.sent();
        ASSERT_NE(sent.find("Keyboard timeout after"), std::string::npos);
        size_t lineEnds = 0;
        for (size_t at = sent.find("\r\n"); at != std::string::npos; at = sent.find("\r\n", at + 2))
            ++lineEnds;
        EXPECT_EQ(lineEnds, c.lineEnds) << sent;
    }
}

TEST_F(InputLineTest, TimeoutMessageShowsTheLimitInMinutes) {
    struct Case {
        int16_t limit;
        std::string text;
        int idleSeconds;
    };
    const Case cases[] = {{90, "Keyboard timeout after 1.50 minutes . . .", 91},
                          {30, "Keyboard timeout after 5.0 minutes . . .", 301}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        FreshCaller other(c.limit);
        ASSERT_TRUE(other.started);
        // A key just before the limit keeps the call.
        other.link.script((c.idleSeconds - 1) * 1000, "\r");
        EXPECT_FALSE(inputLine(other.door, {.echoColors = {.foreground = 14}}).ended);
        EXPECT_EQ(other.door.state.idleLimitSeconds, c.limit < 60 ? 300 : c.limit);
        const int64_t before = other.fake.clock.monotonicMs();
        EXPECT_TRUE(inputLine(other.door, {.echoColors = {.foreground = 14}}).ended);
        EXPECT_NE(other.link.sent().find(c.text), std::string::npos);
        EXPECT_GE(other.fake.clock.monotonicMs() - before, c.idleSeconds * 1000);
    }
}

TEST_F(InputLineTest, TimeExpiredEndsTheCall) {
    startCaller();
    // Two minutes after the start 3 - 2 = 1 is left, and one minute already counts as expired. The
    // keys scripted at 200 seconds are therefore never reached.
    door.caller.minutesLeftAtStart = 3;
    // The refresh at 12:02:00 finds one minute left; the next look ends the call.
    link.script(200000, "x\r");
    const auto ended = runToEnd([&] { return readLine().ended; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_NE(link.sent().find("Sorry, but your time has expired!"), std::string::npos);
    EXPECT_NE(link.sent().find("Thank you for using"), std::string::npos);
    EXPECT_EQ(fake.clock.timeText(), "12:02:01");
}

TEST_F(InputLineTest, LinkReopenedWhileIdleWithoutDroppingTheCaller) {
    startCaller();
    const size_t opensBefore = link.opens().size();
    link.script(58000, "ok\r");
    readLine();
    EXPECT_EQ(last.text, "ok");
    // Reopened in the 50 to 55 second window, more than once, and never
    // closed at other times.
    const size_t reopens = link.opens().size() - opensBefore;
    EXPECT_GE(reopens, 2u);
    // Each reopen closes the link once and opens it again, so equal counts show that no close was
    // left without its open.
    EXPECT_EQ(static_cast<size_t>(link.closeCount()), reopens);
    EXPECT_TRUE(link.isOpen());
    // The reopen has to use the caller's own port in serial mode, and the short closing must not
    // turn the call into a local one.
    EXPECT_EQ(link.opens().back().port, 1);
    EXPECT_FALSE(link.opens().back().standardIo);
    EXPECT_FALSE(door.caller.localMode);
}

TEST_F(InputLineTest, NoReopenOutsideTheWindowOrOnALocalCall) {
    startCaller();
    const size_t opensBefore = link.opens().size();
    link.script(49000, "ok\r");
    readLine();
    EXPECT_EQ(link.opens().size(), opensBefore);

    door.caller.localMode = true;
    door.caller.connectSpeed = "LOCAL";
    // This wait runs right through the 50 to 55 second window; a local call has no line to reopen,
    // so the counts stay put.
    fake.keyboard.pressAfter(58000, "\r");
    readLine();
    EXPECT_EQ(link.opens().size(), opensBefore);
    EXPECT_EQ(link.closeCount(), 0);
}

TEST_F(InputLineTest, FossilDriverGoneAtTheReopenEndsTheCall) {
    startCaller();
    door.state.fossilMode = true;
    link.setFossilStatus(0);
    const auto ended = runToEnd([&] { return readLine().ended; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(link.opens().back().standardIo);
    EXPECT_TRUE(screenShows("Fossil driver not initialized!"));
    // Ended at the first reopen: 50 seconds idle, the 2-second close, the
    // 5-second message.
    EXPECT_EQ(fake.clock.timeText().substr(0, 7), "12:00:5");
}

TEST_F(InputLineTest, StatusRowsRefreshedEveryHalfMinute) {
    startCaller();
    EXPECT_EQ(test::consoleRow(fake.console, 25).substr(74, 5), "12:00");
    // A negative deduction adds time, so the rows show 70 instead of 60 after their next redraw.
    // That makes the redraw itself visible.
    door.caller.minutesDeducted = -10;  // shows only once the rows are redrawn
    fake.clock.advanceMs(1000);
    link.script(28000, "a");
    link.script(28500, "\r");
    readLine();
    // The line ended at about 12:00:29.5, before any half minute was crossed, so the old figure
    // still stands.
    EXPECT_EQ(test::consoleRow(fake.console, 25).substr(70, 3), " 60");
    link.script(2000, "\r");  // across 12:00:30
    readLine();
    EXPECT_EQ(test::consoleRow(fake.console, 25).substr(70, 3), " 70");
    link.script(31000, "\r");  // across 12:01:00
    readLine();
    EXPECT_EQ(test::consoleRow(fake.console, 25).substr(74, 5), "12:01");
    // A minute has now passed since the start: 60 + 10 - 1 = 69.
    EXPECT_EQ(test::consoleRow(fake.console, 25).substr(70, 3), " 69");
}

TEST_F(InputLineTest, CallerWhoHungUpIsCaughtAtTheReopen) {
    startCaller();
    link.dropCarrierAt(51000);
    const auto ended = runToEnd([&] { return readLine().ended; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(screenShows("Carrier lost ..."));
    EXPECT_EQ(link.sent().find("Thank you"), std::string::npos);
    // The call ended within its first minute, so the full 60 minutes are written back.
    EXPECT_EQ(dropFileLine(19), "60");
}

TEST_F(InputLineTest, CarrierLossWhileTypingOrAtASingleKeyQuestion) {
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "pollKey" : "inputLine");
        FreshCaller other;
        ASSERT_TRUE(other.started);
        other.link.type("ab");
        other.link.dropCarrierAt(3000);
        other.fake.writeFile("DOOR.SYS", "");
        std::optional<Ending> ended;
        if (single) {
            other.fake.clock.advanceMs(3000);
            ended = pollKey(other.door).ended;
        } else {
            ended = inputLine(other.door, {.echoColors = {.foreground = 14}}).ended;
        }
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->exitCode, 0);
        EXPECT_EQ(other.link.sent().find("Thank you"), std::string::npos);
        bool shown = false;
        for (int row = 1; row <= 23; ++row)
            shown = shown || test::consoleRow(other.fake.console, row).find("Carrier lost ...") !=
                                 std::string::npos;
        EXPECT_TRUE(shown);
        // Written back once, with the record's minutes.
        EXPECT_NE(other.fake.readFile("DOOR.SYS").find("JOE CALLER"), std::string::npos);
    }
}

TEST_F(InputLineTest, FloodOfBytesKeepsTheLineBounded) {
    startCaller();
    // Every byte value, escape sequences, telnet-like commands and a long run
    // without a line end, far more than a line can hold.
    std::string flood;
    for (int round = 0; round < 40; ++round) {
        for (int c = 0; c < 256; ++c)
            if (c != 13) flood += static_cast<char>(c);
        flood += "\x1b[2J\x1b[6n\xff\xfb\x18\xff\xfa\x18\x01\xff\xf0";
        flood += std::string(300, 'z');
    }
    link.type(flood + "\r");
    readLine();
    const std::string& line = last.text;
    // With no maxLength given the line still has a bound of its own, 21 rows of 80, or 1680
    // characters.
    EXPECT_LE(line.size(), 21u * 80u);
    EXPECT_GT(line.size(), 1000u);
    // The cast matters where char is signed: bytes from 128 up would compare as negative numbers.
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127;
    }));
    // Once full, characters are refused with the bell rather than stored.
    EXPECT_NE(link.sent().find('\a'), std::string::npos);
    // The surplus is read and thrown away; left waiting, it would answer the caller's next
    // question.
    EXPECT_EQ(link.unread(), "");
}

TEST_F(InputLineTest, SysopTerminalNoiseNeverEntersTheLine) {
    startCaller();
    // Every single byte but Enter, and every extended key but the four that
    // leave the line (shell, throw out, display, chat).
    for (int c = 1; c < 256; ++c)
        if (c != 13) fake.keyboard.press(std::string(1, static_cast<char>(c)));
    for (int scanCode = 0; scanCode < 256; ++scanCode) {
        if (scanCode == scan::F5 || scanCode == scan::F8 || scanCode == scan::F9 ||
            scanCode == scan::F10)
            continue;
        fake.keyboard.press(test::extendedKey(static_cast<unsigned char>(scanCode)));
    }
    fake.keyboard.press("\x1b[1;2Q");
    link.script(1000, "\r");
    readLine();
    const std::string& line = last.text;
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127;
    }));
    EXPECT_FALSE(door.state.chatActive);
    EXPECT_TRUE(door.caller.localDisplay);
}

TEST_F(InputLineTest, BackspaceKeepsTheCursorRecordWithTheDisplayOff) {
    startCaller(-1);
    door.caller.localDisplay = false;
    door.screenState.cursorRow = 4;
    // The a goes to column 10 and the b to column 11, and the backspace returns to 11. The
    // position must be tracked although nothing is drawn locally, because the colour echo places
    // the cursor from it.
    door.screenState.cursorCol = 10;
    link.type("ab\bc\r");
    readLine();
    EXPECT_EQ(last.text, "ac");
    // The c is echoed where the b stood, in yellow on black.
    EXPECT_NE(link.sent().find("\x1b[4;11f\x1b[1;33;40mc\x1b[0m"), std::string::npos);
}

class PollKeyTest : public InputLineTest {};

TEST_F(PollKeyTest, LooksOnceAtTheRightSide) {
    struct Case {
        const char* name;
        int16_t localMode;
        bool fossilMode;
        std::string remote;
        std::string local;
        std::string result;
    };
    const Case cases[] = {
        {"remote key", 0, 0, "y", "", "y"},
        {"Enter alone", 0, 0, "\r", "", "\r"},
        {"remote mode ignores the local keyboard", 0, 0, "", "L", ""},
        {"zero byte is nothing", 0, 0, std::string(1, '\0'), "", ""},
        {"fossil drops *", 0, 1, "*", "", ""},
        {"local mode reads the keyboard", 1, 0, "r", std::string("\0H", 2), std::string("\0H", 2)},
        {"nothing waiting", 0, 0, "", "", ""},
    };
    startCaller();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        door.caller.localMode = c.localMode;
        door.state.fossilMode = c.fossilMode;
        link.serialPurgeInput();
        fake.keyboard.flush();
        link.type(c.remote);
        if (!c.local.empty()) fake.keyboard.press(c.local);
        const int64_t waitsBefore = fake.clock.waitCalls();
        const int32_t activity = door.state.lastActivity;
        EXPECT_EQ(pollKey(door).key.value_or(""), c.result);
        EXPECT_EQ(fake.clock.waitCalls(), waitsBefore);
        EXPECT_EQ(door.state.lastActivity, activity);
    }
}

TEST_F(PollKeyTest, KeyCodes) {
    struct Case {
        std::string key;
        int16_t code;
    };
    // A plain key gives its character code. An extended key, a zero byte and a scan code, puts the
    // scan code in the high byte: H is 0x48, giving 0x4800. Scan code 0x85 gives 0x8500, too big
    // for 16 signed bits, so it wraps to -0x7B00. The lengths are spelled out because a zero byte
    // would otherwise end the string.
    const Case cases[] = {{"A", 65},
                          {std::string("\0H", 2), 0x4800},
                          {std::string("\0\x44", 2), 0x4400},
                          {"", 0},
                          {std::string("\0\x85", 2), static_cast<int16_t>(-0x7B00)},
                          {"\x1b", 27}};
    for (const Case& c : cases) {
        EXPECT_EQ(keyCodeOf(c.key), c.code) << c.key.size();
    }
}

TEST_F(PollKeyTest, FlushInputEmptiesTheChosenSides) {
    struct Case {
        InputSide side;
        bool serial;
        bool keyboard;
    };
    const Case cases[] = {{InputSide::Link, true, false},
                          {InputSide::Keyboard, false, true},
                          {InputSide::Both, true, true}};
    startCaller();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.side));
        link.type("abc");
        fake.keyboard.type("xyz");
        flushInput(door, c.side);
        EXPECT_EQ(link.unread().empty(), c.serial);
        EXPECT_EQ(fake.keyboard.pending() == 0, c.keyboard);
        link.serialPurgeInput();
        fake.keyboard.flush();
    }
}

TEST_F(PollKeyTest, SecondsOfDay) {
    fake.clock.setTime(13, 2, 7);
    // 46800 + 120 + 7 = 46927, counted from midnight.
    EXPECT_EQ(secondsOfDay(door), 13 * 3600 + 2 * 60 + 7);
}

}  // namespace
}  // namespace wb

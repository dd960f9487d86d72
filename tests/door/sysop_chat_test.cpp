// The sysop's chat (F10) and shell (F5): the screens around them, the line
// that was being typed, and the caller's minutes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "door/door.h"
#include "door/remote_caller.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

using test::extendedKey;
using test::FakeLink;
using test::FakePlatform;

// Stands for the sysop's terminal: with it attached, F5 can be pressed.
class SysopTerminal : public ConsoleRenderer {
public:
    void present(const std::array<Cell, kScreenRows * kScreenCols>& cells, int, int,
                 bool) override {
        drawn = cells;
    }
    void bell() override {}
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    int suspends = 0;
    int resumes = 0;
    std::array<Cell, kScreenRows * kScreenCols> drawn{};
};

constexpr int64_t kMinute = 60 * 1000;

class SysopChatTest : public test::RemoteCallerTest {
protected:
    void start(int hour, int minute) {
        fake.clock.setTime(hour, minute, 0);
        startRemoteCaller();
        door.caller.ansiEnabled = true;
        // Something on the caller's screen to come back after the chat.
        printAt(door.screen, std::string_view("BEFORE THE CHAT"), {.foreground = 14},
                {.row = 3, .col = 5});
        printAt(door.screen, std::string_view("Your request: "), {.foreground = 11},
                {.row = 10, .col = 1});
        link.clearSent();
    }

    void readLine() { last = inputLine(door, {.maxLength = 40, .echoColors = {.foreground = 14}}); }
    InputLine last;

    std::string row(int r) { return test::consoleRow(fake.console, r); }
    size_t count(std::string_view text) {
        size_t n = 0;
        for (size_t at = link.sent().find(text); at != std::string::npos;
             at = link.sent().find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(SysopChatTest, ChatBetweenTypedCharactersGivesTheMinutesBack) {
    start(12, 0);
    link.script(1000, "ab");
    fake.keyboard.pressAfter(2000, extendedKey(scan::F10));
    link.script(3000, "hi\r");
    fake.keyboard.pressAfter(4000, "y");
    fake.keyboard.pressAfter(4100, "o");
    fake.keyboard.pressAfter(4200, "\r");
    // The caller's Esc is only a control character.
    link.script(4300, "\x1b");
    fake.keyboard.pressAfter(3 * kMinute, "!");  // typing keeps the chat from timing out
    fake.keyboard.pressAfter(5 * kMinute, "\x1b");
    link.script(5 * kMinute + 1000, "\r");  // Enter at the press-Enter prompt
    link.script(5 * kMinute + 2000, "c\r");
    readLine();

    EXPECT_EQ(last.text, "abc");
    EXPECT_FALSE(door.state.chatActive);
    EXPECT_NE(link.sent().find("Sysop CHAT active at 12:00"), std::string::npos);
    EXPECT_NE(link.sent().find("Sysop CHAT ended at 12:05"), std::string::npos);
    // Both sides' typing in light green on black.
    EXPECT_NE(link.sent().find("\x1b[1;32;40mh\x1b[0m"), std::string::npos);
    EXPECT_NE(link.sent().find("\x1b[1;32;40my\x1b[0m"), std::string::npos);
    EXPECT_EQ(door.caller.minutesDeducted, -5);
    // Five minutes in the door, five given back.
    EXPECT_EQ(row(25).substr(70, 3), " 60");
    // The screen from before the chat is back on both sides, the line goes on.
    EXPECT_EQ(row(3).substr(4, 15), "BEFORE THE CHAT");
    // The replay sends a colour change's first character on its own.
    const size_t ended = link.sent().find("Sysop CHAT ended");
    EXPECT_NE(link.sent().find("EFORE THE CHAT", ended), std::string::npos);
    EXPECT_NE(link.sent().find("\x1b[10;17f"), std::string::npos);
}

TEST_F(SysopChatTest, ChatAcrossMidnight) {
    start(23, 58);
    door.caller.minutesLeftAtStart = 999;
    fake.keyboard.pressAfter(1000, extendedKey(scan::F10));
    link.script(3 * kMinute, "?");
    fake.keyboard.pressAfter(5 * kMinute, "\x1b");
    link.script(5 * kMinute + 1000, "\r");
    link.script(5 * kMinute + 2000, "\r");
    readLine();
    EXPECT_NE(link.sent().find("Sysop CHAT ended at 00:03"), std::string::npos);
    EXPECT_EQ(door.caller.minutesDeducted, -5);
}

// A sysop key pressed inside the chat: F10 starts no second chat, the
// others do what they do outside it.
struct ChatKeyCase {
    const char* name;
    unsigned char scanCode;
    int minutesDeducted;
};
class SysopKeyInChatTest : public SysopChatTest,
                           public ::testing::WithParamInterface<ChatKeyCase> {};

TEST_P(SysopKeyInChatTest, ActsAsOutsideTheChatButF10) {
    const ChatKeyCase& c = GetParam();
    start(12, 0);
    fake.keyboard.pressAfter(1000, extendedKey(scan::F10));
    fake.keyboard.pressAfter(2000, extendedKey(c.scanCode));
    fake.keyboard.pressAfter(3000, "\x1b");
    link.script(4000, "\r");
    link.script(5000, "\r");
    readLine();
    EXPECT_EQ(count("Sysop CHAT active at"), 1u);
    EXPECT_EQ(count("Sysop CHAT ended at"), 1u);
    EXPECT_EQ(last.text, "");
    EXPECT_EQ(door.caller.minutesDeducted, c.minutesDeducted);
}

INSTANTIATE_TEST_SUITE_P(SysopChat, SysopKeyInChatTest,
                         ::testing::Values(ChatKeyCase{"F10DoesNothing", scan::F10, 0},
                                           ChatKeyCase{"UpAddsFiveMinutes", scan::Up, -5}),
                         [](const ::testing::TestParamInfo<ChatKeyCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(SysopChatTest, F8InsideAChatEndsTheCallWithTheGoodbyeLines) {
    start(12, 0);
    fake.keyboard.pressAfter(1000, extendedKey(scan::F10));
    fake.keyboard.pressAfter(2000, extendedKey(scan::F8));
    readLine();
    EXPECT_TRUE(last.ended);
    EXPECT_NE(link.sent().find("Thank you for using"), std::string::npos);
    EXPECT_EQ(link.sent().find("Sysop CHAT ended"), std::string::npos);
}

TEST_F(SysopChatTest, IdleChatIsTimedOut) {
    start(12, 0);
    fake.keyboard.pressAfter(1000, extendedKey(scan::F10));
    readLine();
    EXPECT_TRUE(last.ended);
    EXPECT_NE(link.sent().find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
}

TEST_F(SysopChatTest, ChatWithTheDisplayOffShowsItAndBlanksItAfter) {
    start(12, 0);
    door.caller.localDisplay = false;
    fake.keyboard.pressAfter(1000, extendedKey(scan::F10));
    fake.keyboard.pressAfter(2000, "\x1b");
    link.script(3000, "\r");
    link.script(4000, "\r");
    readLine();
    EXPECT_FALSE(door.caller.localDisplay);
    for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
}

TEST_F(SysopChatTest, ShellNeedsTheSysopsTerminal) {
    start(12, 0);
    fake.keyboard.pressAfter(1000, extendedKey(scan::F5));
    link.script(2000, "x\r");
    readLine();
    EXPECT_EQ(fake.shell.runs, 0);
    EXPECT_EQ(last.text, "x");
    EXPECT_EQ(link.sent().find("Sysop has exited"), std::string::npos);
}

// The shell is off unless the sysop turned it on: F5 on the sysop's own
// terminal then leaves a note on the bottom status row and nothing else, and
// the line goes on; any other value than on or 1 leaves it off.
TEST_F(SysopChatTest, ShellIsOffUnlessTheSysopTurnedItOn) {
    start(12, 0);
    fake.env.set("WISHBOARD_SHELL", "off");
    SysopTerminal terminal;
    fake.console.setRenderer(&terminal);
    link.script(1000, "ab");
    fake.keyboard.pressAfter(2000, extendedKey(scan::F5));
    link.script(3000, "c\r");
    readLine();
    fake.console.setRenderer(nullptr);

    EXPECT_EQ(fake.shell.runs, 0);
    EXPECT_EQ(terminal.suspends, 0);
    EXPECT_EQ(last.text, "abc");
    EXPECT_EQ(link.sent().find("Sysop has exited"), std::string::npos);
    EXPECT_EQ(link.sent().find("shell"), std::string::npos);
    EXPECT_NE(row(25).find("the shell is off (WISHBOARD_SHELL=on turns it on)"),
              std::string::npos)
        << row(25);
    // The sysop's text rows are as they were, the echo went on after F5.
    EXPECT_EQ(row(3).substr(4, 15), "BEFORE THE CHAT");
    EXPECT_EQ(row(10).substr(0, 17), "Your request: abc");
    EXPECT_EQ(fake.console.windowBottom(), 23);
}

TEST_F(SysopChatTest, ShellBringsTheCallerBackToTheInterruptedLine) {
    start(12, 0);
    fake.env.set("WISHBOARD_SHELL", "on");
    SysopTerminal terminal;
    fake.console.setRenderer(&terminal);
    // Ten minutes in the shell: longer than the inactivity limit.
    fake.shell.action = [&] {
        // The caller has the message, and the sysop's terminal was drawn
        // cleared, before the shell starts.
        const size_t exited = link.sent().find("Sysop has exited to DOS ...");
        EXPECT_NE(exited, std::string::npos);
        EXPECT_GT(link.flushedSize(), exited);
        EXPECT_EQ(row(1), std::string(80, ' '));
        for (const Cell& cell : terminal.drawn) ASSERT_EQ(cell.ch, ' ');
        fake.clock.advanceMs(10 * kMinute);
    };
    link.script(1000, "ab");
    fake.keyboard.pressAfter(2000, extendedKey(scan::F5));
    link.script(10 * kMinute + 5000, "\r");
    link.script(10 * kMinute + 6000, "c\r");
    readLine();
    fake.console.setRenderer(nullptr);

    EXPECT_EQ(fake.shell.runs, 1);
    EXPECT_EQ(last.text, "abc");
    const size_t back = link.sent().find("I'm back. Thanks for waiting!");
    ASSERT_NE(back, std::string::npos);
    EXPECT_NE(link.sent().find("Press <", back), std::string::npos);
    EXPECT_NE(link.sent().find("EFORE THE CHAT", back), std::string::npos);
    EXPECT_EQ(row(3).substr(4, 15), "BEFORE THE CHAT");
    // The shell's minutes are the caller's.
    EXPECT_EQ(door.caller.minutesDeducted, 0);
    EXPECT_EQ(door.caller.minutesLeft, 50);
}

}  // namespace
}  // namespace wb

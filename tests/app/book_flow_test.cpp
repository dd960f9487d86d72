// The main line on the fake platform: the application's configuration
// lines, the first question and the menu, the sign-off, the error screen,
// the key waits, and the choices of the removal list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_rig.h"

namespace wb::book::test {
namespace {

// Runs the request book on a virtual clock with scripted keys and checks how the visit ended, what
// the screen and the link show, and what is left in the request file. A test sets up the
// configuration, the list and the keys before it calls runWholeBook, because that call comes back
// only when the visit is over. The settings tests call readBookSettings directly and look at the
// values it stored. The last test replaces the sysop's keyboard with one of its own to time a
// pause. Since time is virtual, waits of many seconds can be checked by the clock's reading.
TEST(BookSettings, ColourLinesReadTheirLeadingNumber) {
    BookRig rig;
    auto lines = standardAppLines();
    lines[0] = "0";
    lines[1] = "";
    lines[2] = "blue";
    lines[3] = "12.6";
    lines[4] = "  9 dark";
    rig.openConfig(lines);
    readBookSettings(rig.book);
    const std::array<int, kColorCount> expected = {7, 15, 8, 13, 9, 7, 15, 7, 15, 4, 7, 4, 8, 15};
    EXPECT_EQ(rig.book.settings.colorSettings, expected);
    EXPECT_FALSE(rig.book.door.state.configHandle);  // closed after the 19 lines
}

TEST(BookSettings, CreditWarningLimitAndTexts) {
    struct Case {
        const char* line15;
        const char* line16;
        // The warning is on for a line that reads as 1 and off for the rest, 2 and -1 included. A
        // limit of 0 or an empty line becomes 3, while -1 and 2.5 are kept as read.
        float warning;
        float limit;
    } cases[] = {
        {"1", "3", 1, 3}, {"0", "0", 0, 3},       {"2", "10", 0, 10},
        {"", "", 0, 3},   {"-1", "2.5", 0, 2.5f}, {"1 yes", "-1", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line15) + " / " + c.line16);
        BookRig rig;
        auto lines = standardAppLines();
        lines[14] = c.line15;
        lines[15] = c.line16;
        // The warning texts keep their blanks at both ends, and an empty one stays empty.
        lines[16] = "  Points?  ";
        lines[17] = "";
        rig.openConfig(lines);
        readBookSettings(rig.book);
        EXPECT_EQ(rig.book.settings.creditWarningOn, c.warning);
        EXPECT_EQ(rig.book.settings.maxRequestsPerCaller, c.limit);
        EXPECT_EQ(rig.book.settings.creditWarningTexts[0], "  Points?  ");
        EXPECT_EQ(rig.book.settings.creditWarningTexts[1], "");
    }
}

TEST(BookSettings, NumbersTooLargeForTheirSettingAreRefused) {
    struct Case {
        // The colours must fit 16 bits, so 40000 and -32769 are out of range. The switch and the
        // limit must fit a float, whose largest value is about 3.4e38; 1e999 is too large even for
        // a double.
        size_t line;  // 0-based among the 19
        const char* text;
    } cases[] = {
        {0, "40000"}, {13, "-32769"}, {14, "1e39"}, {15, "-4e38"}, {15, "1e999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line + 1) + ": " + c.text);
        BookRig rig;
        auto lines = standardAppLines();
        lines[c.line] = c.text;
        rig.openConfig(lines);
        EXPECT_THROW(readBookSettings(rig.book), RunTimeError);
    }
    BookRig largest;
    auto lines = standardAppLines();
    lines[15] = "3e38";
    largest.openConfig(lines);
    readBookSettings(largest.book);
    EXPECT_EQ(largest.book.settings.maxRequestsPerCaller, 3e38f);
}

TEST(BookSettings, LocalCallReadsTheConfigurationFileItself) {
    auto lines = standardAppLines();
    lines[8] = "14";
    for (const char* commandLine : {"", "door.cfg LOCAL"}) {
        SCOPED_TRACE(commandLine);
        BookRig rig;
        rig.openConfig(lines);
        // Without an open handle readBookSettings has to find the file itself and pass over the
        // door core's four lines.
        rig.book.door.state.configHandle.reset();
        if (*commandLine) {
            // With the path empty too, the file's name has to come from the first word of the
            // command line.
            rig.book.door.state.configPath.clear();
            rig.fp.platform().commandLine = commandLine;
        }
        readBookSettings(rig.book);
        EXPECT_EQ(rig.book.color(9), 14);
    }
    // A GTUSER.BBS set-up holds port and node after the door core's four lines.
    BookRig gtuser;
    // If 2 and 3 were not skipped, everything would move by two lines: colour 1 would read 2
    // instead of 7, and colour 9 would read 15 instead of 14.
    gtuser.fp.writeFile(
        "door.cfg",
        dosLines({" c:\\bbs\\gtuser.bbs ", "BBS", "Sam", "Sysop", "2", "3"}) + dosLines(lines));
    gtuser.book.door.state.configPath = "door.cfg";
    readBookSettings(gtuser.book);
    EXPECT_EQ(gtuser.book.color(1), 7);
    EXPECT_EQ(gtuser.book.color(9), 14);
    EXPECT_EQ(gtuser.book.settings.creditWarningTexts[2], lines[18]);

    BookRig missing;
    missing.book.door.state.configPath = "nowhere.cfg";
    EXPECT_THROW(readBookSettings(missing.book), RunTimeError);
    BookRig doorLinesOnly;
    // Three lines end before even the door core's four are complete.
    doorLinesOnly.fp.writeFile("door.cfg", dosLines({"DOOR.SYS", "BBS", "Sam"}));
    doorLinesOnly.book.door.state.configPath = "door.cfg";
    EXPECT_THROW(readBookSettings(doorLinesOnly.book), RunTimeError);
}

TEST(ApplicationError, EighteenLinesEndInTheErrorScreenBeforeAnythingIsListed) {
    BookRig rig;
    auto lines = standardAppLines();
    lines.pop_back();
    rig.openConfig(lines);
    EXPECT_EQ(rig.runWholeBook(), ending::ApplicationError);
    // The request file was never written by the test, so its absence shows that the book did not
    // create one before it stopped.
    EXPECT_FALSE(rig.fp.fileExists(kRequestFileName));
    // The offset 13 counts from 0 and fgAt counts from 1, so column 14 below is the first letter
    // of this message.
    EXPECT_EQ(rig.row(3).substr(13, 52), "AN ERROR HAS OCCURRED - CHECK YOUR WISHBRD.LST FILE!");
    EXPECT_EQ(rig.row(4).substr(23, 31), "AND/OR RE-RUN THE SETUP UTILITY");
    EXPECT_EQ(rig.fgAt(3, 14), 15);
    EXPECT_EQ(rig.fp.speaker.beeps, 2);
    EXPECT_GE(rig.fp.clock.monotonicMs(), 5000);
    EXPECT_EQ(rig.link.sent().find('\a'), std::string::npos);  // the beeps stay local
}

TEST(ApplicationError, ALocalKeyEndsTheWaitEarly) {
    BookRig rig;
    rig.openConfig({"7"});
    rig.fp.keyboard.pressAt(1500, "x");
    EXPECT_EQ(rig.runWholeBook(), ending::ApplicationError);
    EXPECT_GE(rig.fp.clock.monotonicMs(), 1500);
    // Anything under 5000 shows that the key cut the five-second wait short.
    EXPECT_LT(rig.fp.clock.monotonicMs(), 5000);
}

// One visit: the keys are queued in a single burst, and each question takes them in turn and drops
// those it does not know. In "xa1N" the a is dropped because the first question is still open, not
// the menu.
struct MenuCase {
    const char* name;
    const char* keys;
    bool listStays;  // Q prints over the list; N and Enter clear first
};

TEST(MainLine, FirstQuestionAndMenuEndings) {
    const MenuCase cases[] = {
        {"Enter means no", "\r", false},
        {"n", "n", false},
        {"ignored keys, then N", "xa1N", false},
        {"Q at the menu", "yq", true},
        {"ignored keys at the menu", "Yxn\x1bQ", true},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        BookRig rig;
        rig.openConfig();
        rig.writeList({"[MARY]", "Nodelist", "[END]"});
        rig.keysAfter(100, c.keys);
        EXPECT_EQ(rig.runWholeBook(), ending::ReturnToBbs);
        EXPECT_EQ(rig.at(1, 1, 19), "Returning To BBS...");
        EXPECT_EQ(rig.fgAt(1, 1), 7);
        const std::string note = rig.at(4, 5, 6);
        // Compares both ways: the note must be there when the list stays and gone when the screen
        // was cleared.
        EXPECT_EQ(note == "NOTE: ", c.listStays) << rig.screen();
        if (c.listStays) {
            EXPECT_EQ(rig.at(22, 25, 32), "Add Or Remove (Or Quit)  [A/r/q]");
            // The prompt starts in column 25 and its bracket is 25 characters further on, so
            // column 50 is the "[".
            EXPECT_EQ(rig.fgAt(22, 50), 15);
        }
        EXPECT_EQ(rig.listBytes(), dosLines({"[MARY]", "Nodelist", "[END]"}));
    }
}

TEST(MainLine, SignOffMarkStandsOnRow23) {
    BookRig rig;
    rig.openConfig();
    rig.keysAfter(0, "n");
    EXPECT_EQ(rig.runWholeBook(), ending::ReturnToBbs);
    // The literal is split because a hex escape takes every hex digit that follows: "\xC5B" would
    // be read as one number.
    EXPECT_EQ(rig.at(23, 74, 6),
              "WISH\xC5"
              "B");
    const int colors[] = {15, 4, 4, 4, 15, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rig.fgAt(23, 74 + i), colors[i]) << i;
    EXPECT_EQ(rig.row(23).substr(0, 73), std::string(73, ' '));
    EXPECT_GE(rig.fp.clock.monotonicMs(), 1000);  // the closing pause
}

TEST(MainLine, KeyWaitsBlockInsteadOfLooking) {
    BookRig rig;
    rig.openConfig();
    // The wait of 90 seconds stays below the rig's idle limit of 240, so the key and not the limit
    // ends it.
    rig.keysAfter(90'000, "n");
    EXPECT_EQ(rig.runWholeBook(), ending::ReturnToBbs);
    EXPECT_GE(rig.fp.clock.monotonicMs(), 90'000);
    // A handful of waits, not one per look.
    EXPECT_LT(rig.fp.clock.waitCalls(), 200);
}

TEST(MainLine, HangUpAtTheFirstQuestionEndsTheCall) {
    BookRig rig;
    rig.openConfig();
    rig.writeList({"[MARY]", "Nodelist", "[END]"});
    rig.link.dropCarrierAt(30'000);
    auto reason = rig.runWholeBook();
    ASSERT_TRUE(reason.has_value());
    // Which reason a lost carrier gives is left open here; it just must not pass for a normal
    // return.
    EXPECT_NE(*reason, ending::ReturnToBbs);
    // Ending within 60 seconds shows that the lost carrier broke the wait, not the idle limit of
    // 240 seconds.
    EXPECT_LT(rig.fp.clock.monotonicMs(), 60'000);
    EXPECT_EQ(rig.listBytes(), dosLines({"[MARY]", "Nodelist", "[END]"}));
}

TEST(AddRequest, LimitCountsFractionsAsRead) {
    BookRig rig;
    auto lines = standardAppLines();
    lines[15] = "2.5";
    rig.openConfig(lines);
    rig.writeList({"[JOHN SMITH]", "a", "[JOHN SMITH]", "b", "[JOHN SMITH]", "c", "[END]"});
    // The y answers the first question and the a picks Add; three requests on file are already
    // more than 2.5.
    rig.keysAfter(0, "ya");
    EXPECT_EQ(rig.runWholeBook(), ending::LimitReached);
    // The screen is cleared at the end; the bytes show the row as drawn.
    const std::string& sent = rig.link.sent();
    EXPECT_NE(sent.find("- No More Than     Requests Per Person"), std::string::npos);
    // The sentence is sent with a gap, and this sequence moves the cursor to row 6, column 36,
    // where the number is filled in.
    EXPECT_NE(sent.find("\x1b[6;36f"), std::string::npos);
    EXPECT_NE(sent.find("2.5"), std::string::npos);
    EXPECT_GE(rig.fp.clock.monotonicMs(), 3000);
}

TEST(AddRequest, DecliningTheCreditWarningLeavesTheFile) {
    BookRig rig;
    rig.openConfig();
    rig.writeList({"[END]"});
    // The y opens the menu, Enter takes its default Add, x is ignored at the credit question and N
    // declines it.
    rig.keysAfter(0, "y\rxN");
    EXPECT_EQ(rig.runWholeBook(), ending::ReturnToBbs);
    EXPECT_EQ(rig.row(12).substr(31, 15), "Request Aborted");
    EXPECT_EQ(rig.listBytes(), "[END]\r\n");
    EXPECT_NE(rig.link.sent().find("[Yes/no]"), std::string::npos);
}

TEST(RemoveRequests, MoreThanTenEntriesShowTenAndNineKeysChoose) {
    BookRig rig;
    auto lines = standardAppLines();
    lines[15] = "20";
    rig.openConfig(lines);
    std::vector<std::string> file;
    for (int i = 1; i <= 12; ++i) {
        file.push_back("[JOHN SMITH]");
        file.push_back("req " + std::to_string(i));
    }
    file.push_back(kEndMarker);
    rig.writeList(file);
    // One key makes the choice, so 9 is the highest number that can be picked although ten are
    // shown. The 0 before it does nothing.
    rig.keysAfter(0, "yr09");
    EXPECT_EQ(rig.runWholeBook(), ending::ReturnToBbs);
    // The screen before the sign-off: ten requests on rows 10 to 19.
    EXPECT_EQ(rig.at(10, 15, 10), " 1: req 1 ");
    EXPECT_EQ(rig.at(19, 15, 11), " 10: req 10");
    // Row 20 would hold request 11; it must stay blank.
    EXPECT_EQ(rig.row(20), std::string(80, ' '));
    EXPECT_NE(rig.row(21).find("Which Request Do You Want To Remove [1-10,All,None]"),
              std::string::npos)
        << rig.screen();
    std::vector<std::string> expected = file;
    // Each entry takes two lines, so request 9 starts at index (9 - 1) * 2 = 16.
    expected.erase(expected.begin() + 16, expected.begin() + 18);  // "req 9" and its owner
    EXPECT_EQ(rig.listBytes(), dosLines(expected));

    BookRig all;
    all.openConfig(lines);
    all.writeList(file);
    all.keysAfter(0, "yra");
    EXPECT_EQ(all.runWholeBook(), ending::ReturnToBbs);
    // All takes every request of the caller, including 11 and 12, which the screen did not show.
    EXPECT_EQ(all.listBytes(), "[END]\r\n");
}

TEST(RemoveRequests, KeysOutsideTheChoiceDoNothing) {
    BookRig rig;
    rig.openConfig();
    rig.writeList(
        {"[JOHN SMITH]", "a", "[MARY]", "b", "[JOHN SMITH]", "b", "[JOHN SMITH]", "c", "[END]"});
    // The caller has three requests, so 4, Enter, 0 and x are ignored. The 2 means the caller's
    // own second request, not the second in the file.
    rig.keysAfter(0, "yr4\r0x2");
    EXPECT_EQ(rig.runWholeBook(), ending::ReturnToBbs);
    // MARY's request has the same text "b" and stays, because the owner has to match as well.
    EXPECT_EQ(rig.listBytes(),
              dosLines({"[JOHN SMITH]", "a", "[MARY]", "b", "[JOHN SMITH]", "c", "[END]"}));
    EXPECT_EQ(rig.at(7, 30, 19), "Searching Wishboard");
    EXPECT_EQ(rig.at(12, 15, 6), " 3: c ");
    // The text starts in column 15 with a blank, so column 16 is the bright number and column 19
    // the request in the normal colour.
    EXPECT_EQ(rig.fgAt(12, 16), 15);
    EXPECT_EQ(rig.fgAt(12, 19), 7);
}

}  // namespace
}  // namespace wb::book::test

namespace wb::book {
namespace {

// The sysop's keyboard wakes the wait before it can hand out the key, as
// with a lone Esc that is told apart from a key sequence only after a
// moment.
class SlowKeyboard : public LocalKeyboard {
public:
    // Keeps a reference, so the clock must outlive the keyboard; the test reads the same clock
    // through the platform.
    explicit SlowKeyboard(Clock& clock) : clock_(clock) {}
    BiosKey readKey() override {
        // For the 50 ms after hasBufferedInput first says yes this still returns no key, and later
        // it gives out Esc exactly once.
        if (taken_ || clock_.monotonicMs() < 1050) return {};
        taken_ = true;
        return "\x1b";
    }
    void flush() override {}
    bool hasBufferedInput() override { return !taken_ && clock_.monotonicMs() >= 1000; }
    int pollDescriptor() const override { return -1; }
    std::optional<int64_t> nextScriptedInputAt() const override {
        if (taken_) return std::nullopt;
        // Stays at 1000 until the key is taken, even when that time has passed, so between 1000
        // and 1050 the input looks due while no key can be read.
        return 1000;
    }

private:
    Clock& clock_;
    bool taken_ = false;
};

TEST(Pauses, AKeyThatComesAMomentAfterTheWakeStillEndsThePause) {
    wb::test::FakePlatform fp;
    SlowKeyboard keyboard(fp.clock);
    // The members are filled by position; the slow keyboard stands where the fake platform's own
    // would go.
    Platform platform{fp.clock, *fp.files, fp.env,   fp.console, keyboard,
                      fp.speaker, fp.shell, 7,       "",         {},   {}};
    wb::test::FakeLink link(fp.clock);
    RequestBook book(platform, link);
    EXPECT_FALSE(pauseSeconds(book, 5));
    EXPECT_GE(fp.clock.monotonicMs(), 1050);
    // Far below the 5 seconds asked for, so it was the key that ended the pause.
    EXPECT_LE(fp.clock.monotonicMs(), 1200);
    // The pause must not spin through the 50 ms in which input is announced but no key comes.
    EXPECT_LE(fp.clock.waitCalls(), 10);
}

}  // namespace
}  // namespace wb::book

// The end of the call: goodbye lines, the drop file written back once, the
// link closed; and the end after a lost carrier.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "door/door.h"
#include "support/door_rig.h"

namespace wb {
namespace {

using test::FakeLink;
using test::endOf;
using test::screenText;

// A link whose carrier drops at the start of a chosen send.
class DroppingLink : public FakeLink {
public:
    using FakeLink::FakeLink;
    int dropAtSend = 0;  // 1 = the first send; 0 = never
    void serialSendString(std::string_view text) override {
        // The count goes up before the compare, so the first send is number 1 and a dropAtSend of
        // 0 never matches. The carrier drops before the text is handed on, so the chosen send
        // already meets a dead line.
        if (++sends_ == dropAtSend) dropCarrier();
        FakeLink::serialSendString(text);
    }

private:
    // Counts from construction, not from when dropAtSend is set, so a send added to the set-up
    // would shift the numbers the tests choose.
    int sends_ = 0;
};

struct Rig : test::DoorRigOn<DroppingLink> {
    // Raised by the fault hook below at the rename onto DOOR.SYS, so it tells a single write-back
    // from a repeated one, which the file's text alone could not.
    int dropFileRenames = 0;

    // A remote caller after start-up, with a DOOR.SYS to write back.
    Rig() {
        link.serialOpen({.port = 1});
        CallerRecord& c = door.caller;
        test::remoteCallerOnCom1(c, "2400");
        // These two lines must come back at the head of a rewritten DOOR.SYS; the tests look for
        // them to tell a write-back from the untouched file.
        door.kept.lines = {"COM1:", "2400"};  // the DOOR.SYS as read
        c.ansiEnabled = false;
        c.graphicsPreferred = true;
        c.minutesLeft = 37;
        c.dropFileKind = DropFileKind::DoorSys;
        c.dropFilePath = "DOOR.SYS";
        fp.writeFile("DOOR.SYS", "as the BBS wrote it\r\n");
        door.state.bbsProgramName = "MyBBS ";
        door.screenState.programTitle = "Wishboard";
        door.screenState.cursorRow = 5;
        // The hook serves as a counter here: returning 0 injects no fault and lets the operation
        // go on. It holds this Rig's address, so a Rig must stay where it was built.
        fp.files->setFaultHook([this](FileOp op, const std::string& path) {
            if (op == FileOp::Rename && path.ends_with("DOOR.SYS")) ++dropFileRenames;
            return 0;
        });
    }
};

TEST(EndCall, PlainGoodbyeIsIndentedHalfToEven) {
    struct Case {
        size_t titleLength;
        // Title length 11 gives L = 31 and 49 / 2 = 24.5, which goes down to 24; length 13 gives
        // 47 / 2 = 23.5, which goes up to 24. Length 60 makes L = 80, cut to 78, hence 1 blank. An
        // empty title leaves L = 20 and 30 blanks.
        int blanks;
    };
    // L = 20 + title length, cut to 78; blanks = (80 - L) / 2, a half to even.
    const Case cases[] = {{11, 24}, {12, 24}, {13, 24}, {14, 23},
                          {15, 22}, {58, 1},  {60, 1},  {0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleLength);
        // A new rig for each case, because the sent text is compared whole and must hold one
        // goodbye only.
        Rig rig;
        const std::string title(c.titleLength, 'W');
        rig.door.screenState.programTitle = title;
        const auto ended = endOf([&] { return endCall(rig.door, Goodbye::Shown); });
        ASSERT_TRUE(ended);
        // The reason tells the ordinary end from a fatal error; the exit code cannot, as it is 0
        // for both.
        EXPECT_EQ(ended->reason, "endCall");
        EXPECT_EQ(ended->exitCode, 0);
        // "PLEASE WAIT WHILE MyBBS RELOADS." is 32 long: 24 blanks.
        EXPECT_EQ(rig.link.sent(), "\r\n" + std::string(c.blanks, ' ') + "Thank you for using " +
                                       title + "\r\n\r\n" + std::string(24, ' ') +
                                       "Please wait while MyBBS reloads. \r\n");
    }
}

TEST(EndCall, AnsiGoodbyeIsCentredInItsColours) {
    Rig rig;
    rig.door.caller.ansiEnabled = true;
    ASSERT_TRUE(endOf([&] { return endCall(rig.door, Goodbye::Shown); }));
    const std::string& sent = rig.link.sent();
    // 29 plain characters from row 6: column 25; 32 from row 8: column 24.
    const auto thanks = sent.find("\x1b[6;25f");
    // The goodbye starts from cursor row 5, so its lines land on rows 6 and 8. Here a half is cut,
    // unlike in the plain goodbye: (80 - 29) / 2 = 25.5 gives column 25, where half to even would
    // give 26.
    const auto wait = sent.find("\x1b[8;24f");
    ASSERT_NE(thanks, std::string::npos);
    ASSERT_NE(wait, std::string::npos);
    EXPECT_LT(thanks, wait);
    EXPECT_NE(sent.find("\x1b[1;31;40mWishboard"), std::string::npos);  // "^" light red
    EXPECT_NE(sent.find("\x1b[1;35;40mMyBBS"), std::string::npos);      // "|" light magenta
    // The colour marks are to be turned into escape sequences, so neither may reach the caller as
    // a character.
    EXPECT_EQ(sent.find('^'), std::string::npos);
    EXPECT_EQ(sent.find('|'), std::string::npos);
}

TEST(EndCall, TheGoodbyeOnlyWhenAsked) {
    struct Case {
        Goodbye mode;
        bool goodbye;
    };
    const Case cases[] = {{Goodbye::Shown, true}, {Goodbye::Skipped, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goodbye);
        Rig rig;
        ASSERT_TRUE(endOf([&] { return endCall(rig.door, c.mode); }));
        EXPECT_EQ(rig.link.sent().find("Thank you for using") != std::string::npos, c.goodbye);
        // Skipping the goodbye leaves out the text alone; the write-back and the closing of the
        // link still happen once.
        EXPECT_EQ(rig.dropFileRenames, 1);
        EXPECT_EQ(rig.link.closeCount(), 1);
    }
}

TEST(EndCall, WritesTheFamilyReadAtStart) {
    struct Case {
        // A plain number rather than the enum, so that the table can hold values outside every
        // family, such as 11 and -1.
        int kind;
        bool rewritten;
        bool errorBanner;
    };
    const Case cases[] = {
        {3, true, false},   // DOOR.SYS
        {9, false, false},  // GTUSER.BBS is never written back
        {5, false, false},  // no family, nothing to write
        {0, false, true},   // nothing read yet
        {11, false, true},  // outside every family
        {-1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Rig rig;
        rig.door.caller.dropFileKind = static_cast<DropFileKind>(c.kind);
        const auto ended = endOf([&] { return endCall(rig.door, Goodbye::Skipped); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->reason, "endCall");
        // An unknown kind is reported on the local screen but is not fatal: the call still ends
        // normally and no error file appears.
        EXPECT_EQ(ended->exitCode, 0);
        const std::string file = rig.fp.readFile("DOOR.SYS");
        if (c.rewritten) {
            EXPECT_TRUE(file.starts_with("COM1:\r\n2400\r\n")) << file.substr(0, 40);
        } else {
            EXPECT_EQ(file, "as the BBS wrote it\r\n");
        }
        const std::string row20 = test::consoleRow(rig.fp.console, 20);
        // Offset 19 is column 20, and 27 is the banner's length. Comparing the result with the
        // flag also checks that the banner is absent in the other cases.
        EXPECT_EQ(row20.substr(19, 27) == "Error writing System File!!", c.errorBanner);
        EXPECT_EQ(rig.fp.console.cellAt(8, 22).ch == '#', c.errorBanner);  // the "E"'s top bar
        EXPECT_EQ(rig.link.closeCount(), 1);
        EXPECT_FALSE(rig.fp.fileExists("PORVAN.ERR"));
    }
}

TEST(EndCall, CommandLineLocalReturnsToDosAndWritesNothing) {
    Rig rig;
    rig.fp.platform().commandLine = "DOOR.CFG LOCAL";
    rig.door.caller.localMode = true;
    const auto ended = endOf([&] { return endCall(rig.door, Goodbye::Shown); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, "endCall");
    const std::string screen = screenText(rig.fp.console);
    EXPECT_NE(screen.find("Returning you to DOS"), std::string::npos);
    EXPECT_EQ(screen.find("Thank you"), std::string::npos);
    EXPECT_EQ(rig.fp.readFile("DOOR.SYS"), "as the BBS wrote it\r\n");
    // The record still names DOOR.SYS as its kind, so it is the local call that holds back the
    // write, not a missing family. The link opened by the rig is left alone too.
    EXPECT_EQ(rig.dropFileRenames, 0);
    EXPECT_EQ(rig.link.sent(), "");
    EXPECT_EQ(rig.link.closeCount(), 0);
}

TEST(EndCall, ClosesTheConfigurationFile) {
    Rig rig;
    rig.fp.writeFile("DOOR.CFG", "a\r\nb\r\n");
    rig.door.state.configHandle = rig.fp.files->openText("DOOR.CFG");
    ASSERT_TRUE(endOf([&] { return endCall(rig.door, Goodbye::Skipped); }));
    EXPECT_EQ(rig.door.state.configHandle, nullptr);
}

// The goodbye is the call's end already: a drop while it is sent changes
// nothing on the way out, and the sysop's screen shows the goodbye whole.
TEST(EndCall, CarrierDropDuringGoodbyeWritesTheDropFileOnce) {
    struct Case {
        const char* name;
        // The value 4 depends on how the plain goodbye is split into sends: the thank-you text
        // goes out within the first three. Splitting it differently means choosing a new number.
        int dropAtSend;
        bool firstLineSent;
    };
    const Case cases[] = {
        {"before the goodbye", 1, false},
        {"after the first line", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Without this the case would prove little: the drop has to happen while carrier loss is
        // being handled, and still not start a second ending.
        enableCarrierHandling(rig.door);
        rig.link.dropAtSend = c.dropAtSend;
        const auto ended = endOf([&] { return endCall(rig.door, Goodbye::Shown); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->reason, "endCall");
        EXPECT_EQ(rig.link.sent().find("Thank you") != std::string::npos, c.firstLineSent);
        EXPECT_EQ(rig.link.sent().find("Please wait"), std::string::npos);
        // A carrier-loss ending run on top of this one would show here as a second rename.
        EXPECT_EQ(rig.dropFileRenames, 1);
        EXPECT_TRUE(rig.fp.readFile("DOOR.SYS").starts_with("COM1:\r\n"));
        std::string screen;
        for (int row = 1; row <= 23; ++row) screen += test::consoleRow(rig.fp.console, row);
        EXPECT_NE(screen.find("Please wait while"), std::string::npos);
        EXPECT_EQ(screen.find("Carrier lost"), std::string::npos);
    }
}

TEST(EndCall, DropFileWriteFailureIsAFatalError) {
    Rig rig;
    rig.fp.files->setFaultHook([](FileOp op, const std::string& path) {
        // Only the final rename fails, as on a full disk; other file operations succeed, so the
        // error file can still be written.
        return op == FileOp::Rename && path.ends_with("DOOR.SYS") ? ENOSPC : 0;
    });
    const auto ended = endOf([&] { return endCall(rig.door, Goodbye::Skipped); });
    ASSERT_TRUE(ended);
    EXPECT_NE(ended->reason, "endCall");
    EXPECT_EQ(ended->exitCode, 0);
    ASSERT_TRUE(rig.fp.fileExists("PORVAN.ERR"));
    EXPECT_NE(rig.fp.readFile("PORVAN.ERR").find("ERROR #  61 "), std::string::npos);
    // The new text reaches DOOR.SYS only through the rename, so a failed one leaves the BBS's own
    // file whole.
    EXPECT_EQ(rig.fp.readFile("DOOR.SYS"), "as the BBS wrote it\r\n");
}

TEST(CarrierLost, LocalNoteOnlyWithTheLocalDisplayOn) {
    for (bool display : {true, false}) {
        SCOPED_TRACE(display);
        Rig rig;
        rig.door.caller.localDisplay = display;
        enableCarrierHandling(rig.door);
        rig.link.dropCarrier();
        const auto ended = endOf([&] { return onCarrierLost(rig.door); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->reason, "endCall");
        const std::string screen = screenText(rig.fp.console, 1, 23);
        EXPECT_EQ(screen.find("Carrier lost ...") != std::string::npos, display);
        if (display) {
            // The low four bits of a text attribute are the foreground colour: 12 is light red, 11
            // light cyan.
            EXPECT_EQ(rig.fp.console.cellAt(10, 20).attr & 0x0F, 12);
            EXPECT_EQ(rig.fp.console.cellAt(10, 37).attr & 0x0F, 11);  // " Loading "
        }
        EXPECT_EQ(rig.link.sent().find("Thank you"), std::string::npos);
        // Losing the caller drops the goodbye only; the BBS still gets its file back and the link
        // is closed, with the local display on or off.
        EXPECT_EQ(rig.dropFileRenames, 1);
        EXPECT_EQ(rig.link.closeCount(), 1);
    }
}

}  // namespace
}  // namespace wb

namespace wb {
namespace {

TEST(EndCall, WritesTheTimeLeftAsOfTheEndOfTheCall) {
    Rig rig;
    CallerRecord& c = rig.door.caller;
    rig.fp.clock.setTime(12, 0, 0);
    rig.door.screenState.doorStartMinute = 12 * 60;
    // At 12:10 the door has run 10 minutes since minute 720, so 60 - 10 = 50 are left. Minutes
    // used count from the 11:50 logon instead, which gives 20.
    c.minutesLeftAtStart = 60;
    c.logonTime = "11:50";
    c.logonMinute = 11 * 60 + 50;
    c.minutesLeft = 60;  // as last drawn, at start-up
    // Ten minutes at a single-key question: nothing redrew the status rows.
    rig.fp.clock.advanceMs(10 * 60 * 1000);
    // The record still says 60 at this point, so the 50 expected below can come only from working
    // out the time again during the ending.
    ASSERT_TRUE(endOf([&] { return endCall(rig.door, Goodbye::Skipped); }));
    std::vector<std::string> lines;
    std::string text = rig.fp.readFile("DOOR.SYS");
    // Splits the file at its line ends, relying on the last line having one too, so that the step
    // of 2 past it stops the loop at the text's size.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_GE(lines.size(), 19u);
    // Index 18 is the nineteenth line of DOOR.SYS, hence the check for at least 19 lines before
    // it.
    EXPECT_EQ(lines[18], "50");  // minutes left
    EXPECT_EQ(c.minutesUsed, 20);
}

}  // namespace
}  // namespace wb

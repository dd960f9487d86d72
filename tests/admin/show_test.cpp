// show: the list as a caller sees it, drawn in the sysop's terminal with
// the door's colours and paging.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// PC colour number to the emulator's palette index (ANSI order).
int ansiOf(int pcColor) {
    // The two orders swap the bits for red and blue and keep green and bright: PC 3, binary 011,
    // becomes 6, binary 110, while 13 stays 13. The argument must lie within 0 to 15, as the table
    // is not guarded.
    constexpr int map[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    return map[pcColor];
}

TEST(AdminShow, TheListInTheDoorsColoursPageByPage) {
    NodeDir node;
    Lines app = bookLines();
    app[4] = "13";   // colour 5: the title box
    app[10] = "3";   // colour 11: the requests
    app[12] = "5";   // colour 13: the owners
    node.write("door.cfg", dosLines(coreLines("DOOR.SYS", "Show BBS")) + dosLines(app));
    Lines list = {"[SYSOP]", "Caf\x82 notice"};
    for (int i = 1; i <= 20; ++i) list.insert(list.end(), {"[MARY]", "request " + std::to_string(i)});
    list.push_back("[END]");
    node.write("WishBrd.Lst", dosLines(list));

    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    options.sysopPty = true;
    auto run = DoorRun::command(node, {WISHBOARD_ADMIN_BIN, "-d", node.path(), "show"}, options);
    ASSERT_TRUE(run->waitForSysop("[PAUSE]")) << run->diagnostics();
    Screen& s = run->sysop();
    EXPECT_TRUE(s.contains("DOUBLE CREDIT")) << s.dump();
    EXPECT_TRUE(s.contains("Caf\u00e9 notice")) << s.dump();
    EXPECT_TRUE(s.contains("Show BBS")) << s.dump();
    EXPECT_EQ(s.cell(1, 1).ch, U'\u250C');
    EXPECT_EQ(s.cell(1, 1).fg, ansiOf(13)) << "the title box in colour 5";
    EXPECT_NE(s.rowText(11).find("request 1"), std::string::npos) << s.dump();
    EXPECT_EQ(s.cell(11, 5).fg, ansiOf(3)) << "a request in colour 11";
    EXPECT_EQ(s.cell(11, 58).fg, ansiOf(5)) << "an owner in colour 13";
    EXPECT_FALSE(s.contains("request 11")) << "the first page ends at row 20";

    // The pause throws away what was typed before it waits, so a key sent
    // the moment "[PAUSE]" shows may be lost on a slow machine: press again
    // until the next page comes.
    for (int tries = 0; tries < 20 && !run->sysop().contains("request 20"); ++tries) {
        run->sendSysop(" ");
        run->waitForSysop("request 20", 1000);
    }
    ASSERT_TRUE(run->sysop().contains("request 20")) << run->diagnostics();
    EXPECT_TRUE(run->sysop().contains("request 11"));
    EXPECT_FALSE(run->exited()) << "the last page waits for a key";
    int status = -1;
    for (int tries = 0; tries < 20 && status == -1; ++tries) {
        run->sendSysop(" ");
        status = run->waitExit(1000);
    }
    EXPECT_EQ(status, 0) << run->diagnostics();
}

TEST(AdminShow, RefusedWithoutATerminal) {
    NodeDir node;
    // A valid list, so the refusal can only come from the terminal that the options leave out.
    node.write("WishBrd.Lst", dosLines({"[A]", "one", "[END]"}));
    DoorOptions options;
    options.caller = DoorOptions::Caller::None;
    auto run = DoorRun::command(node, {WISHBOARD_ADMIN_BIN, "-d", node.path(), "show"}, options);
    EXPECT_EQ(run->waitExit(), 1) << run->diagnostics();
    EXPECT_NE(run->output().find("show draws the list in a terminal"), std::string::npos)
        << run->diagnostics();
}

}  // namespace
}  // namespace wb::e2e

// The DOOR.SYS the door writes back at the end of a call it ends itself (a
// hang-up here), end to end: what the BBS wrote after an empty line 33
// comes back, the fields the door changes change, and a short file grows
// only to the 32 lines it has always had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// A remote caller's DOOR.SYS with what a BBS writes after line 34: the
// sysop's name, the alias, the time credits and the rest.
Lines fullDoorSys() {
    Lines l = remoteDoorSysLines();
    l[25] = "17";  // the numbers up to line 31 as well, as any BBS writes them
    l[27] = "11";
    l[28] = "22";
    l[29] = "330";
    l[30] = "2048";
    l[32] = "/bbs";
    l[33] = "/bbs/files";
    l[34] = "Sam Sysop";
    l[35] = "Johnny";
    l[36] = "01:00";
    l[37] = "Y";
    l[38] = "Y";
    l[39] = "Y";
    l[40] = "7";
    l[41] = "15";
    l[42] = "12/19/26";
    l[44] = "09:30";
    l[45] = "99";
    l[46] = "2";
    l[47] = "300";
    l[48] = "400";
    l[49] = "Likes nodelists";
    l[50] = "5";
    l[51] = "17";
    return l;
}

Lines linesOf(const std::string& bytes) {
    Lines lines;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(DoorSysBack, EveryLineTheBbsWroteComesBack) {
    const struct {
        const char* name;
        size_t lines;        // lines of the file the BBS wrote
        bool emptyMainDir;   // line 33 empty
        size_t linesBack;    // lines of the file written back
    } cases[] = {
        {"52 lines, line 33 empty", 52, true, 52},
        {"40 lines, line 33 empty", 40, true, 40},
        {"52 lines, both directories", 52, false, 52},
        {"32 lines", 32, false, 32},
        {"31 lines", 31, false, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines written = fullDoorSys();
        written.resize(c.lines);
        if (c.emptyMainDir) written[32] = "";
        NodeDir node;
        node.write("door.cfg", bookConfig());
        node.write("DOOR.SYS", dosLines(written));
        DoorOptions options;
        options.args = {"door.cfg"};
        options.env = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                       {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
        DoorRun run(node, options);
        ASSERT_TRUE(run.waitFor("[N/y]")) << run.diagnostics();
        run.hangUp();
        EXPECT_EQ(run.waitExit(), 0);

        Lines expected = written;
        expected.resize(c.linesBack);
        expected[16] = "12-20-26";  // the last call's date in the family's own form
        const Lines back = linesOf(node.read("DOOR.SYS"));
        ASSERT_EQ(back.size(), expected.size()) << node.read("DOOR.SYS");
        for (size_t i = 0; i < back.size(); ++i) {
            if (i == 18) continue;  // the minutes left now, by the call's time
            EXPECT_EQ(back[i], expected[i]) << "line " << i + 1;
        }
        EXPECT_FALSE(node.exists("PORVAN.ERR"));
    }
}

}  // namespace
}  // namespace wb::e2e

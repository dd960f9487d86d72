// What the tool says: in its own name, in the system's words, naming what
// went wrong; and a reader that goes away (a pipe to head) ends it quietly,
// with the status the shell's own tools end with.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

ToolRun admin(const NodeDir& node, std::vector<std::string> args, const ToolOptions& options = {}) {
    args.insert(args.begin(), {"-d", node.path()});
    return runAdmin(args, options);
}

struct MessageCase {
    std::string title;
    Lines list;
    std::vector<std::string> args;
    int status;
    std::string out;  // found in standard output
    std::string err;  // found in standard error
    std::string notSaid = {};  // in neither
    std::string input = {};    // standard input; only for a command that reads it
};

TEST(AdminMessages, SayWhatHappened) {
    const Lines one = {"[BOB]", "Doom", "[END]"};
    const Lines notice = {"[SYSOP]", "first", "second", "[BOB]", "Doom", "[END]"};
    const std::vector<MessageCase> cases = {
        {"one request", one, {"list"}, 0, "\n1 request; version 1-", "", "1 requests"},
        {"a clearing counts what it took away", notice, {"notice", "clear"}, 0,
         "notice cleared: 2 lines\n", "", "0 line"},
        {"a setting counts what it put there", one, {"notice", "set", "-"}, 0, "notice set: 1 line\n", "",
         "", "new line\n"},
        {"an unknown command is named, with the commands there are", one, {"lsit"}, 2, "",
         "wishboard-admin: \"lsit\" is not a command; the commands are list, show, add, remove, "
         "rename, fill, filled, notice, edit, check, export, caller",
         "A subcommand is required"},
        {"no command at all", one, {}, 2, "", "wishboard-admin: no command given; the commands are list"},
        {"a parse error in the tool's name", one, {"list", "--bogus"}, 2, "",
         "wishboard-admin: The following argument was not expected: --bogus"},
        {"the system's words for a file that is not there", one,
         {"notice", "set", "absent.txt"}, 1, "",
         "absent.txt: No such file or directory (error 53)", "File not found"},
        {"help names the program, not the path it was built at", one, {"--help"}, 0,
         "Usage: wishboard-admin [OPTIONS]", "", WISHBOARD_ADMIN_BIN},
        {"export's help says what it writes by default", one, {"export", "--help"}, 0,
         "json, html or text (default: text)", ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.title);
        NodeDir node;
        node.write("WishBrd.Lst", dosLines(c.list));
        const ToolRun run = admin(node, c.args, {.cwd = {}, .env = {}, .input = c.input});
        EXPECT_EQ(run.status, c.status) << run.both();
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.both();
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.both();
        if (!c.notSaid.empty()) {
            EXPECT_EQ(run.out.find(c.notSaid), std::string::npos) << run.both();
            EXPECT_EQ(run.err.find(c.notSaid), std::string::npos) << run.both();
        }
    }
}

// Runs a bash script with pipefail; its standard output and the standard
// error of everything in it.
struct ShellRun {
    int status = -1;
    std::string out;
    std::string err;
};
ShellRun shell(const NodeDir& dir, const std::string& script) {
    const std::string out = dir.pathOf("shell.out"), err = dir.pathOf("shell.err");
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string full = "set -o pipefail; exec >" + out + " 2>" + err + " </dev/null; " + script;
        execl("/bin/bash", "bash", "-c", full.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("shell.out"), dir.read("shell.err")};
}

TEST(AdminPipe, AReaderThatGoesAwayEndsTheToolQuietly) {
    NodeDir node;
    Lines big;
    for (int i = 0; i < 30000; ++i) big.insert(big.end(), {"[OWNER " + std::to_string(i) + "]", "request"});
    big.push_back("[END]");
    node.write("WishBrd.Lst", dosLines(big));
    // What coreutils end with on a closed pipe, and their silence.
    const ShellRun coreutils = shell(node, "seq 1 3000000 | head -1");
    ASSERT_EQ(coreutils.out, "1\n");
    ASSERT_EQ(coreutils.err, "");
    ASSERT_NE(coreutils.status, 0);
    const std::string tool = std::string(WISHBOARD_ADMIN_BIN) + " -d " + node.path();
    for (const std::string& command :
         {std::string("list"), std::string("export --format json"), std::string("export --format html")}) {
        SCOPED_TRACE(command);
        const ShellRun run = shell(node, tool + " " + command + " | head -1");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, coreutils.status) << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    }
    // The whole output still goes to a reader that stays.
    const ShellRun whole = shell(node, tool + " list | wc -l");
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(std::atoi(whole.out.c_str()), 30002);
}

}  // namespace
}  // namespace wb::e2e

// The sysop's program confines itself as the door does: while a command
// runs it holds no new privilege and a seccomp filter is in force, unless
// WISHBOARD_CONFINE=off; the sysop's editor runs before it and keeps every
// right of the sysop's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

const Lines kList = {"[SYSOP]", "Old notice", "[MARY]", "Quake", "[END]"};

// The process waits in a read of its standard input.
bool readingStandardInput(pid_t pid) {
    return procFile(pid, "syscall").rfind(std::to_string(SYS_read) + " 0x0 ", 0) == 0;
}

// `notice set -` waiting for its lines on a pipe: what the kernel shows of
// it then, and the notice it sets once the lines come.
TEST(AdminConfinement, ACommandRunsWithNoNewPrivilegesAndAFilter) {
    struct Case {
        const char* confine;  // WISHBOARD_CONFINE
        const char* noNewPrivs;
        const char* seccomp;
    };
    const Case cases[] = {{"", "1", "2"}, {"off", "0", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confine);
        NodeDir node;
        node.write("WishBrd.Lst", dosLines(kList));
        AdminArgv argv({"-d", node.path(), "notice", "set", "-"});
        std::string confine = std::string("WISHBOARD_CONFINE=") + c.confine;
        char* envp[] = {confine.data(), nullptr};
        int lines[2];
        ASSERT_EQ(pipe2(lines, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(lines[0], 0);
            execve(argv.pointers[0], argv.pointers.data(), envp);
            _exit(127);
        }
        close(lines[0]);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!readingStandardInput(pid) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(readingStandardInput(pid));
        EXPECT_EQ(statusField(pid, "NoNewPrivs"), c.noNewPrivs);
        EXPECT_EQ(statusField(pid, "Seccomp"), c.seccomp);
        const std::string notice = "New notice\n";
        EXPECT_EQ(write(lines[1], notice.data(), notice.size()),
                  static_cast<ssize_t>(notice.size()));
        close(lines[1]);
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(node.read("WishBrd.Lst"),
                  dosLines({"[SYSOP]", "New notice", "[MARY]", "Quake", "[END]"}));
        EXPECT_FALSE(node.exists("PORVAN.ERR"));
    }
}

// The editor runs with the sysop's rights (it may gain privileges and
// write anywhere the sysop may); the edit is put in place all the same.
TEST(AdminConfinement, TheEditorKeepsTheSysopsRights) {
    NodeDir node;
    NodeDir outside;
    node.write("WishBrd.Lst", dosLines(kList));
    outside.write("editor", "#!/bin/sh\ngrep NoNewPrivs /proc/self/status > \"$OUT/status\"\n"
                            "printf '[BOB]\\r\\nedited\\r\\n[END]\\r\\n' > \"$1\"\n");
    ASSERT_EQ(chmod(outside.pathOf("editor").c_str(), 0755), 0);
    const ToolRun run = runAdmin({"-d", node.path(), "edit"},
                                 {.cwd = {},
                                  .env = {{"VISUAL", outside.pathOf("editor")},
                                          {"OUT", outside.path()}},
                                  .input = {}});
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(outside.read("status"), "NoNewPrivs:\t0\n");
    EXPECT_EQ(node.read("WishBrd.Lst"), dosLines({"[BOB]", "edited", "[END]"}));
}

}  // namespace
}  // namespace wb::e2e

// Every command of the tool reads the list entry by entry: its peak memory
// on a list of a hundred thousand entries is that on a list of a thousand,
// where a command that held the whole list (a 6 MB file, and every line of
// it as a string) would need tens of megabytes more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"

namespace wb::e2e {
namespace {

// A list as nodes leave it: a notice, then `count` entries of a few hundred
// callers with requests of some length.
std::string listOf(int count) {
    std::string list = "[SYSOP]\r\nDouble credit on every upload this week\r\n";
    for (int i = 0; i < count; ++i) {
        list += "[CALLER " + std::to_string(i % 300) + "]\r\nA request for file number " +
                std::to_string(i) + " of the long list\r\n";
    }
    // Notices of filled requests wait after the end marker.
    return list + "[END]\r\n[FILLED 12-20-2026]\r\n[CALLER 7]\r\nA filled one\r\nIn area 3\r\n";
}

struct Peak {
    int status = -1;
    long kilobytes = 0;  // the largest resident set the run had
};

// Runs the built tool with its output thrown away; its exit status and peak
// resident memory. The tool runs as the child of a small program that
// reports them: a child forked from this test would count this process's
// own pages, which a fork shares, as its peak.
Peak peakOf(const NodeDir& node, const std::vector<std::string>& args) {
    const std::string report = node.pathOf("rusage.txt");
    std::vector<std::string> text = {RUSAGE_BIN, report, WISHBOARD_ADMIN_BIN};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The sanitizer build keeps freed memory in quarantine: without that a
    // run's peak is what it holds at once, in either build.
    std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                        "ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Peak peak;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return peak;
    long long cpu = 0, wall = 0;
    if (std::sscanf(node.read("rusage.txt").c_str(), "%lld %ld %lld %d", &cpu, &peak.kilobytes,
                    &wall, &peak.status) != 4) {
        peak.status = -1;
    }
    return peak;
}

TEST(AdminMemory, EveryCommandInTheSameMemoryWhateverTheListsLength) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // VERSION: the list's version; NOTICE: a notice file
        int status;
    } cases[] = {
        {"list", {"list"}, 0},
        {"list of one owner", {"list", "--owner", "caller 7"}, 0},
        {"list --json", {"list", "--json"}, 0},
        {"export as text", {"export", "--format", "text"}, 0},
        {"export as JSON", {"export", "--format", "json"}, 0},
        {"export as HTML", {"export", "--format", "html"}, 0},
        {"check", {"check"}, 0},
        {"remove by number", {"remove", "--expect", "VERSION", "2", "5"}, 0},
        {"remove an owner's entries", {"remove", "--owner", "caller 9"}, 0},
        {"add", {"add", "--over-limit", "--owner", "caller 9", "One more request"}, 0},
        {"rename an owner's entries", {"rename", "--expect", "VERSION", "caller 8", "caller 800"}, 0},
        {"a dry run", {"remove", "--dry-run", "--owner", "caller 10"}, 0},
        {"notice set", {"notice", "set", "NOTICE"}, 0},
        {"fill by number", {"fill", "--expect", "VERSION", "2", "5", "--note", "done"}, 0},
        {"filled", {"filled"}, 0},
        {"filled --json", {"filled", "--json"}, 0},
        {"filled --clear", {"filled", "--clear", "--owner", "caller 7"}, 0},
    };
    // Allowance for what differs from run to run (the allocator's arenas,
    // the kernel's accounting).
    constexpr long kSlackKilobytes = 2 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long peaks[2] = {0, 0};
        const int sizes[2] = {1000, 100000};
        for (int i = 0; i < 2; ++i) {
            NodeDir node;
            node.write("WishBrd.Lst", listOf(sizes[i]));
            node.write("notice.txt", "A new notice\nin two lines\n");
            std::vector<std::string> args = {"-d", node.path()};
            for (const std::string& arg : c.args) {
                args.push_back(arg == "VERSION"  ? versionOf(node)
                               : arg == "NOTICE" ? node.pathOf("notice.txt")
                                                 : arg);
            }
            const Peak peak = peakOf(node, args);
            ASSERT_EQ(peak.status, c.status) << "entries: " << sizes[i];
            ASSERT_GT(peak.kilobytes, 0);
            peaks[i] = peak.kilobytes;
        }
        EXPECT_LE(peaks[1], peaks[0] + kSlackKilobytes)
            << "peak " << peaks[0] << " KiB at 1000 entries, " << peaks[1] << " KiB at 100000";
    }
}

}  // namespace
}  // namespace wb::e2e

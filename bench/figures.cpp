// Whole-process figures of the door beside the limits of the same machine,
// measured in one run and printed as the rows of a Markdown table:
//   bench_figures WORKDIR [--quick]
//   bench_figures --visit [--sysop] WORKDIR PREFIX...   (see visitUnder)
//   bench_figures --search WORKDIR ENTRIES [PREFIX...]   (see searchUnder)
// WORKDIR holds the generated request files (1,000, 100,000 and 1,000,000
// entries) and the copies the limits are measured on; it must be on the
// file system the figures are about. --quick runs each figure fewer times.
//
// Every visit is a remote caller on a socket whose screen is a real terminal
// emulator (the end-to-end harness). Waits of the door's own (the terminal
// probe, the sign-off pause) run at 20 times real time; no figure but the
// idle one spans one of them, and that one runs in real time.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace wb::e2e;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kCaller = "JOHN SMITH";
const std::string kCallerOwnerLine = "[" + kCaller + "]";

std::string dosLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_figures: %s\n", what.c_str());
    std::exit(1);
}

// A request file of n entries after a two-line sysop section (or none, as
// the door creates the file); three of them (a tenth, half and nine tenths
// of the way down) are the caller's, so a search for them reads the whole
// file.
void writeRequestFile(const std::string& path, int n, bool sysopSection = true) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + path);
    const char* owners[] = {"[MARY SMITH]", "[BOB JONES]", "[ALICE WONG]", "[SAM SYSOP]"};
    if (sysopSection) out << "[SYSOP]\r\nDouble credit on uploads this week\r\n";
    std::string line;
    for (int i = 0; i < n; ++i) {
        const bool callers = i == n / 10 || i == n / 2 || i == n / 10 * 9;
        out << (callers ? kCallerOwnerLine.c_str() : owners[i % 4]) << "\r\n";
        char request[64];
        std::snprintf(request, sizeof request, "Request %07d: the nodelist of zone %d", i,
                      1 + i % 4);
        out << request << "\r\n";
    }
    out << "[END]\r\n";
    if (!out.good()) fail("cannot write " + path);
}

struct Node {
    NodeDir dir;
    // Configuration with the credit warning off and a limit of ten requests
    // per caller, and a remote caller's DOOR.SYS.
    explicit Node(const std::string& requestFile) {
        dir.write("door.cfg", dosLines({"DOOR.SYS", "Bench BBS", "Sam", "Sysop", "7", "15", "8",
                                        "4", "8", "7", "15", "7", "15", "4", "7", "4", "8", "15",
                                        "0", "10", "one", "two", "three"}));
        std::vector<std::string> drop(52);
        drop[0] = "COM1:";
        drop[1] = drop[4] = "38400";
        drop[2] = "8";
        drop[3] = "1";
        drop[5] = "Y";
        drop[6] = drop[7] = drop[8] = "N";
        drop[9] = kCaller;
        drop[14] = "100";
        drop[15] = "12";
        drop[16] = "12/20/26";
        drop[17] = "3600";
        drop[18] = "60";
        drop[19] = "GR";
        drop[20] = "24";
        drop[43] = "12:00";
        dir.write("DOOR.SYS", dosLines(drop));
        if (!requestFile.empty()) {
            fs::copy_file(requestFile, dir.pathOf("WishBrd.Lst"),
                          fs::copy_options::overwrite_existing);
        }
    }
};

DoorOptions visitOptions(bool sysop, int clockRate = 20) {
    DoorOptions options;
    options.args = {"door.cfg"};
    options.sysopPty = sysop;
    options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
    options.env["WISHBOARD_TEST_CLOCK_RATE"] = std::to_string(clockRate);
    return options;
}

// Silences the harness's screen dumps while a wait is allowed to time out.
class QuietErrors {
public:
    QuietErrors() : old_(std::cerr.rdbuf(&null_)) {}
    ~QuietErrors() { std::cerr.rdbuf(old_); }

private:
    struct NullBuf : std::streambuf {
        int overflow(int c) override { return c; }
    } null_;
    std::streambuf* old_;
};

// Text received by the caller after offset.
bool receivedAfter(DoorRun& run, size_t offset, const std::string& text) {
    const std::string& got = run.caller().received();
    return got.size() > offset && got.find(text, offset) != std::string::npos;
}

void mustSee(DoorRun& run, const std::string& text, int timeoutMs = 30000) {
    if (!run.waitFor(text, timeoutMs)) fail("the caller never saw \"" + text + "\"");
}

// Waits for text in what the caller received after offset.
void mustReceive(DoorRun& run, size_t offset, const std::string& text, int timeoutMs = 30000) {
    if (!run.waitFor([&] { return receivedAfter(run, offset, text); }, timeoutMs)) {
        fail("the caller never received \"" + text + "\"");
    }
}

// Answers every page pause of the list until the first question comes. The
// pause throws away keys typed before it waits, so a key that brings no
// output is sent again.
void pageThroughList(DoorRun& run) {
    size_t offset = 0;
    for (;;) {
        if (!run.waitFor(
                [&] {
                    return receivedAfter(run, offset, "[PAUSE]") ||
                           receivedAfter(run, offset, "[N/y]");
                },
                30000)) {
            fail("the list never paused nor asked");
        }
        const std::string& got = run.caller().received();
        const size_t question = got.find("[N/y]", offset);
        const size_t pause = got.find("[PAUSE]", offset);
        if (question != std::string::npos && (pause == std::string::npos || question < pause)) {
            return;
        }
        // The next page starts with a cleared screen.
        offset = pause + 7;
        for (;;) {
            run.send(" ");
            QuietErrors quiet;
            if (run.waitFor([&] { return receivedAfter(run, offset, "\x1b[2J"); }, 20)) break;
        }
    }
}

struct Sample {
    double seconds = 0;
    long hwmKb = 0;
};

long vmHwmKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// "Y" at "Add This?" to "Request Added", with the peak memory at that moment.
Sample addVisit(const std::string& requestFile) {
    Node node(requestFile);
    DoorRun run(node.dir, visitOptions(false));
    pageThroughList(run);
    run.send("y");
    mustSee(run, "[A/r/q]");
    run.send("a");
    mustSee(run, "AutoMatically");
    run.send("Bench request\r");
    mustSee(run, "[Y/n]");
    const size_t offset = run.caller().received().size();
    const auto t0 = Clock::now();
    run.send("y");
    mustReceive(run, offset, "Request Added");
    Sample s{seconds(Clock::now() - t0), vmHwmKb(run.pid())};
    if (run.waitExit(60000) != 0) fail("the adding visit did not end well");
    return s;
}

struct RemoveSample {
    double search = 0;
    double remove = 0;
};

// "R" to the choice prompt (the search), then "2" to "Returning To BBS...".
RemoveSample removeVisit(const std::string& requestFile,
                         const std::vector<std::string>& prefix = {}) {
    Node node(requestFile);
    DoorOptions options = visitOptions(false);
    if (!prefix.empty()) {
        options.command = prefix;
        options.command.push_back(WISHBOARD_BIN);
        options.command.push_back("door.cfg");
    }
    auto started = options.command.empty()
                       ? std::make_unique<DoorRun>(node.dir, options)
                       : DoorRun::command(node.dir, options.command, options);
    DoorRun& run = *started;
    pageThroughList(run);
    run.send("y");
    mustSee(run, "[A/r/q]");
    size_t offset = run.caller().received().size();
    auto t0 = Clock::now();
    run.send("r");
    // The prompt's last word, after the colour codes of its key letters.
    if (!run.waitFor([&] { return run.caller().contains("None]"); }, 30000)) {
        fail("the search never offered a choice");
    }
    RemoveSample s;
    s.search = seconds(Clock::now() - t0);
    offset = run.caller().received().size();
    t0 = Clock::now();
    run.send("2");
    mustReceive(run, offset, "Returning To BBS...");
    s.remove = seconds(Clock::now() - t0);
    if (run.waitExit(60000) != 0) fail("the removing visit did not end well");
    return s;
}

// Start to the first page pause.
double firstPage(const std::string& requestFile) {
    Node node(requestFile);
    const auto t0 = Clock::now();
    DoorRun run(node.dir, visitOptions(false));
    mustSee(run, "[PAUSE]");
    const double s = seconds(Clock::now() - t0);
    run.hangUp();
    run.waitExit(60000);
    return s;
}

// Wall time of a shell command run in dir.
double timeCommand(const std::string& dir, const std::string& command) {
    const std::string line = "cd '" + dir + "' && " + command;
    const auto t0 = Clock::now();
    const int rc = std::system(line.c_str());
    const double s = seconds(Clock::now() - t0);
    if (rc != 0) fail("command failed: " + command);
    return s;
}

struct Usage {
    double cpuMs = 0;
    double maxRssKb = 0;
};

Usage readUsage(const std::string& path) {
    std::ifstream in(path);
    long long cpuUs = 0, wallUs = 0;
    long rss = 0;
    int status = -1;
    if (!(in >> cpuUs >> rss >> wallUs >> status)) fail("no figures in " + path);
    if (status != 0) fail("measured program ended with " + std::to_string(status));
    return Usage{cpuUs / 1000.0, static_cast<double>(rss)};
}

// A visit that lists 15 entries and answers N, the program started through
// the prefix command (a tracer, a profiler, bench_rusage).
void runListVisit(const Node& node, bool sysop, const std::vector<std::string>& prefix) {
    DoorOptions options = visitOptions(sysop);
    options.command = prefix;
    options.command.push_back(WISHBOARD_BIN);
    options.command.push_back("door.cfg");
    auto run = DoorRun::command(node.dir, options.command, options);
    mustSee(*run, "[N/y]", 120000);
    run->send("n");
    if (run->waitExit(120000) != 0) fail("the listing visit did not end well");
}

// The same visit under bench_rusage.
Usage listVisit(const std::string& requestFile, bool sysop) {
    Node node(requestFile);
    const std::string usagePath = node.dir.pathOf("usage.txt");
    runListVisit(node, sysop, {BENCH_RUSAGE_BIN, usagePath});
    return readUsage(usagePath);
}

void writeFifteen(const std::string& path) {
    // No sysop section: fifteen entries fill the first page exactly.
    std::vector<std::string> lines;
    for (int i = 0; i < 15; ++i) {
        lines.push_back(i == 7 ? kCallerOwnerLine : "[MARY SMITH]");
        lines.push_back("Request " + std::to_string(i) + ": the nodelist");
    }
    lines.push_back("[END]");
    std::ofstream(path, std::ios::binary) << dosLines(lines);
}

// bench_figures --visit [--sysop] WORKDIR PREFIX...: one visit of a list of
// 15, then N, run under PREFIX (for example strace -c -o FILE, or valgrind
// --tool=callgrind --callgrind-out-file=FILE), in a node under WORKDIR.
int visitUnder(int argc, char** argv) {
    int at = 2;
    const bool sysop = at < argc && std::string(argv[at]) == "--sysop";
    if (sysop) ++at;
    if (at + 1 >= argc) fail("usage: bench_figures --visit [--sysop] WORKDIR PREFIX...");
    const std::string work = fs::absolute(argv[at++]).string();
    fs::create_directories(work);
    const std::string fifteen = work + "/requests_15.lst";
    writeFifteen(fifteen);
    std::vector<std::string> prefix(argv + at, argv + argc);
    Node node(fifteen);
    runListVisit(node, sysop, prefix);
    return 0;
}

// bench_figures --search WORKDIR ENTRIES [PREFIX...]: a visit that removes one
// of the caller's entries from a file of ENTRIES entries, run under PREFIX;
// prints the seconds from "R" to the choice prompt and from "2" to the end.
int searchUnder(int argc, char** argv) {
    if (argc < 4) fail("usage: bench_figures --search WORKDIR ENTRIES [PREFIX...]");
    const std::string work = fs::absolute(argv[2]).string();
    const int entries = std::atoi(argv[3]);
    fs::create_directories(work);
    const std::string file = work + "/requests_" + std::to_string(entries) + ".lst";
    writeRequestFile(file, entries);
    const RemoveSample s = removeVisit(file, std::vector<std::string>(argv + 4, argv + argc));
    std::printf("search %.3f s, remove %.3f s\n", s.search, s.remove);
    return 0;
}

Usage trivialProgram(const std::string& dir) {
    const std::string usagePath = dir + "/trivial_usage.txt";
    const std::string command = std::string(BENCH_RUSAGE_BIN) + " " + usagePath + " " +
                                BENCH_TRIVIAL_BIN;
    if (std::system(command.c_str()) != 0) fail("the trivial program failed");
    return readUsage(usagePath);
}

// CPU (user + system, nanoseconds) the process has used so far.
long long cpuNs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return ns;
}

double idleCallerMs(const std::string& requestFile, int secondsIdle) {
    Node node(requestFile);
    DoorRun run(node.dir, visitOptions(false, 1));
    mustSee(run, "[N/y]");
    const long long before = cpuNs(run.pid());
    run.pumpFor(secondsIdle * 1000);
    const long long used = cpuNs(run.pid()) - before;
    run.hangUp();
    run.waitExit(10000);
    return used / 1e6;
}

// One run of the sysop's tool on a copy of the request file in a directory
// of its own, under bench_rusage: wall time and peak memory.
struct ToolSample {
    double seconds = 0;
    long kilobytes = 0;
};

ToolSample toolRun(const std::string& work, const std::string& requestFile,
                   const std::vector<std::string>& args, const std::string& sink = "") {
    const std::string dir = work + "/tool";
    fs::create_directories(dir);
    fs::copy_file(requestFile, dir + "/WishBrd.Lst", fs::copy_options::overwrite_existing);
    std::string command = "'" + std::string(BENCH_RUSAGE_BIN) + "' '" + dir + "/usage.txt' '" +
                          BENCH_ADMIN_BIN + "' -d '" + dir + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const std::string output = sink.empty() ? dir + "/out.txt" : sink;
    if (std::system((command + " >'" + output + "'").c_str()) != 0) {
        fail("the tool failed: " + command);
    }
    std::ifstream in(dir + "/usage.txt");
    long long cpuUs = 0, wallUs = 0;
    ToolSample sample;
    int status = -1;
    if (!(in >> cpuUs >> sample.kilobytes >> wallUs >> status) || status != 0) {
        fail("no figures for " + command);
    }
    sample.seconds = wallUs / 1e6;
    return sample;
}

// The list's version as list --json prints it.
std::string versionOf(const std::string& work, const std::string& requestFile) {
    toolRun(work, requestFile, {"list", "--json"});
    std::ifstream in(work + "/tool/out.txt");
    const std::string json((std::istreambuf_iterator<char>(in)), {});
    const size_t at = json.rfind("\"version\": \"");
    if (at == std::string::npos) fail("no version in list --json");
    const size_t from = at + 12;
    return json.substr(from, json.find('"', from) - from);
}

struct Row {
    std::string figure, program, limit, ratio, goal, met;
};

// "yes" or "no" for a row with a goal.
std::string metText(bool met) { return met ? "yes" : "**no**"; }

// v with the given decimals, then the unit.
std::string fmt(double v, int decimals, const char* unit = "") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f%s", decimals, v, unit);
    return buf;
}

std::string ratioText(double r) { return fmt(r, 2, "x"); }

struct Size {
    int entries;
    std::string label;
    std::string file;
};

// Each limit a figure is measured against, timed beside it.
struct Limits {
    std::vector<double> copySync, copySyncFs, grepToFile, cat, wc;
    void measure(const std::string& work, const std::string& file) {
        // fsync of the copy alone, as the door's rewrite flushes only its own file.
        copySync.push_back(timeCommand(work, "cp '" + file + "' copy.lst && sync copy.lst"));
        // For the record: sync -f flushes the whole file system.
        copySyncFs.push_back(timeCommand(work, "cp '" + file + "' copy.lst && sync -f copy.lst"));
        // With its output to a file GNU grep reads the whole file (to /dev/null
        // it stops at the first match).
        grepToFile.push_back(timeCommand(work, "grep -c -F '" + kCallerOwnerLine + "' '" + file +
                                                   "' >grep.out || true"));
        cat.push_back(timeCommand(work, "cat '" + file + "' >/dev/null"));
        wc.push_back(timeCommand(work, "wc -l '" + file + "' >/dev/null"));
    }
};

// The door's add, remove one and search at each size, and the search of a
// list without a sysop section, each beside its limits.
void doorRewriteRows(std::vector<Row>& rows, const std::string& work, const std::vector<Size>& sizes,
                     int reps) {
    long hwm1k = 0, hwm1m = 0;
    for (const Size& size : sizes) {
        std::fprintf(stderr, "adding and removing at %s entries...\n", size.label.c_str());
        std::vector<double> adds, removes, searches;
        Limits limits;
        for (int i = 0; i < reps; ++i) {
            Sample a = addVisit(size.file);
            adds.push_back(a.seconds);
            if (size.entries == 1000) hwm1k = std::max(hwm1k, a.hwmKb);
            if (size.entries == 1000000) hwm1m = std::max(hwm1m, a.hwmKb);
            RemoveSample r = removeVisit(size.file);
            removes.push_back(r.remove);
            searches.push_back(r.search);
            limits.measure(work, size.file);
        }
        const bool goalRow = size.entries == 1000000;
        const double add = median(adds), remove = median(removes), search = median(searches);
        const double copy = median(limits.copySync), copyFs = median(limits.copySyncFs);
        const double grep = median(limits.grepToFile), cat = median(limits.cat);
        const std::string copyText = "`cp F X && sync X`: " + fmt(copy, 3, " s") +
                                     " (`sync -f X`: " + fmt(copyFs, 3, " s") + ")";
        rows.push_back({"\"Y\" to \"Request Added\", " + size.label + " entries", fmt(add, 3, " s"),
                        copyText, ratioText(add / copy), goalRow ? "at most 1.15x" : "(scale)",
                        goalRow ? metText(add <= 1.15 * copy) : ""});
        rows.push_back({"\"2\" (remove one) to \"Returning To BBS...\", " + size.label + " entries",
                        fmt(remove, 3, " s"), copyText, ratioText(remove / copy),
                        goalRow ? "at most 1.15x" : "(scale)",
                        goalRow ? metText(remove <= 1.15 * copy) : ""});
        rows.push_back({"search: \"R\" to the choice prompt, " + size.label + " entries",
                        fmt(search, 3, " s"),
                        "`cat F >/dev/null`: " + fmt(cat, 3, " s") + "; `grep -c` to a file: " +
                            fmt(grep, 3, " s") + " (" + ratioText(search / grep) + ")",
                        ratioText(search / cat), goalRow ? "at most 1.0x" : "(scale)",
                        goalRow ? metText(search <= cat) : ""});
    }
    // The list as the door creates it: no sysop section.
    const std::string plain = work + "/requests_1000000_plain.lst";
    writeRequestFile(plain, 1000000, false);
    std::vector<double> searches;
    Limits limits;
    for (int i = 0; i < reps; ++i) {
        searches.push_back(removeVisit(plain).search);
        limits.measure(work, plain);
    }
    fs::remove(plain);
    const double search = median(searches), cat = median(limits.cat);
    rows.push_back({"search without a sysop section, 1,000,000 entries", fmt(search, 3, " s"),
                    "`cat F >/dev/null`: " + fmt(cat, 3, " s"), ratioText(search / cat),
                    "at most 1.0x", metText(search <= cat)});
    fs::remove(work + "/copy.lst");
    fs::remove(work + "/grep.out");
    rows.push_back({"peak memory (VmHWM) at \"Request Added\", 1,000,000 against 1,000 entries",
                    fmt(hwm1m / 1024.0, 1, " MB") + " against " + fmt(hwm1k / 1024.0, 1, " MB"),
                    "", (hwm1m >= hwm1k ? "+" : "") + fmt((hwm1m - hwm1k) / 1024.0, 1, " MB"),
                    "the same within 1 MB", metText(std::labs(hwm1m - hwm1k) <= 1024)});
}

// One command of the sysop's tool, and what it is measured against.
struct ToolCommand {
    const char* name;
    std::vector<std::string> args;  // VERSION: the list's version
    enum Limit { Cat, CopySync } limit;
    double goal;  // at 1,000,000 entries, times the limit
};

// The sysop's tool's commands at each size: time beside cat, wc -l and
// cp + sync, and peak memory at 1,000,000 against 1,000 entries.
void toolRows(std::vector<Row>& rows, const std::string& work, const std::vector<Size>& sizes,
              int reps) {
    const std::string notice = work + "/notice.txt";
    std::ofstream(notice) << "Triple credit this week\n";
    const ToolCommand commands[] = {
        {"list", {"list"}, ToolCommand::Cat, 3},
        {"check", {"check"}, ToolCommand::Cat, 3},
        {"export --format text", {"export", "--format", "text"}, ToolCommand::Cat, 3},
        {"list --json", {"list", "--json"}, ToolCommand::Cat, 6},
        {"export --format json", {"export", "--format", "json"}, ToolCommand::Cat, 6},
        {"export --format html", {"export", "--format", "html"}, ToolCommand::Cat, 6},
        {"remove --expect", {"remove", "--expect", "VERSION", "2"}, ToolCommand::CopySync, 1.3},
        {"notice set", {"notice", "set", notice}, ToolCommand::CopySync, 1.3},
    };
    for (const ToolCommand& c : commands) {
        long small = 0, large = 0;
        for (const Size& size : sizes) {
            std::fprintf(stderr, "wishboard-admin %s at %s entries...\n", c.name, size.label.c_str());
            std::vector<std::string> args;
            for (const std::string& arg : c.args) {
                args.push_back(arg == "VERSION" ? versionOf(work, size.file) : arg);
            }
            std::vector<double> times;
            long peak = 0;
            Limits limits;
            for (int i = 0; i < reps; ++i) {
                // The output goes where cat's does, so that the figure and
                // its limit write it alike.
                const ToolSample t = toolRun(work, size.file, args, "/dev/null");
                times.push_back(t.seconds);
                peak = std::max(peak, t.kilobytes);
                limits.measure(work, size.file);
            }
            if (size.entries == 1000) small = peak;
            if (size.entries == 1000000) large = peak;
            const double time = median(times), cat = median(limits.cat);
            const double copy = median(limits.copySync), wc = median(limits.wc);
            const double limit = c.limit == ToolCommand::Cat ? cat : copy;
            const bool goalRow = size.entries == 1000000;
            char goal[32];
            std::snprintf(goal, sizeof goal, "at most %gx", c.goal);
            rows.push_back({"`wishboard-admin " + std::string(c.name) + "`, " + size.label +
                                " entries (peak " + fmt(peak / 1024.0, 1, " MB") + ")",
                            fmt(time, 3, " s"),
                            "`cat`: " + fmt(cat, 3, " s") + ", `wc -l`: " + fmt(wc, 3, " s") +
                                ", `cp F X && sync X`: " + fmt(copy, 3, " s"),
                            ratioText(time / limit) + (c.limit == ToolCommand::Cat ? " of cat" : " of cp + sync"),
                            goalRow ? goal : "(scale)", goalRow ? metText(time <= c.goal * limit) : ""});
        }
        rows.push_back({"peak memory of `wishboard-admin " + std::string(c.name) +
                            "`, 1,000,000 against 1,000 entries",
                        fmt(large / 1024.0, 1, " MB") + " against " + fmt(small / 1024.0, 1, " MB"), "",
                        (large >= small ? "+" : "") + fmt((large - small) / 1024.0, 1, " MB"),
                        "the same within 2 MB", metText(std::labs(large - small) <= 2048)});
    }
    fs::remove_all(work + "/tool");
    fs::remove(notice);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: bench_figures WORKDIR [--quick]");
    if (std::string(argv[1]) == "--visit") return visitUnder(argc, argv);
    if (std::string(argv[1]) == "--search") return searchUnder(argc, argv);
    const std::string work = fs::absolute(argv[1]).string();
    const bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    fs::create_directories(work);
    const int reps = quick ? 1 : 3;
    const int visitRuns = quick ? 5 : 25;

    std::vector<Size> sizes = {{1000, "1,000", ""}, {100000, "100,000", ""},
                               {1000000, "1,000,000", ""}};
    for (Size& size : sizes) {
        size.file = work + "/requests_" + std::to_string(size.entries) + ".lst";
        writeRequestFile(size.file, size.entries);
    }
    const std::string fifteen = work + "/requests_15.lst";
    writeFifteen(fifteen);

    std::vector<Row> rows;
    doorRewriteRows(rows, work, sizes, reps);
    toolRows(rows, work, sizes, reps);

    std::fprintf(stderr, "visits of a list of 15 (%d each)...\n", visitRuns);
    std::vector<double> visits, consoleVisits, trivial, rss;
    for (int i = 0; i < visitRuns; ++i) {
        Usage plain = listVisit(fifteen, false);
        visits.push_back(plain.cpuMs);
        rss.push_back(plain.maxRssKb);
        consoleVisits.push_back(listVisit(fifteen, true).cpuMs);
        trivial.push_back(trivialProgram(work).cpuMs);
    }
    const double visit = median(visits), withConsole = median(consoleVisits);
    const double yardstick = median(trivial);
    rows.push_back({"CPU (user + system) of a whole visit: list of 15, then N", fmt(visit, 2, " ms"),
                    "a trivial C++ program started and ended: " + fmt(yardstick, 2, " ms"),
                    ratioText(visit / yardstick), "at most 3x", metText(visit <= 3 * yardstick)});
    rows.push_back({"the same visit with the sysop's console attached", fmt(withConsole, 2, " ms"),
                    "the visit without it: " + fmt(visit, 2, " ms"), ratioText(withConsole / visit),
                    "at most 2x", metText(withConsole <= 2 * visit)});

    std::fprintf(stderr, "an idle caller...\n");
    const int idleSeconds = quick ? 5 : 30;
    const double idle = idleCallerMs(fifteen, idleSeconds);
    rows.push_back({"an idle caller at a prompt for " + std::to_string(idleSeconds) + " s",
                    fmt(idle, 1, " ms"), "", "", "under 30 ms", metText(idle < 30)});

    std::fprintf(stderr, "first pages...\n");
    std::vector<double> small, large;
    for (int i = 0; i < reps; ++i) {
        small.push_back(firstPage(sizes[0].file));
        large.push_back(firstPage(sizes[2].file));
    }
    rows.push_back({"first page, 1,000,000 against 1,000 entries",
                    fmt(median(large), 3, " s") + " against " + fmt(median(small), 3, " s"), "",
                    fmt(median(large) / median(small), 2), "within 1.2",
                    metText(median(large) <= 1.2 * median(small))});
    rows.push_back({"peak memory of a visit (list of 15, then N)",
                    fmt(median(rss) / 1024.0, 1, " MB"), "", "", "under 8 MB",
                    metText(median(rss) < 8 * 1024)});

    std::printf("| figure | this program | limit measured beside it | ratio | goal | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.program.c_str(),
                    r.limit.c_str(), r.ratio.c_str(), r.goal.c_str(), r.met.c_str());
    }
    return 0;
}

// `caller`: what the door would read for a node, on a fixture of each
// drop-file family and on the mistakes sysops make setting one up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

// One file to lay out. The name is relative to the node directory and may hold a subdirectory, as
// in NODE1/DOOR.SYS; the bytes carry their own line ends.
struct DropFile {
    std::string name;
    std::string bytes;
};

// One run of caller with its expected report. A single loop runs the rows of both tables, so a new
// mistake to cover needs a row and no code.
struct CallerCase {
    std::string title;
    // Kept apart from files so that the two can disagree: the wrong-path row names NODE1/DOOR.SYS
    // but lays out only DOOR.SYS.
    std::string configLine1;           // the drop-file path door.cfg names
    std::vector<DropFile> files;       // laid out in the node directory
    std::vector<std::string> args;     // after "caller"
    // Added to the small environment runAdmin builds, so a WISHBOARD_COM1 set in the tester's own
    // shell does not reach the tool and change a row's result.
    std::map<std::string, std::string> env;
    int status;                        // 0 clean, 1 problems
    // Matched as substrings of standard output, so an entry may be a fragment of a line. Entries
    // that start with "  - " pin a reported problem.
    std::vector<std::string> shown;    // each on some line of the report
};

// Builds an eleven-line DOOR32.SYS in which only the first two lines vary. With "2" and "5" the
// report must show descriptor 5; with "0" and "0" it must show a local call, or standard input
// when --fd is given. The fixed lines feed other expectations: JANE DOE, 45 minutes and, in the
// last line, node 3. Adding or removing a line also breaks the row that expects the report to say
// "11 lines".
std::string door32Sys(const std::string& commType, const std::string& handle) {
    return dosLines({commType, handle, "38400", "Test BBS 1.0", "7", "JANE DOE", "Jane", "20",
                     "45", "1", "3"});
}


// The environment's settings the door reads at start-up, and a drop file
// its reader cannot take.
std::vector<CallerCase> settingCases() {
    // Used by the last row alone. The file itself is a good one, which leaves the unusable
    // WISHBOARD_COM1 as the problem the report has to name.
    const std::string doorSys = remoteDoorSys("JOHN Q.");
    return {
        {"the shell turned on",
         "DOOR32.SYS",
         {{"DOOR32.SYS", door32Sys("2", "5")}},
         {},
         {{"WISHBOARD_SHELL", "on"}},
         0,
         {"shell:         on (WISHBOARD_SHELL)"}},
        {"the shell set to anything else",
         "DOOR32.SYS",
         {{"DOOR32.SYS", door32Sys("2", "5")}},
         {},
         {{"WISHBOARD_SHELL", "yes"}},
         0,
         {"shell:         off"}},
        {"a drop file the door cannot parse",
         "DOOR.SYS",
         {{"DOOR.SYS", dosLines({"COM1:", "38400", "8"})}},
         {},
         {},
         1,
         {"  - the DOOR.SYS reader fails: error 62 (Input Past End) at location 30"}},
        {"door.sys with a descriptor setting that names none",
         "DOOR.SYS",
         {{"DOOR.SYS", doorSys}},
         {},
         {{"WISHBOARD_COM1", "fd:seven"}},
         1,
         {"line:          none (WISHBOARD_COM1 is \"fd:seven\")",
          "  - WISHBOARD_COM1 is \"fd:seven\", which names no line"}},
    };
}

// The families come first, then the mistakes. A DOOR.SYS row for a remote call needs
// WISHBOARD_COM1 or WISHBOARD_COM2 to tell the tool which line stands behind the port, and rows
// that expect status 0 set it for that reason. The GTUSER.BBS row fixes the clock at 13:20 because
// its file holds 45 and 13:05: fifteen minutes have gone, so 30 are expected, and with the real
// clock the figure would change from run to run.
std::vector<CallerCase> callerCases() {
    const std::string doorSys = remoteDoorSys("JOHN Q.");
    // Taken as separate lines, not finished text, so that single fields can be replaced before
    // dosLines joins them.
    Lines localDoorSys = remoteDoorSysLines("MARY LOCAL");
    // COM0: here and 0 in the next line turn the remote fixture into a local logon. Its row sets
    // no port variable and still expects status 0.
    localDoorSys[0] = "COM0:";
    localDoorSys[1] = "0";
    return {
        {"door32 on a descriptor",
         "DOOR32.SYS",
         {{"DOOR32.SYS", door32Sys("2", "5")}},
         {},
         {},
         0,
         {"family:        DOOR32.SYS", "caller:        JANE DOE", "owner tag:     [JANE DOE]",
          "node:          3", "time left:     45 minutes", "local:         no",
          "line:          fd: descriptor 5", "telnet", "problems:      none"}},
        {"door32 on standard input under /FD",
         "DOOR32.SYS",
         {{"DOOR32.SYS", door32Sys("0", "0")}},
         {"--fd"},
         {},
         0,
         {"local:         no", "line:          stdio"}},
        {"door32 of a local logon",
         "DOOR32.SYS",
         {{"DOOR32.SYS", door32Sys("0", "0")}},
         {},
         {},
         0,
         {"local:         yes", "line:          none: a local call"}},
        {"door.sys on a tcp port of the BBS",
         "DOOR.SYS",
         {{"DOOR.SYS", doorSys}},
         {},
         {{"WISHBOARD_COM1", "tcp:127.0.0.1:2323"}},
         0,
         {"family:        DOOR.SYS", "caller:        JOHN Q.", "owner tag:     [JOHN ]",
          "node:          1", "time left:     60 minutes",
          "line:          tcp: the door connects to 127.0.0.1:2323 (WISHBOARD_COM1)"}},
        {"door.sys on an inherited descriptor",
         "DOOR.SYS",
         {{"DOOR.SYS", doorSys}},
         {},
         {{"WISHBOARD_COM1", "fd:7"}},
         0,
         {"line:          fd: descriptor 7 (WISHBOARD_COM1)"}},
        {"door.sys on a serial device that is not there",
         "DOOR.SYS",
         {{"DOOR.SYS", doorSys}},
         {},
         {{"WISHBOARD_COM1", "/dev/ttyUSB97"}},
         1,
         {"line:          serial: /dev/ttyUSB97 (WISHBOARD_COM1)",
          "  - the serial device /dev/ttyUSB97 does not exist: error 53 (File not found) at location 235"}},
        {"door.sys of a local call",
         "DOOR.SYS",
         {{"DOOR.SYS", dosLines(localDoorSys)}},
         {},
         {},
         0,
         {"caller:        MARY LOCAL", "local:         yes"}},
        {"callinfo.bbs",
         "CALLINFO.BBS",
         {{"CALLINFO.BBS",
           dosLines({"MARY SMITH", "3", "BOSTON", "95", "75", "COLOR", "PASSW0RD", "123", "15",
                     "CI10", "14:20", "1,5", "2", "1000", "250", "4096", "617-555-0303",
                     "02/28/94", "N", "Z", "02/20/94", "7", "23", "CI24", "31", "41", "CI27",
                     "REMOTE", "COM2", "05/05/65", "38400", "CI32", "ARQ/MNP", "CI34", "4",
                     "CI36"})}},
         {},
         {{"WISHBOARD_COM2", "fd:4"}},
         0,
         {"family:        CALLINFO.BBS", "caller:        MARY SMITH", "local:         no",
          "line:          fd: descriptor 4 (WISHBOARD_COM2)"}},
        {"dorinfo1.def",
         "DORINFO1.DEF",
         {{"DORINFO1.DEF", dosLines({"SOME BBS", "SAM", "SYSOP", "COM1", "2400 BAUD,N,8,1", "0",
                                     "JANE", "DOE", "AUSTIN", "1", " 10", " 45", "TRAILER"})}},
         {},
         {{"WISHBOARD_COM1", "fd:4"}},
         0,
         {"family:        DORINFOx.DEF", "caller:        JANE DOE", "time left:     45 minutes"}},
        {"sfdoors.dat",
         "SFDOORS.DAT",
         {{"SFDOORS.DAT",
           dosLines({"77", "BOB JONES", "PW", "BOB", "9600", "2", "30", "8888", "SF9", "TRUE", "50",
                     "12", "13", "60", "32700", "1600", "SF17", "SF18", "SF19", "SF20", "FALSE",
                     "SF22", "SF23", "5", "2525", "26", "2727", "2828", "2929", "3030",
                     "555-1234", "DALLAS", "SF33"})}},
         {},
         {{"WISHBOARD_COM2", "fd:4"}},
         0,
         {"family:        SFDOORS.DAT", "caller:        BOB JONES", "node:          5",
          "time left:     30 minutes"}},
        {"tribbs.sys",
         "TRIBBS.SYS",
         {{"TRIBBS.SYS", dosLines({"12", "TOM THUMB ", " PASS ", "20", " N ", "Y ", "40",
                                   "555-9876", " MIAMI", "07/04/76", "2", "1", "2400", "0",
                                   "TB15", "Y", "TRI BBS", " SYSOP SAM "})}},
         {},
         {{"WISHBOARD_COM1", "fd:4"}},
         0,
         {"family:        TRIBBS.SYS", "owner tag:     [TOM THUMB]", "node:          2"}},
        {"gtuser.bbs",
         "GTUSER.BBS",
         {{"GTUSER.BBS",
           dosLines({"  A JOHN SMITH X 9600,2400 ANSI 12-01-94 60 45 13:05  "})}},
         {},
         {{"WISHBOARD_COM2", "fd:4"}, {"WISHBOARD_TEST_CLOCK", "2026-12-23T13:20:00"}},
         0,
         {"family:        GTUSER.BBS", "caller:        JOHN SMITH", "node:          3",
          "time left:     30 minutes", "line:          fd: descriptor 4 (WISHBOARD_COM2)"}},
        {"userinfo.dat takes the door.sys beside it",
         "USERINFO.DAT",
         {{"DOOR.SYS", doorSys},
          {"USERINFO.DAT", dosLines({"JOHN Q.", "JQ", "CITY", "1", "2", "3", "4", "5", "6", "7",
                                     "8", "9", "10", "11", "12", "13", "14", "15"})}},
         {},
         {{"WISHBOARD_COM1", "fd:4"}},
         0,
         {"family:        USERINFO.DAT"}},
        {"pcboard.sys without its pcboard.dat",
         "PCBOARD.SYS",
         {{"PCBOARD.SYS", std::string(128, ' ')}},
         {},
         {},
         1,
         {"family:        PCBOARD.SYS", "  - reading the drop file ends the door"}},
        // The common mistakes.
        {"wrong path",
         "NODE1/DOOR.SYS",
         {{"DOOR.SYS", doorSys}},
         {},
         {},
         1,
         {"file found:    none",
          "  - the drop file NODE1/DOOR.SYS does not exist (looked for in any letter case, from ",
          ": error 53 (File not found) at location 30; the door shows its error report and ends"}},
        {"wrong case is found as the door finds it",
         "node1/door.sys",
         {{"NODE1/DOOR.SYS", doorSys}},
         {},
         {{"WISHBOARD_COM1", "fd:4"}},
         0,
         {"/NODE1/DOOR.SYS", "(not spelled as door.cfg spells it", "caller:        JOHN Q."}},
        {"a door.sys saved as door32.sys",
         "DOOR32.SYS",
         {{"DOOR32.SYS", doorSys}},
         {},
         {},
         1,
         {"family:        DOOR32.SYS",
          "  - line 1 is \"COM1:\", not a comm type 0, 1 or 2, and the file has 52 lines: this "
          "looks like a DOOR.SYS"}},
        {"a door32.sys saved as door.sys",
         "DOOR.SYS",
         {{"DOOR.SYS", door32Sys("2", "5")}},
         {},
         {},
         1,
         {"  - line 1 is \"2\" and the file has 11 lines: this looks like a DOOR32.SYS"}},
        {"a path that names no family",
         "CALLER.TXT",
         {{"CALLER.TXT", doorSys}},
         {},
         {},
         1,
         {"  - line 1 of door.cfg names no drop file the door reads"}},
        {"environment tokens in the path",
         "NODE%PCBNODE%/DOOR.SYS",
         {{"NODE4/DOOR.SYS", doorSys}},
         {},
         {{"PCBNODE", "4"}, {"WISHBOARD_COM1", "fd:4"}},
         0,
         {"drop file:     NODE4/DOOR.SYS", "caller:        JOHN Q."}},
    };
}

// Gives every row a fresh node directory, writes door.cfg and the row's files there, runs caller
// once and checks the exit status, the expected fragments and that no error log appeared.
TEST(AdminCaller, ReportsWhatTheDoorWouldReadForEachFamilyAndMistake) {
    std::vector<CallerCase> cases = callerCases();
    // The reference is not const so that the rows can be moved out; the temporary vector lives
    // until the loop ends.
    for (CallerCase& c : settingCases()) cases.push_back(std::move(c));
    for (const CallerCase& c : cases) {
        // Adds the row's title to a failure message, which otherwise would show only a line shared
        // by all rows.
        SCOPED_TRACE(c.title);
        NodeDir node;
        // GTUSER.BBS takes the port and the node from the two lines after
        // the door core's four.
        const Lines gtUserLines = c.configLine1 == "GTUSER.BBS" ? Lines{"2", "3"} : Lines{};
        // The order is the file's format: the core lines with the drop-file path, then the two
        // GTUSER.BBS lines if the row needs them, then the book lines. The 2 and 3 put there are
        // what that row later expects as WISHBOARD_COM2 and node 3.
        node.write("door.cfg", dosLines(coreLines(c.configLine1)) + dosLines(gtUserLines) +
                                   dosLines(bookLines()));
        for (const DropFile& f : c.files) node.write(f.name, f.bytes);
        std::vector<std::string> args = {"-d", node.path(), "caller"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The directory is passed with -d, so cwd stays empty and the tool runs wherever the test
        // does.
        const ToolRun run = runAdmin(args, {.cwd = {}, .env = c.env, .input = {}});
        EXPECT_EQ(run.status, c.status) << run.both();
        for (const std::string& text : c.shown) {
            EXPECT_NE(run.out.find(text), std::string::npos) << "lacks: " << text << "\n" << run.both();
        }
        // PORVAN.ERR is the door's error log. Even in rows where caller reports an error the door
        // would log, it must leave the node as it found it.
        EXPECT_FALSE(node.exists("PORVAN.ERR")) << "caller writes nothing";
    }
}

// Four runs on one directory, in an order that matters: the second needs door.cfg to be absent,
// and the last adds a configuration under another name. Together they separate status 1, a
// configuration that is missing or too short, from status 2, a directory that cannot be found.
TEST(AdminCaller, ConfigurationNamedOnTheCommandLineOrMissing) {
    NodeDir node;
    node.write("nodes/NODE2.CFG", dosLines(coreLines("DOOR32.SYS")) + dosLines(bookLines()));
    // Lies in the node directory and not beside NODE2.CFG, so the first run also shows that the
    // drop-file path is not taken relative to the configuration's own directory.
    node.write("DOOR32.SYS", door32Sys("2", "6"));
    // Named as the BBS names it, in another letter case: found all the same.
    ToolRun run = runAdmin({"caller", "nodes/node2.cfg"}, {.cwd = node.path(), .env = {}, .input = {}});
    EXPECT_EQ(run.status, 0) << run.both();
    EXPECT_NE(run.out.find("fd: descriptor 6"), std::string::npos) << run.both();

    // With no file named, caller looks for door.cfg, and only nodes/NODE2.CFG exists. The message
    // goes to standard error, since there is no report to print it in.
    run = runAdmin({"-d", node.path(), "caller"});
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("no door.cfg in"), std::string::npos) << run.both();

    run = runAdmin({"-d", node.path() + "/nowhere", "caller"});
    EXPECT_EQ(run.status, 2) << run.both();
    EXPECT_NE(run.err.find("cannot find the door's directory"), std::string::npos) << run.both();

    // Two lines where four are needed. Unlike a missing file this is expected on standard output,
    // with the error number and location.
    node.write("short.cfg", dosLines({"DOOR.SYS", "BBS"}));
    run = runAdmin({"-d", node.path(), "caller", "short.cfg"});
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.out.find("cannot read the first four lines of " + node.pathOf("short.cfg") +
                           ": error 62 (Input Past End) at location 10"),
              std::string::npos)
        << run.both();
}

// The manual page's example, run from another directory that holds a
// configuration of the same name: the name is the door's, in the door's
// directory, and so is the drop file it names.
TEST(AdminCaller, NamesOnItsCommandLineAreTheDoorDirectorys) {
    // Two directories with a node2.cfg each. The decoy names OTHER/DOOR.SYS, which is never
    // created, so a tool that resolved the name against its working directory would fail the
    // status check as well as the path checks.
    NodeDir door, elsewhere;
    door.write("node2.cfg", dosLines(coreLines("DOOR32.SYS")) + dosLines(bookLines()));
    // Type 2 with handle 0: --fd on the command line is expected to turn the line into stdio.
    door.write("DOOR32.SYS", door32Sys("2", "0"));
    elsewhere.write("node2.cfg", dosLines(coreLines("OTHER/DOOR.SYS")) + dosLines(bookLines()));
    const ToolRun run =
        runAdmin({"-d", door.path(), "caller", "node2.cfg", "--fd"}, {.cwd = elsewhere.path(), .env = {}, .input = {}});
    EXPECT_EQ(run.status, 0) << run.both();
    // The last two entries are wrapped in std::string because all elements of a braced list in a
    // range-for must have one type, and the first two are already strings.
    for (const std::string& text :
         {"door.cfg:      " + door.pathOf("node2.cfg"), "file found:    " + door.pathOf("DOOR32.SYS"),
          std::string("line:          stdio"), std::string("problems:      none")}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << "lacks: " << text << "\n" << run.both();
    }
}

// The demo node's files, with changes a case asks for.
void layOutDemo(const NodeDir& node) {
    // The three files make up a node that works as it stands, so whatever goes wrong in a case
    // comes from its own change or settings.
    for (const char* name : {"door.cfg", "DOOR.SYS", "WishBrd.Lst"}) {
        // Binary mode copies the bytes as they are, so the CR LF line ends survive on any
        // platform.
        std::ifstream in(std::string(WISHBOARD_SOURCE_DIR) + "/examples/demo/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // A file that is missing or cannot be opened also ends up as empty text and is caught
        // here. ASSERT needs a function returning void, and it leaves this function only, not the
        // test that called it.
        ASSERT_FALSE(bytes.str().empty()) << name;
        node.write(name, bytes.str());
    }
}

// What kind of call both programs should see. None means more than "not remote": the tool's report
// must then have no "local:" line at all.
enum class Call { Remote, Local, None };

// One situation put to both the tool and the door. The two check functions read the same expected
// values, so a row passes only if the tool's prediction and the door's behaviour agree.
struct AgreementCase {
    std::string title;
    std::function<void(const NodeDir&)> change;  // on the demo node
    // Passed as --fd to the tool and as /FD to the door.
    bool fd;
    std::map<std::string, std::string> env;
    Call call;           // None: the door ends before it takes up a call
    // Independent of errorNumber: the unknown character set is logged as error 5, yet the door
    // carries on with the call and the test has to hang up.
    bool endsItself;     // the door ends the call without the caller's help
    int errorNumber;     // 0: nothing logged
    // Read only when errorNumber is not 0.
    int location;
};

// What the tool says for a case: the kind of call, and the problem the
// door logs with its number and location.
void expectToolReport(const AgreementCase& c, const NodeDir& node) {
    std::vector<std::string> args = {"-d", node.path(), "caller"};
    if (c.fd) args.push_back("--fd");
    const ToolRun run = runAdmin(args, {.cwd = {}, .env = c.env, .input = {}});
    // Any expected error makes the tool exit with 1, even one the door survives.
    EXPECT_EQ(run.status, c.errorNumber == 0 ? 0 : 1) << run.both();
    // The label with its padding is 15 characters long, the same 15 that is added below to reach
    // the answer. Change both together.
    const size_t local = run.out.find("local:         ");
    if (c.call == Call::None) {
        EXPECT_EQ(local, std::string::npos) << run.both();
    } else {
        ASSERT_NE(local, std::string::npos) << run.both();
        // "yes" must end its line, while "no" is compared as a beginning only, so further text may
        // follow it.
        const std::string answer = c.call == Call::Local ? "yes\n" : "no";
        EXPECT_EQ(run.out.substr(local + 15, answer.size()), answer) << run.both();
    }
    if (c.errorNumber != 0) {
        const std::string logged = "error " + std::to_string(c.errorNumber) + " (";
        const std::string where = ") at location " + std::to_string(c.location);
        // Searching from the first problem entry onwards keeps a matching number elsewhere in the
        // report from passing the test.
        const size_t at = run.out.find("  - ");
        ASSERT_NE(at, std::string::npos) << run.both();
        const std::string problem = run.out.substr(at);
        // The number and the location are looked for separately because the error's name stands
        // between them: for 53 and 235 the two pieces are "error 53 (" and ") at location 235".
        EXPECT_NE(problem.find(logged), std::string::npos) << run.both();
        EXPECT_NE(problem.find(where), std::string::npos) << run.both();
    } else {
        EXPECT_NE(run.out.find("problems:      none"), std::string::npos) << run.both();
    }
    EXPECT_FALSE(node.exists("PORVAN.ERR")) << "caller writes nothing";
}

// What the built door does on the same files: a remote call sends the
// caller the terminal probe, a local one sends the caller nothing and
// draws the sysop's screen; the error log holds the one line or none.
void expectDoorRun(const AgreementCase& c, const NodeDir& node) {
    DoorOptions options = fastClockVisit();
    if (c.fd) options.args.push_back("/FD");
    // Set after the defaults of fastClockVisit, so a case's own value wins.
    for (const auto& [name, value] : c.env) options.env[name] = value;
    // The caller gets a terminal even in cases without /FD, which lets the test show that nothing
    // was sent there.
    options.caller = DoorOptions::Caller::Pty;
    options.sysopPty = true;
    DoorRun run(node, options);
    // ESC [ 6 n is the ANSI request for the cursor position. The lambda reads the received text
    // afresh at each call, because it serves both as a condition to wait for and as a check after
    // the door has ended.
    const auto probed = [&] { return run.caller().received().find("\x1b[6n") != std::string::npos; };
    // Three ways to end the run, and the door must exit with 0 in each, even after an error it has
    // logged.
    if (c.endsItself) {
        EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    } else if (c.call == Call::Remote) {
        // Waiting for the probe makes sure the call has begun; a hang-up sent earlier would test a
        // different path.
        ASSERT_TRUE(run.waitFor(probed)) << run.diagnostics();
        run.hangUp();
        EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    } else {
        // A local call has no caller who could hang up, so the test waits for the sysop's screen
        // to show the prompt and then ends the door with a signal.
        ASSERT_TRUE(run.waitForSysop("Add Or Remove A Request To The List?")) << run.diagnostics();
        run.sigterm();
        EXPECT_EQ(run.waitExit(), 0) << run.diagnostics();
    }
    // Only under /FD is the caller's pty the line the probe goes to.
    EXPECT_EQ(probed(), c.call == Call::Remote && c.fd) << run.diagnostics();
    if (c.call == Call::Local) {
        EXPECT_EQ(run.caller().received(), "");
    }
    // A log that does not exist counts as an empty one, so a case without an error passes either
    // way.
    const std::string log = node.exists("PORVAN.ERR") ? node.read("PORVAN.ERR") : "";
    if (c.errorNumber == 0) {
        EXPECT_EQ(log, "");
    } else {
        const std::string line = "Porvane: ERROR #  " + std::to_string(c.errorNumber) + "  in Line " +
                                 std::to_string(c.location) + "  ON ";
        // Position 0 is required, so no other entry may come before this one.
        EXPECT_EQ(log.find(line), 0u) << log;
        // The first CR LF must also be the last two bytes, which proves there is exactly one line.
        EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line: " << log;
    }
}

// Lays out the demo node for each case, applies the change, then holds the tool's report and a
// real run of the door against the same expected values.
TEST(AdminCaller, AgreesWithWhatTheDoorDoesOnTheSameFiles) {
    // For cases that differ from the demo node only in their arguments or environment.
    const auto nothing = [](const NodeDir&) {};
    const std::vector<AgreementCase> cases = {
        {"the demo node under /FD", nothing, true, {}, Call::Remote, false, 0, 0},
        {"the demo node as a local call", nothing, false, {}, Call::Local, false, 0, 0},
        {"a door.cfg of four lines",
         [](const NodeDir& d) { d.write("door.cfg", dosLines(coreLines())); },
         true, {}, Call::Remote, true, 62, 400},
        {"a colour line beyond a number",
         [](const NodeDir& d) {
             Lines book = bookLines();
             // Only the third book line is spoilt. The core lines stay good, so the call is still
             // recognised as remote before error 6 is reported at location 400.
             book[2] = "99999";
             d.write("door.cfg", dosLines(coreLines()) + dosLines(book));
         },
         true, {}, Call::Remote, true, 6, 400},
        {"a character set the door does not speak", nothing, true,
         {{"WISHBOARD_CHARSET", "latin1"}}, Call::Remote, false, 5, 410},
        {"a serial port with no device behind it, without /FD",
         [](const NodeDir& d) { d.write("DOOR.SYS", remoteDoorSys()); },
         false, {{"WISHBOARD_COM1", "/dev/ttyUSB97"}}, Call::Remote, true, 53, 235},
        {"no drop file",
         [](const NodeDir& d) { std::filesystem::remove(d.pathOf("DOOR.SYS")); },
         true, {}, Call::None, true, 53, 30},
    };
    for (const AgreementCase& c : cases) {
        SCOPED_TRACE(c.title);
        NodeDir node;
        layOutDemo(node);
        // The change comes after the demo files because it overwrites or removes some of them.
        c.change(node);
        // The tool has to go first: it checks that PORVAN.ERR does not exist, and the door's run
        // in the same directory writes that log in the cases that expect an error.
        expectToolReport(c, node);
        expectDoorRun(c, node);
    }
}

}  // namespace
}  // namespace wb::e2e

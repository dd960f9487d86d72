// Runs the built wishboard-admin as a sysop does, in a chosen directory
// with a chosen environment, and gives back what it printed and its exit
// status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace wb::e2e {

struct ToolRun {
    int status = -1;  // exit status; 128 + signal when a signal ended it
    std::string out;
    std::string err;
    // For failure messages.
    std::string both() const { return "status " + std::to_string(status) + "\nstdout:\n" + out + "\nstderr:\n" + err; }
};

struct ToolOptions {
    std::string cwd;                          // empty: the test's own
    std::map<std::string, std::string> env;   // beside PATH, HOME and LANG=C.UTF-8
    std::string input;                        // standard input (then closed)
};

// The argument vector of a run of the built tool: its path, then args.
// The pointers point into text, which must outlive them.
struct AdminArgv {
    explicit AdminArgv(const std::vector<std::string>& args);
    std::vector<std::string> text;
    std::vector<char*> pointers;  // ends with a null pointer, for execve
};

ToolRun runAdmin(const std::vector<std::string>& args, const ToolOptions& options = {});

class NodeDir;
// The list's version in the node's directory, as `list --json` prints it;
// empty (and a test failure) when the run fails.
std::string versionOf(const NodeDir& node);

// The lines of a DOS text, without their CR LF.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace wb::e2e

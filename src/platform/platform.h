// Stand-ins for the DOS and PC services the door relies on: clock, files,
// environment, local text screen, local keyboard, speaker and command
// interpreter. Everything above this folder reaches the machine only
// through these interfaces, so a test can run a whole door on fakes. Each
// service has a header of its own; this one gathers them with the whole
// platform handed to the door.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/confinement.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/speaker_shell.h"

namespace wb {

// The whole platform, handed by reference to the door.
struct Platform {
    Clock& clock;
    FileSystem& files;
    Environment& env;
    LocalConsole& console;
    LocalKeyboard& keyboard;
    Speaker& speaker;
    CommandInterpreter& shell;
    int dosMajorVersion = 7;  // the stand-in always reports a modern DOS
    std::string commandLine;  // arguments joined by single blanks
    // Attaches the sysop's terminal once the door knows the kind of call
    // (see RealPlatform::attachConsoleTerminal); empty in tests.
    std::function<void(bool localCall, bool linkOnStdio)> chooseConsoleTerminal;
    // Confines the process for the rest of the run (see confineProcess);
    // gives what the kernel lacked. Empty in tests: nothing is confined.
    std::function<std::vector<std::string>(const ConfinementRequest&)> confine;
};

// The real machine. Owns the real implementations; the sysop's terminal is
// attached by attachConsoleTerminal once the door knows what the call is.
class RealPlatform {
public:
    // calls: the kernel's confinement calls (a test build may stand in a
    // kernel that refuses some).
    RealPlatform(int argc, char** argv,
                 std::unique_ptr<ConfinementCalls> calls = makeRealConfinementCalls());
    ~RealPlatform();
    RealPlatform(const RealPlatform&) = delete;
    RealPlatform& operator=(const RealPlatform&) = delete;
    Platform& platform();
    // Chooses the sysop's terminal: WISHBOARD_CONSOLE=/dev/... or "none";
    // otherwise standard input when it is a terminal and either the call is
    // local or the link is not standard input.
    void attachConsoleTerminal(bool localCall, bool linkOnStdio);
    // Starts the shell's helper when asked, then confines the process.
    std::vector<std::string> confine(const ConfinementRequest& request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wb

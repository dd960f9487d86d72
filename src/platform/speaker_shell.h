// The speaker and the command interpreter.
#pragma once

namespace wb {

class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void beep() = 0;
};

class CommandInterpreter {
public:
    virtual ~CommandInterpreter() = default;
    // Runs the sysop's shell on the sysop's terminal and waits for it.
    virtual void runShell() = 0;
};

}  // namespace wb

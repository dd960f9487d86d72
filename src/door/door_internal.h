// Private helpers of the door core's start-up, ending and prompt code.
#pragma once

#include <string>
#include <string_view>

#include "door/door.h"

namespace wb {

// The escape character, as a one-character text.
inline constexpr std::string_view kEscape = "\x1b";

// The door core's trap, for use inside a catch block: clears the local text
// window and hands the failure to the fatal error report. The report's own
// end of the program, from a trap further in, passes through untouched.
[[noreturn]] void doorTrap(Door& door, int location);

// Runs steps inside the door core's trap with the step's location number;
// gives what they give.
template <class Steps>
auto doorTrapped(Door& door, int location, Steps&& steps) -> decltype(steps()) {
    try {
        return steps();
    } catch (...) {
        doorTrap(door, location);
    }
}

// lookAtTheLine without its trap, for steps inside a trap of their own: a
// carrier-loss event the link raised runs onCarrierLost once carrier-loss
// handling is on (in a local call the event ends the call without goodbye),
// and in a remote call a carrier found gone does the same. Gives the
// ending when the call ended.
[[nodiscard]] Ended lookAtTheLineSteps(Door& door);

// One line in the error log when WISHBOARD_CHARSET names a character set
// the door does not know.
void noteUnknownCharset(Door& door);

// "LOCAL" as a word of its own on the command line, in any case; inside a
// path or another word ("/usr/local/bbs/door.cfg") it is no local call.
bool commandLineHoldsLocal(std::string_view commandLine);

// On the cleared local screen: the "ERROR!" banner in blinking bright white on red, built of "#",
// with a message at row 20, column 20; written on the local screen whatever the local display flag
// holds.
void showErrorBanner(Door& door, std::string_view message);

// Opens the link as start-up does, ending the call with "Fossil driver not
// initialized!" when the stdio driver does not answer. Gives the serial
// device the open tried, if any, and the ending when the call ended.
struct OpenedLink {
    Link::DeviceAttempt device;
    Ended ended;
};
[[nodiscard]] OpenedLink openLink(Door& door);

}  // namespace wb

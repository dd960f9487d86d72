// Private helpers of the door core's start-up, ending and prompt code.
#pragma once

#include <string>
#include <string_view>

#include "door/door.h"

namespace wb {

// Location numbers of the door core's own steps in the fatal error report.
// The start-up numbers of the configuration (10) and the drop-file readers
// (20..120) are fixed; these stay clear of them.
namespace location {
constexpr int ConfigFile = 10;
constexpr int StartDoor = 200;
constexpr int ProbeTerminal = 210;
constexpr int EndCall = 220;
constexpr int CarrierLost = 230;
constexpr int DropFileWrite = 240;
constexpr int PressEnter = 250;
}  // namespace location

// The escape character, as a one-character text.
inline constexpr std::string_view kEscape = "\x1b";

// The door core's trap, for use inside a catch block: clears the local text
// window and hands the failure to the fatal error report. The end of the
// program passes through untouched.
[[noreturn]] void doorTrap(Door& door, int location);

// Runs onCarrierLost when the link has raised its carrier-loss event and
// carrier-loss handling is on (and not already running); in a local call the
// event ends the call without goodbye.
void actOnCarrierEvent(Door& door);

// "LOCAL" anywhere in the (case-blind) command line.
bool commandLineHoldsLocal(std::string_view commandLine);

// On the cleared local screen: the "ERROR!" banner in blinking bright white on red, built of "#",
// with a message at row 20, column 20; written on the local screen whatever the local display flag
// holds.
void showErrorBanner(Door& door, std::string_view message);

// Opens the link as start-up does, ending the call with "Fossil driver not
// initialized!" when the stdio driver does not answer.
void openLink(Door& door);

}  // namespace wb

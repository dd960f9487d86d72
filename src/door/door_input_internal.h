// Private to the door core: the pieces of the watched keyboard input that
// the line input, the time watch, the sysop keys, the chat and the shell
// share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/door_internal.h"

namespace wb::input {

// Location numbers of the watched input in the fatal error report, clear of
// the start-up, ending and prompt numbers.
constexpr int32_t kSecondsPerDay = 86400;
constexpr int kMinutesPerDay = 1440;

// Seconds from `from` to `to` on the clock of the day; a difference of more
// than half a day backwards has passed midnight and gets a day added, a
// smaller one (the clock was set back) counts as none.
int32_t secondsBetween(int32_t from, int32_t to);

// The time watch for the second of the day `now` (read once by the caller's
// loop pass). May end the call.
void watchTimeAt(Door& door, int32_t& activity, int32_t now);

// What a served sysop key asks of the line input.
enum class KeyEffect { Continue, EndLine };

// Looks state.keyCode up in the sysop key table and runs its action.
KeyEffect serveSysopKey(Door& door);

// F5: the sysop's shell, with the screen saved and replayed around it.
void shellToDos(Door& door);
// F10: the chat with the caller, both sides typing into one line.
void sysopChat(Door& door);

// hh:mm of a time of day.
std::string hoursAndMinutes(const TimeOfDay& time);

}  // namespace wb::input

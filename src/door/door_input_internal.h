// Private to the door core: the pieces of the watched keyboard input that
// the line input, the time watch, the sysop keys, the chat and the shell
// share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/door_internal.h"

namespace wb::input {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int kMinutesPerDay = 1440;

// Seconds from `from` to `to` on the clock of the day; a difference of more
// than half a day backwards has passed midnight and gets a day added, a
// smaller one (the clock was set back) counts as none.
int32_t secondsBetween(int32_t from, int32_t to);

// The time watch for the second of the day `now` (read once by the caller's
// loop pass). Gives the ending when it ended the call; afterEnter: the last
// key read was Enter alone (see newLines).
[[nodiscard]] Ended watchTimeAt(Door& door, int32_t activity, int32_t now, bool afterEnter = false);

// What every watched wait for keys does on each pass of its loop, with the
// second of the day read once for the pass: the look at the line, the
// inactivity and time watch of lastActivity, and the status rows redrawn
// once in every second of the day that is a multiple of 30.
class PassWatch {
public:
    // The ending when the watch ended the call; afterEnter as watchTimeAt
    // takes it.
    [[nodiscard]] Ended look(Door& door, int32_t now, bool afterEnter = false);

private:
    int32_t refreshedAt_ = -1;
};

// The watch and the half-minute refresh act once a second, so a waiting
// loop sleeps until the clock's next whole second; on the virtual and test
// clocks the second of the day turns exactly then, and on the machine's
// clock each second of the day still gets its one look.
int64_t msToNextSecond(int64_t ms);

// The caller's key of this look (0: none, and none in a local call): the
// next byte the link holds, but not the "*" a BBS may leave in the stream
// of the FOSSIL path.
int callerKey(Door& door);

// A key that counts as typing: codes 32 to 127.
constexpr bool printable(int code) { return code >= 32 && code <= 127; }

// What a served sysop key asks of the line input.
enum class KeyEffect { Continue, EndLine };
// A served key's effect, or how the call ended when the key ended it.
struct KeyServed {
    KeyServed(KeyEffect served) : effect(served) {}         // NOLINT: a plain effect
    KeyServed(Ending ending) : ended(std::move(ending)) {}  // NOLINT: the call ended
    KeyServed(Ended ending) : ended(std::move(ending)) {}   // NOLINT: ended when set
    KeyEffect effect = KeyEffect::Continue;
    Ended ended;
};

// Looks a local key's code up in the sysop key table and runs its action.
[[nodiscard]] KeyServed serveSysopKey(Door& door, int16_t code);

// F5 with the shell off: a note on the sysop's bottom status row until the
// rows are next drawn; nothing else changes and the caller sees nothing.
void showShellOff(Door& door);
// Runs away (the chat or the shell) with the caller's screen and the cursor
// saved; then the press-Enter prompt, and the screen and cursor come back.
// Gives the ending when the call ended on the way.
[[nodiscard]] Ended awayFromTheLine(Door& door, const std::function<Ended()>& away);
// F5: the sysop's shell, with the screen saved and replayed around it.
[[nodiscard]] Ended shellToDos(Door& door);
// F10: the chat with the caller, both sides typing into one line.
[[nodiscard]] Ended sysopChat(Door& door);

// hh:mm of a time of day.
std::string hoursAndMinutes(const TimeOfDay& time);

}  // namespace wb::input

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/door_input_internal.h"

namespace wb {

namespace input {

int32_t secondsBetween(int32_t from, int32_t to) {
    int32_t diff = to - from;
    // Only a later second early in the day after an earlier one late in it
    // has passed midnight; a clock set back a little (a time correction, the
    // end of summer time) is no time gone at all, not nearly a whole day.
    if (diff < -kSecondsPerDay / 2)
        diff += kSecondsPerDay;
    else if (diff < 0)
        diff = 0;
    return diff;
}

int callerKey(Door& door) {
    if (door.caller.localMode) return 0;
    const int received = door.link.serialReadChar().value_or(0);
    return door.state.fossilMode && received == '*' ? 0 : received;
}

std::string hoursAndMinutes(const TimeOfDay& time) {
    std::string text(5, '0');
    text[0] = static_cast<char>('0' + time.hour / 10 % 10);
    text[1] = static_cast<char>('0' + time.hour % 10);
    text[2] = ':';
    text[3] = static_cast<char>('0' + time.minute / 10 % 10);
    text[4] = static_cast<char>('0' + time.minute % 10);
    return text;
}

}  // namespace input

namespace {

// The key of one look from the side a look for a key reads: the caller's
// in a remote call, the local keyboard in a local one.
BiosKey keyOfTheSide(Door& door) {
    if (door.caller.localMode) return door.platform.keyboard.readKey();
    const int received = input::callerKey(door);
    return received != 0 ? BiosKey(1, static_cast<char>(received)) : BiosKey();
}

KeyOrEnd keyLooked(BiosKey key) {
    if (key.empty()) return {};
    return {std::move(key), std::nullopt};
}

KeyOrEnd pollKeySteps(Door& door) {
    if (Ended ended = lookAtTheLineSteps(door)) return {std::nullopt, ended};
    return keyLooked(keyOfTheSide(door));
}

// Looks for keys until one of `accepted` comes, under the watch of the line
// input; a key counts as activity as it does there.
KeyOrEnd inputKeySteps(Door& door, std::string_view accepted) {
    DoorState& state = door.state;
    Platform& platform = door.platform;
    state.lastActivity = secondsOfDay(door);
    input::PassWatch watch;
    // An Enter this wait passed over is the last key read when the watch
    // ends the call on the very next look.
    bool afterEnter = false;
    for (;;) {
        const int32_t now = secondsOfDay(door);
        if (Ended ended = watch.look(door, now, afterEnter)) return {std::nullopt, ended};
        KeyOrEnd polled = keyLooked(keyOfTheSide(door));
        const std::optional<BiosKey>& key = polled.key;
        afterEnter = key == "\r";
        if (!key) {
            // The source pollKey reads: the link in a remote call, the local
            // keyboard in a local one.
            InputSource* source = !door.caller.localMode
                                      ? static_cast<InputSource*>(&door.link)
                                      : static_cast<InputSource*>(&platform.keyboard);
            std::array<InputSource*, 1> sources = {source};
            platform.clock.waitForInput(input::msToNextSecond(platform.clock.monotonicMs()),
                                        sources);
            continue;
        }
        if (door.caller.localMode || input::printable(static_cast<unsigned char>((*key)[0])))
            state.lastActivity = now;
        if (accepted.empty()) return polled;
        if (key->size() != 1) continue;  // an extended local key
        const char upper = upperCase(*key)[0];
        if (upper != '\0' && accepted.find(upper) != std::string_view::npos) return polled;
    }
}

}  // namespace

KeyOrEnd inputKey(Door& door, std::string_view accepted) {
    return doorTrapped(door, location::PollKey, [&] { return inputKeySteps(door, accepted); });
}

KeyOrEnd pollKey(Door& door) {
    return doorTrapped(door, location::PollKey, [&] { return pollKeySteps(door); });
}

Ended lookAtTheLine(Door& door) {
    return doorTrapped(door, location::PollKey, [&] { return lookAtTheLineSteps(door); });
}

void flushInput(Door& door, InputSide side) {
    doorTrapped(door, location::FlushInput, [&] {
        if (side != InputSide::Keyboard) door.link.serialPurgeInput();
        if (side != InputSide::Link) door.platform.keyboard.flush();
    });
}

int16_t keyCodeOf(std::string_view key) {
    const auto first =
        static_cast<unsigned>(key.size() > 0 ? static_cast<unsigned char>(key[0]) : 0);
    const auto second =
        static_cast<unsigned>(key.size() > 1 ? static_cast<unsigned char>(key[1]) : 0);
    return static_cast<int16_t>(static_cast<uint16_t>(first + 256 * second));
}

int32_t secondsOfDay(Door& door) {
    const TimeOfDay time = door.platform.clock.timeOfDay();
    return time.hour * 3600 + time.minute * 60 + time.second;
}

}  // namespace wb

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "fuzz_support.h"

// The watched line input of a remote caller fed any bytes. The first byte
// is the longest line (0: no limit), the second chooses auto-return, echo
// and a time limit; the rest arrives from the link four bytes at a time,
// a tenth of a second apart, and then the caller hangs up. The line ends,
// or the call does; a line read holds only characters 32 to 127, never
// more than asked for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    wb::fuzz::Node node;
    wb::Door door{node.platform(), node.link};
    wb::CallerRecord& caller = door.caller;
    caller.localDisplay = true;
    caller.ansiEnabled = (data[1] & 8);
    caller.minutesLeft = caller.minutesLeftAtStart = 60;
    caller.connectSpeed = "38400";
    door.state.idleLimitSeconds = 240;
    node.link.serialOpen({.port = 1});
    wb::enableCarrierHandling(door);
    int64_t at = 0;
    for (size_t i = 2; i < size; i += 4, at += 100)
        node.link.script(at,
                         std::string(wb::fuzz::textOf(data + i, std::min<size_t>(4, size - i))));
    node.link.dropCarrierAt(at + 1000);

    const int maxLength = data[0] % 100;
    const wb::LineFull whenFull = (data[1] & 1) ? wb::LineFull::Ends : wb::LineFull::Refused;
    const int32_t timeLimit = (data[1] & 4) ? 30 : 0;
    wb::InputLine read;
    try {
        read = wb::inputLine(door, {.maxLength = maxLength,
                                    .timeLimit = timeLimit,
                                    .echoColors = {.foreground = 14},
                                    .whenFull = whenFull,
                                    .echo = ((data[1] >> 1) & 1) != 0});
    } catch (const wb::ProgramEnded&) {
        return 0;
    }
    if (read.ended) return 0;
    if (read.end == wb::LineEnd::Timeout) return 0;
    const std::string& line = read.text;
    wb::fuzz::require(std::all_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127;
    }));
    if (maxLength > 0) wb::fuzz::require(line.size() <= static_cast<size_t>(maxLength));
    return 0;
}

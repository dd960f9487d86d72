#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/door_input_internal.h"

namespace wb {

namespace {

// The store of wrapped rows keeps 20 parts. A line never needs more: once it
// is full, a character that would have to wrap once more is refused with
// the bell, like a character past maxLength.
constexpr int kWrapParts = 20;
// Input that never wraps (no blank, no echo) is held to the same room as 20
// wrapped rows and the row being typed.
constexpr size_t kLongestLine = (kWrapParts + 1) * kScreenCols;

struct WrapStore {
    std::array<std::string, kWrapParts> parts;
    int count = 0;
    size_t length = 0;

    bool full() const { return count == kWrapParts; }
    void push(std::string part) {
        length += part.size();
        parts[static_cast<size_t>(count++)] = std::move(part);
    }
    std::string pop() {
        std::string part = std::move(parts[static_cast<size_t>(--count)]);
        length = 0;
        for (int i = 0; i < count; ++i) length += parts[static_cast<size_t>(i)].size();
        return part;
    }
    std::string joined() const {
        std::string text;
        for (int i = 0; i < count; ++i) text += parts[static_cast<size_t>(i)];
        return text;
    }
};

int codeOfLocal(const BiosKey& key) {
    if (key.empty()) return -1;
    return static_cast<unsigned char>(key[0]);  // an extended key starts with 0
}

// The line being read: the row being typed, the wrapped rows before it and
// the column the line started in.
struct LineBeingRead {
    std::string row;
    WrapStore store;
    int startCol = 1;

    size_t length() const { return store.length + row.size(); }
    std::string text() const { return store.joined() + row; }
};

// Backspace: the last character goes, on the screens as in the text; once
// the row is empty the previous wrapped row comes back to be edited.
void backspace(Door& door, LineBeingRead& line) {
    ScreenState& out = door.screenState;
    LocalConsole& console = door.platform.console;
    if (!line.row.empty()) {
        // The door's own cursor record follows the caller's cursor whether or
        // not the sysop's screen is on; positioned echo relies on it.
        if (out.cursorCol > 1) {
            --out.cursorCol;
        } else if (out.cursorRow > 1) {
            --out.cursorRow;
            out.cursorCol = kScreenCols;
        }
        if (door.caller.localDisplay) {
            console.locate(out.cursorRow, out.cursorCol);
            console.print(" ");
        }
        if (!door.caller.localMode) sendToRemote(door.screen, "\b \b");
        line.row.pop_back();
        if (door.caller.localDisplay) console.locate(out.cursorRow, out.cursorCol);
    }
    if (line.row.empty() && line.store.count > 0) {
        const bool firstPart = line.store.count == 1;
        line.row = line.store.pop();
        const int length = static_cast<int>(line.row.size());
        out.cursorCol = firstPart ? length + line.startCol : length + 1;
        if (out.cursorRow > 1) --out.cursorRow;
        printAt(door.screen, std::string_view(), {.foreground = 15},
                {.row = out.cursorRow, .col = out.cursorCol});
    }
}

// At column 80 the word being typed moves to the next row; the text up to
// and including its blank is kept as a wrapped part.
void wrapWord(Door& door, LineBeingRead& line, const LineOptions& options) {
    ScreenState& out = door.screenState;
    const size_t blank = line.row.rfind(' ');
    if (blank == std::string::npos || line.store.full()) return;
    std::string carried = line.row.substr(blank + 1);
    line.store.push(line.row.substr(0, blank + 1));
    out.cursorCol -= static_cast<int>(carried.size());
    if (out.cursorCol < 1) out.cursorCol = 1;
    const int fg = options.echoColors.foreground;
    const int bg = options.echoColors.background;
    printAt(door.screen, std::string(carried.size(), ' '), {.foreground = fg, .background = bg},
            {.lineAdvance = true});
    printAt(door.screen, std::string_view(carried), {.foreground = fg, .background = bg});
    line.row = std::move(carried);
}

// A printable key from either side; true when it ends the line (a full line
// that ends).
bool typeCharacter(Door& door, LineBeingRead& line, const LineOptions& options, char typed) {
    ScreenState& out = door.screenState;
    const size_t length = line.length();
    const size_t maxLength = options.maxLength > 0 ? static_cast<size_t>(options.maxLength) : 0;
    const bool atMax =
        maxLength > 0 && options.whenFull == LineFull::Refused && length >= maxLength;
    const bool noRoom =
        length >= kLongestLine || (line.store.full() && out.cursorCol >= kScreenCols);
    if (atMax || noRoom) {
        printAt(door.screen, std::string_view(),
                {.foreground = options.echoColors.foreground,
                 .background = options.echoColors.background,
                 .bell = true});
        return false;
    }
    if (options.echo)
        printAt(door.screen, std::string(1, typed),
                {.foreground = options.echoColors.foreground,
                 .background = options.echoColors.background});
    line.row += typed;
    if (out.cursorCol >= kScreenCols) wrapWord(door, line, options);
    return maxLength > 0 && options.whenFull == LineFull::Ends && line.length() >= maxLength;
}

// Nothing came in: sleep until either side has input or the next whole
// second, when the watch and the refresh must look again.
void waitForEitherSide(Door& door) {
    Platform& platform = door.platform;
    std::vector<InputSource*> sources;
    if (!door.caller.localMode) sources.push_back(&door.link);
    sources.push_back(&platform.keyboard);
    platform.clock.waitForInput(input::msToNextSecond(platform.clock.monotonicMs()), sources);
}

InputLine inputLineSteps(Door& door, const LineOptions& options) {
    DoorState& state = door.state;
    Platform& platform = door.platform;

    if (door.caller.localDisplay) platform.console.showCursor(true);
    const int32_t entered = secondsOfDay(door);
    state.lastActivity = entered;
    LineBeingRead line;
    line.startCol = door.screenState.cursorCol;
    printAt(door.screen, options.prompt,
            {.foreground = options.promptColors.foreground,
             .background = options.promptColors.background,
             .colorCodes = true},
            options.promptAt);

    const int64_t limitSeconds = std::llabs(static_cast<int64_t>(options.timeLimit));
    input::PassWatch watch;
    bool done = false;
    while (!done) {
        const int32_t now = secondsOfDay(door);
        if (Ended ended = watch.look(door, now)) return {line.text(), LineEnd::Enter, ended};
        const int remote = input::callerKey(door);
        const BiosKey local = platform.keyboard.readKey();
        const int localCode = codeOfLocal(local);

        if (remote == 8 || localCode == 8) {
            backspace(door, line);
        } else if (remote == 13 || localCode == 13) {
            done = true;
        } else if ((input::printable(remote) || input::printable(localCode)) && remote < 128 &&
                   localCode < 128) {
            state.lastActivity = now;
            // The sysop's key wins over the caller's in the same pass.
            const char typed = static_cast<char>(input::printable(localCode) ? localCode : remote);
            done = typeCharacter(door, line, options, typed);
        }

        if (!local.empty()) {
            state.lastActivity = now;
            const input::KeyServed served = input::serveSysopKey(door, keyCodeOf(local));
            if (served.ended) return {line.text(), LineEnd::Enter, served.ended};
            if (served.effect == input::KeyEffect::EndLine) return {line.text(), LineEnd::ChatEnd};
        }

        if (limitSeconds != 0 && input::secondsBetween(entered, now) > limitSeconds)
            return {line.text(), LineEnd::Timeout};

        if (!done && remote == 0 && local.empty()) waitForEitherSide(door);
    }

    if (options.lineEnd) newLines(door.screen, 1);
    return {line.text(), LineEnd::Enter};
}

}  // namespace

InputLine inputLine(Door& door, const LineOptions& options) {
    return doorTrapped(door, location::InputLine, [&] { return inputLineSteps(door, options); });
}

}  // namespace wb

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

// Backspace: the last character goes, on the screens as in the text; once
// the row is empty the previous wrapped row comes back to be edited.
void backspace(Door& door, WrapStore& store, int startCol) {
    DoorState& state = door.state;
    ScreenState& out = door.screenState;
    LocalConsole& console = door.platform.console;
    if (!state.inputResult.empty()) {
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
        state.inputResult.pop_back();
        if (door.caller.localDisplay) console.locate(out.cursorRow, out.cursorCol);
    }
    if (state.inputResult.empty() && store.count > 0) {
        const bool firstPart = store.count == 1;
        state.inputResult = store.pop();
        const int length = static_cast<int>(state.inputResult.size());
        out.cursorCol = firstPart ? length + startCol : length + 1;
        if (out.cursorRow > 1) --out.cursorRow;
        printAt(door.screen, std::string_view(), 15, 0, 0, 0, out.cursorRow, out.cursorCol, 0, 0, 0,
                0);
    }
}

// At column 80 the word being typed moves to the next row; the text up to
// and including its blank is kept as a wrapped part.
void wrapWord(Door& door, WrapStore& store, int echoFg, int echoBg) {
    DoorState& state = door.state;
    ScreenState& out = door.screenState;
    const size_t blank = state.inputResult.rfind(' ');
    if (blank == std::string::npos || store.full()) return;
    std::string carried = state.inputResult.substr(blank + 1);
    store.push(state.inputResult.substr(0, blank + 1));
    out.cursorCol -= static_cast<int>(carried.size());
    if (out.cursorCol < 1) out.cursorCol = 1;
    printAt(door.screen, std::string(carried.size(), ' '), echoFg, echoBg, 0, 0, 0, 0, 1, 0, 0, 0);
    printAt(door.screen, std::string_view(carried), echoFg, echoBg, 0, 0, 0, 0, 0, 0, 0, 0);
    state.inputResult = std::move(carried);
}

void inputLineSteps(Door& door, int maxLength, int32_t timeLimit, int echoFg, int echoBg,
                    int autoReturn, std::string_view prompt, int promptFg, int promptBg,
                    int promptRow, int promptCol, int echo) {
    DoorState& state = door.state;
    CallerRecord& caller = door.caller;
    ScreenState& out = door.screenState;
    Platform& platform = door.platform;

    if (caller.localDisplay) platform.console.showCursor(true);
    state.inputResult.clear();
    const int32_t entered = secondsOfDay(door);
    state.lastActivity = entered;
    WrapStore store;
    const int startCol = out.cursorCol;
    printAt(door.screen, prompt, promptFg, promptBg, 0, 0, promptRow, promptCol, 0, 0, 0, 1);

    const int64_t limitSeconds = std::llabs(static_cast<int64_t>(timeLimit));
    input::PassWatch watch;
    bool done = false;
    while (!done) {
        const int32_t now = secondsOfDay(door);
        watch.look(door, now);

        int remote = 0;
        if (!caller.localMode) {
            if (door.link.serialCarrierLost() != 0) onCarrierLost(door);
            remote = door.link.serialReadChar().value_or(0);
            if (state.fossilMode == 1 && remote == '*')
                remote = 0;
            else
                keyCodeOf(door, std::string(1, static_cast<char>(remote)));
        }
        const BiosKey local = platform.keyboard.readKey();
        const int localCode = codeOfLocal(local);

        if (remote == 8 || localCode == 8) {
            backspace(door, store, startCol);
        } else if (remote == 13 || localCode == 13) {
            done = true;
        } else if (input::printable(remote) || input::printable(localCode)) {
            if (remote < 128 && localCode < 128) {
                state.lastActivity = now;
                const size_t length = store.length + state.inputResult.size();
                const bool atMax =
                    maxLength > 0 && autoReturn == 0 && length >= static_cast<size_t>(maxLength);
                const bool noRoom =
                    length >= kLongestLine || (store.full() && out.cursorCol >= kScreenCols);
                if (atMax || noRoom) {
                    printAt(door.screen, std::string_view(), echoFg, echoBg, 0, 1, 0, 0, 0, 0, 0,
                            0);
                } else {
                    // The sysop's key wins over the caller's in the same pass.
                    const char typed =
                        static_cast<char>(input::printable(localCode) ? localCode : remote);
                    if (echo == 1)
                        printAt(door.screen, std::string(1, typed), echoFg, echoBg, 0, 0, 0, 0, 0,
                                0, 0, 0);
                    state.inputResult += typed;
                    if (out.cursorCol >= kScreenCols) wrapWord(door, store, echoFg, echoBg);
                    if (maxLength > 0 && autoReturn == 1 &&
                        store.length + state.inputResult.size() >= static_cast<size_t>(maxLength))
                        done = true;
                }
            }
        }

        if (!local.empty()) {
            state.lastActivity = now;
            keyCodeOf(door, local);
            if (input::serveSysopKey(door) == input::KeyEffect::EndLine) return;
        }

        if (limitSeconds != 0 && input::secondsBetween(entered, now) > limitSeconds) {
            state.inputResult = "-1";
            return;
        }

        if (!done && remote == 0 && local.empty()) {
            // Nothing came in: sleep until either side has input or the next
            // whole second, when the watch and the refresh must look again.
            std::vector<InputSource*> sources;
            if (!caller.localMode) sources.push_back(&door.link);
            sources.push_back(&platform.keyboard);
            platform.clock.waitForInput(input::msToNextSecond(platform.clock.monotonicMs()),
                                        sources);
        }
    }

    if (state.skipInputNewline == 1)
        state.skipInputNewline = 0;
    else
        newLines(door.screen, 1);
    if (store.count > 0) state.inputResult = store.joined() + state.inputResult;
}

}  // namespace

void inputLine(Door& door, int maxLength, int32_t timeLimit, int echoFg, int echoBg, int autoReturn,
               std::string_view prompt, int promptFg, int promptBg, int promptRow, int promptCol,
               int echo) {
    try {
        inputLineSteps(door, maxLength, timeLimit, echoFg, echoBg, autoReturn, prompt, promptFg,
                       promptBg, promptRow, promptCol, echo);
    } catch (...) {
        doorTrap(door, location::InputLine);
    }
}

}  // namespace wb

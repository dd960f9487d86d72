#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "screen/screen.h"

// Any text, with colour codes on, prints without crashing and leaves the
// door's cursor on the caller's page. The first two bytes choose the
// colours, blink, centring, case, row and graphics.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    wb::fuzz::Node node;
    wb::CallerRecord caller;
    caller.ansiEnabled = true;
    caller.graphicsPreferred = (data[0] & 1);
    caller.localDisplay = true;
    wb::ScreenState state;
    wb::Screen screen{node.platform(), node.link, caller, state};
    node.link.serialOpen({.port = 1});
    std::string text(wb::fuzz::textOf(data + 2, size - 2));
    wb::printAt(screen, text,
                {.foreground = data[1] & 31,
                 .background = (data[1] >> 5) & 7,
                 .blink = (data[0] & 2) != 0,
                 .colorCodes = true},
                {.row = data[0] >> 3, .centred = ((data[0] >> 2) & 1) != 0, .lineAdvance = true});
    wb::fuzz::require(state.cursorRow >= 1 && state.cursorRow <= 23 && state.cursorCol >= 1 &&
                      state.cursorCol <= 80);
    return 0;
}

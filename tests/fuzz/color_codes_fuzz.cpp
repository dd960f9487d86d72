#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/screen.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

// Any text, with colour codes on, prints without crashing and leaves the
// door's cursor on the caller's page; the caller gets one send per print.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    wb::test::FakePlatform fake;
    wb::test::FakeLink link(fake.clock);
    wb::CallerRecord caller;
    caller.ansiEnabled = -1;
    caller.graphicsPreferred = (data[0] & 1) ? -1 : 0;
    caller.localDisplay = -1;
    wb::ScreenState state;
    wb::Screen screen{fake.platform(), link, caller, state, {}};
    int status = 0;
    link.serialOpen(1, status, 0, 0, 0, wb::FlowControl::Both, 0);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    wb::printAt(screen, text, data[1] & 31, (data[1] >> 5) & 7, data[0] & 2, 0, data[0] >> 3, 0, 1,
                (data[0] >> 2) & 1, 0, 1);
    if (state.cursorRow < 1 || state.cursorRow > 23 || state.cursorCol < 1 ||
        state.cursorCol > 80)
        __builtin_trap();
    return 0;
}

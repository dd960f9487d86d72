/*
 * Feeds the input to a console in two writes and traps if the cursor ends off the screen.
 */
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

// The console device must take any byte stream without leaving the page.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wb::LocalConsole console;
    console.setWindow(1, 23);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The cut can fall inside an escape sequence; 5 bytes go as 2 and 3.
    console.consoleWrite(bytes.substr(0, size / 2));
    console.consoleWrite(bytes.substr(size / 2));
    if (console.cursorRow() < 1 || console.cursorRow() > wb::kScreenRows ||
        console.cursorCol() < 1 || console.cursorCol() > wb::kScreenCols)
        __builtin_trap();
    return 0;
}

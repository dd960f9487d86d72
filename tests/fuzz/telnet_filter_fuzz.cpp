#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/serial.h"

// Filtering never gives more bytes than it was given, and data without any
// IAC passes unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    wb::TelnetFilter filter;
    std::string out = filter.filterInput(bytes.substr(0, size / 2));
    out += filter.filterInput(bytes.substr(size / 2));
    if (out.size() > size) __builtin_trap();
    if (bytes.find('\xff') == std::string_view::npos && out != bytes) __builtin_trap();
    std::string escaped = wb::TelnetFilter::escapeOutput(bytes);
    wb::TelnetFilter back;
    if (back.filterInput(escaped) != bytes) __builtin_trap();
    return 0;
}

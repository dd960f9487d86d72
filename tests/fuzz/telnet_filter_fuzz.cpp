#include "fuzz_target.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/serial.h"

// Filtering never gives more bytes than it was given, data without any IAC
// passes unchanged, escaped output filters back to itself, and a
// subnegotiation that never ends costs no more than its cap: what follows
// the cap is data again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    wb::TelnetFilter filter;
    std::string out = filter.filterInput(bytes.substr(0, size / 2));
    out += filter.filterInput(bytes.substr(size / 2));
    if (out.size() > size) __builtin_trap();
    if (bytes.find('\xff') == std::string_view::npos && out != bytes) __builtin_trap();
    constexpr std::string_view kSubnegotiation = "\xff\xfa";
    if (bytes.starts_with(kSubnegotiation) && bytes.find('\xff', 2) == std::string_view::npos) {
        const size_t dataFrom = kSubnegotiation.size() + wb::TelnetFilter::kSubnegotiationLimit;
        if (out != bytes.substr(std::min(dataFrom, size))) __builtin_trap();
    }
    std::string escaped = wb::TelnetFilter::escapeOutput(bytes);
    wb::TelnetFilter back;
    if (back.filterInput(escaped) != bytes) __builtin_trap();
    return 0;
}

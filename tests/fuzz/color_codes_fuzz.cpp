#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "screen/screen.h"

// The colour-code language on any text: the first byte gives the print's
// colours and whether the caller has ANSI. The plain text is never longer
// than the text, and a text without code symbols comes out as it went in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    wb::fuzz::Node node;
    wb::CallerRecord caller;
    caller.ansiEnabled = (data[0] & 1);
    wb::ScreenState state;
    wb::Screen screen{node.platform(), node.link, caller, state};
    const std::string_view text = wb::fuzz::textOf(data + 1, size - 1);
    const wb::ColoredText out =
        wb::renderColorCodes(screen, text, (data[0] >> 1) & 31, (data[0] >> 6) & 3, data[0] >> 7);
    wb::fuzz::require(out.plain.size() <= text.size());
    if (text.find_first_of("@^|{}~`") == std::string_view::npos) {
        wb::fuzz::require(out.plain == text);
        wb::fuzz::require(std::string_view(out.colored).ends_with(text));
    }
    return 0;
}

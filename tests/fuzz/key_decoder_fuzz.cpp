#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

// Every key the decoder gives is one character or a zero and a scan code.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wb::KeyDecoder decoder;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (size_t i = 0; i < bytes.size(); i += 3) decoder.feed(bytes.substr(i, 3));
    decoder.flushPending();
    while (decoder.hasKey()) {
        wb::BiosKey key = decoder.nextKey();
        if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] != '\0')) __builtin_trap();
    }
    return 0;
}

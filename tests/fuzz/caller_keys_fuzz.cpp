#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "serial/serial.h"
#include "serial/serial_internal.h"

namespace {

// What the caller's line makes of its bytes, in the link's order: the
// telnet filter (when on), UTF-8 back to code page 437 (when the caller's
// terminal speaks it), then the keys; cut wherever the reads happen to end,
// and the moment after the last byte passed.
struct CallerLine {
    bool telnet = false, utf8 = false, reportExpected = false;

    std::string keysOf(std::string_view bytes, size_t readSize, std::string* decoded) const {
        wb::TelnetFilter filter;
        wb::Utf8Charset charset;
        wb::CallerKeys keys;
        if (reportExpected) keys.expectPositionReport();
        std::string out;
        for (size_t at = 0; at < bytes.size(); at += readSize) {
            std::string plain(bytes.substr(at, readSize));
            if (telnet) plain = filter.filterInput(plain);
            if (utf8) {
                std::string cp437;
                charset.decode(plain, cp437);
                plain = cp437;
            }
            if (decoded) *decoded += plain;
            keys.feed(plain, out);
        }
        keys.expire(out);
        wb::fuzz::require(!keys.holding());
        return out;
    }
};

}  // namespace

// The caller's keys from any bytes. The first byte turns telnet, UTF-8 and
// an expected position report on and gives the size of the reads; the rest
// arrives from the line. The keys are the same however the bytes are cut
// into reads, never more than the bytes, never a DEL (it is Backspace), and
// without an Esc they are the bytes themselves. Any code page 437 text sent
// as UTF-8 reads back as itself, and an ASCII byte from the caller always
// gets through the UTF-8 decoding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const CallerLine line{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
    const size_t readSize = 1 + (data[0] >> 3);
    const std::string_view bytes = wb::fuzz::textOf(data + 1, size - 1);

    std::string decoded;
    const std::string keys = line.keysOf(bytes, bytes.size() + 1, &decoded);
    wb::fuzz::require(line.keysOf(bytes, readSize, nullptr) == keys);
    wb::fuzz::require(keys.size() <= bytes.size());
    wb::fuzz::require(keys.find('\x7f') == std::string::npos);
    if (decoded.find('\x1b') == std::string::npos) {
        std::string expected = decoded;
        std::replace(expected.begin(), expected.end(), '\x7f', '\b');
        wb::fuzz::require(keys == expected);
    }

    wb::Utf8Charset charset;
    std::string encoded;
    charset.appendEncoded(encoded, bytes);
    std::string back;
    for (size_t at = 0; at < encoded.size(); at += readSize)
        charset.decode(std::string_view(encoded).substr(at, readSize), back);
    wb::fuzz::require(back == bytes);

    if (line.utf8 && !line.telnet) {
        auto ascii = [](std::string_view text) {
            std::string out;
            std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            return out;
        };
        wb::fuzz::require(ascii(decoded) == ascii(bytes));
    }
    return 0;
}

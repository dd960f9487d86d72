#include <gtest/gtest.h>

#include <string>

#include "serial/serial.h"

namespace wb {
namespace {

struct FilterCase {
    const char* name;
    std::string input;
    std::string data;
};

std::string bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s += static_cast<char>(c);
    return s;
}

const FilterCase kFilterCases[] = {
    {"plain text", "abc 123", "abc 123"},
    {"doubled 255 is one data byte", bytes({'a', 255, 255, 'b'}), bytes({'a', 255, 'b'})},
    {"negotiations removed", bytes({255, 251, 1, 'x', 255, 253, 3, 255, 252, 1, 255, 254, 31, 'y'}),
     "xy"},
    {"terminal type reply removed",
     bytes({255, 250, 24, 0, 'X', 'T', 'E', 'R', 'M', 255, 240, 'k'}), "k"},
    {"window size with a doubled 255 inside",
     bytes({255, 250, 31, 0, 80, 255, 255, 25, 255, 240, 'q'}), "q"},
    {"single-byte commands removed", bytes({255, 241, 'a', 255, 246, 'b', 255, 249}), "ab"},
    {"stray SE after IAC removed", bytes({'a', 255, 240, 'b'}), "ab"},
    {"subnegotiation cut short by a command", bytes({255, 250, 24, 'z', 255, 251, 1, 'k'}), "k"},
    {"CR NUL and CR LF are left to the link", bytes({'\r', 0, '\r', '\n'}),
     bytes({'\r', 0, '\r', '\n'})},
    {"high bytes other than 255 are data", bytes({0xB3, 0xFE - 1, 'x'}), bytes({0xB3, 0xFD, 'x'})},
    {"a subnegotiation as long as the limit is removed whole",
     bytes({255, 250, 39, 0}) + std::string(TelnetFilter::kSubnegotiationLimit - 2, 'v') +
         bytes({255, 240, 'k'}),
     "k"},
    // The option byte is the first of the limit's bytes; what follows them
    // is data again.
    {"a subnegotiation that never ends gives the line back after the limit",
     bytes({255, 250, 24}) + std::string(TelnetFilter::kSubnegotiationLimit - 1, 'x') + "keys",
     "keys"},
    {"the limit counts doubled 255s inside as their bytes",
     bytes({255, 250, 31}) + std::string(TelnetFilter::kSubnegotiationLimit - 3, 0) +
         bytes({255, 255}) + "ok",
     "ok"},
};

// Feeding the same input whole, byte by byte, or in two pieces cut at any
// point gives the same data.
TEST(TelnetFilter, RemovesCommandsHoweverTheInputIsSplit) {
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        TelnetFilter whole;
        EXPECT_EQ(whole.filterInput(c.input), c.data);

        TelnetFilter single;
        std::string out;
        for (char b : c.input) out += single.filterInput(std::string_view(&b, 1));
        EXPECT_EQ(out, c.data);

        for (size_t cut = 1; cut < c.input.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            TelnetFilter split;
            std::string parts = split.filterInput(std::string_view(c.input).substr(0, cut));
            parts += split.filterInput(std::string_view(c.input).substr(cut));
            EXPECT_EQ(parts, c.data);
        }
    }
}

TEST(TelnetFilter, StateCarriesOverToTheNextCall) {
    TelnetFilter f;
    EXPECT_EQ(f.filterInput(bytes({'a', 255})), "a");
    EXPECT_EQ(f.filterInput(bytes({250, 24})), "");
    EXPECT_EQ(f.filterInput("VT100"), "");
    EXPECT_EQ(f.filterInput(bytes({255, 240, 'z'})), "z");
}

// A client that opens a subnegotiation and never closes it (64 KiB and
// more of it) loses no more than the limit: later keys arrive, and the
// next subnegotiation is removed as ever.
TEST(TelnetFilter, UnendedSubnegotiationSwallowsNoMoreThanTheLimit) {
    TelnetFilter f;
    std::string out = f.filterInput(bytes({255, 250, 24, 0}) + "XTERM");
    std::string filler(70000, '\0');
    for (size_t at = 0; at < filler.size(); at += 1000) out += f.filterInput(filler.substr(at, 1000));
    out += f.filterInput("yes");
    // The limit's bytes are the option, 0, XTERM and the start of the filler.
    const size_t dropped = TelnetFilter::kSubnegotiationLimit - 7;
    EXPECT_EQ(out.size(), filler.size() - dropped + 3);
    EXPECT_TRUE(out == std::string(filler.size() - dropped, '\0') + "yes");
    EXPECT_EQ(f.filterInput(bytes({255, 250, 24, 0, 'V', 'T', 255, 240, 'z'})), "z");
}

TEST(TelnetFilter, OutputDoubles255Only) {
    EXPECT_EQ(TelnetFilter::escapeOutput(bytes({'a', 255, 254, 255})),
              bytes({'a', 255, 255, 254, 255, 255}));
    EXPECT_EQ(TelnetFilter::escapeOutput("plain\r\n"), "plain\r\n");
    EXPECT_EQ(TelnetFilter::escapeOutput(""), "");
}

}  // namespace
}  // namespace wb

// What the caller's bytes become at the link's edge: UTF-8 back to code
// page 437, and the keys the door takes (DEL as Backspace, escape
// sequences as one key, a lone Esc), however the bytes are split.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "serial/serial_internal.h"
#include "support/fake_platform.h"

namespace wb {
namespace {

// Takes codes as numbers, so high bytes can be written without a hex escape swallowing the letter
// after it. A zero would be kept as a byte.
std::string bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s += static_cast<char>(c);
    return s;
}

// Runs feed on the input whole, a byte at a time, and cut in two at every
// point; each way must give the same result.
void everySplit(const std::string& input, const std::string& expected,
                const std::function<std::string(const std::vector<std::string_view>&)>& run) {
    // The pieces are views into the input, which outlives each run, so nothing is copied.
    EXPECT_EQ(run({input}), expected) << "whole";
    std::vector<std::string_view> single;
    for (size_t i = 0; i < input.size(); ++i)
        single.push_back(std::string_view(input).substr(i, 1));
    EXPECT_EQ(run(single), expected) << "a byte at a time";
    // Cuts fall strictly inside the input: three bytes are cut after 1 and after 2, a single byte
    // not at all.
    for (size_t cut = 1; cut < input.size(); ++cut) {
        EXPECT_EQ(
            run({std::string_view(input).substr(0, cut), std::string_view(input).substr(cut)}),
            expected)
            << "cut at " << cut;
    }
}

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::string cp437;
};

// A literal is broken after a hex escape where the next letter could be read as another digit:
// "\xAC" then "b". The over-long cases spell characters in more bytes than they need: C0 AF would
// come to 0x2F, the slash, and E0 83 A9 to E9, the accented letter that C3 A9 gives properly. Both
// must vanish, not turn into keys. After a bad or cut-short character, decoding goes on with the
// next byte that can start one.
const DecodeCase kDecodeCases[] = {
    {"plain ASCII and controls", "abc\r\x1b\x7f", "abc\r\x1b\x7f"},
    {"accented letter", "\xC3\xA9", bytes({0x82})},
    {"box drawing", "\xE2\x94\x80\xE2\x95\x94", bytes({0xC4, 0xC9})},
    {"block and shade", "\xE2\x96\x88\xE2\x96\x91", bytes({0xDB, 0xB0})},
    {"no-break space is 255", "\xC2\xA0", bytes({0xFF})},
    {"Greek and maths", "\xCE\xB1\xE2\x88\x9E", bytes({0xE0, 0xEC})},
    {"euro sign has no code",
     "a\xE2\x82\xAC"
     "b",
     "ab"},
    {"four-byte character has no code",
     "\xF0\x9F\x98\x80"
     "x",
     "x"},
    {"a PC symbol of a control code is no key", "\xE2\x98\xBA\xE2\x8C\x82", ""},
    {"over-long slash",
     "\xC0\xAF\xE0\x80\xAF"
     "k",
     "k"},
    {"over-long form of a letter that has a code",
     "\xE0\x83\xA9\xC1\xA9"
     "k",
     "k"},
    {"surrogate half",
     "\xED\xA0\x80"
     "k",
     "k"},
    {"beyond the last character",
     "\xF4\x90\x80\x80\xF5\x80"
     "k",
     "k"},
    {"stray continuation bytes",
     "\x80\xBF"
     "k",
     "k"},
    {"a character cut short by ASCII",
     "\xE2\x94"
     "A\xC3"
     "B",
     "AB"},
    {"a character cut short by another start", "\xE2\xC3\xA9", bytes({0x82})},
    {"raw code page 437 from a terminal that is not UTF-8", bytes({0x82, 0xC4, 'z'}), "z"},
};

TEST(Utf8Charset, CallerCharactersBackToCodePage437HoweverSplit) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        everySplit(c.utf8, c.cp437, [](const std::vector<std::string_view>& pieces) {
            // One decoder takes the pieces of a run in turn, because the start of a character may
            // have to wait in it for the next piece. A new one for each run keeps leftovers out.
            Utf8Charset charset;
            std::string out;
            for (auto piece : pieces) charset.decode(piece, out);
            return out;
        });
    }
}

TEST(Utf8Charset, UpperHalfGoesOutAsItsGlyphAndComesBackAsItself) {
    Utf8Charset charset;
    for (int code = 128; code < 256; ++code) {
        SCOPED_TRACE(code);
        const std::string byte(1, static_cast<char>(code));
        std::string utf8;
        charset.appendEncoded(utf8, byte);
        // No code from 128 up may go out as a single byte; even 255 becomes the pair C2 A0.
        ASSERT_GE(utf8.size(), 2u);
        // Byte 0xFF begins a telnet command, and UTF-8 has no place for it.
        EXPECT_EQ(utf8.find('\xFF'), std::string::npos) << "never a telnet IAC";
        std::string back;
        charset.decode(utf8, back);
        EXPECT_EQ(back, byte);
    }
    std::string out;
    // Escape sequences, line ends and the bell must reach the terminal as they are, or colours and
    // positions would break.
    charset.appendEncoded(out,
                          "\x1b[2J\r\n\x07"
                          "abc\x7f");
    EXPECT_EQ(out,
              "\x1b[2J\r\n\x07"
              "abc\x7f")
        << "below 128 nothing changes";
    out.clear();
    charset.appendEncoded(out, bytes({0xC9, 0xCD, 0xBB, ' ', 0xFE}));
    EXPECT_EQ(out, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\xA0");
}

struct KeysCase {
    const char* name;
    std::string input;
    std::string keys;         // what the bytes decide
    std::string afterMoment;  // what the moment after them adds
    // Set when the door has asked the terminal for its cursor position, so the answer is let
    // through.
    bool reportExpected = false;
};

// The two results part what is certain from what only silence decides. For "\x1b\x1b[A" the second
// Esc proves the first was a key, then opens a sequence that is dropped. A lone Esc could still
// begin a sequence, so it comes out only after the moment. A control code inside a sequence ends
// it and is kept: "\x1b[1\ra" gives "\ra".
const KeysCase kKeysCases[] = {
    {"letters and Enter pass", "ab\r", "ab\r", ""},
    {"DEL is Backspace", "plan\x7fs", "plan\bs", ""},
    {"Backspace stays Backspace", "a\b", "a\b", ""},
    {"cursor keys are dropped whole",
     "\x1b[A\x1b[D\x1b[C\x1b[B"
     "x",
     "x", ""},
    {"application cursor keys",
     "\x1bOA\x1bOD"
     "y",
     "y", ""},
    {"Home, End and the editing keys",
     "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[3~\x1b[5~"
     "z",
     "z", ""},
    {"modified keys and function keys",
     "\x1b[1;5D\x1b[15~\x1bOP"
     "k",
     "k", ""},
    {"the Linux console's F1 to F5",
     "\x1b[[A\x1b[[E"
     "k",
     "k", ""},
    {"a lone Esc waits for its moment", "\x1b", "", "\x1b"},
    {"Esc Esc: the first is a key", "\x1b\x1b[A", "\x1b", ""},
    {"Esc and a letter (Alt) is Esc then the letter", "\x1bx", "\x1bx", ""},
    {"Esc and Enter", "\x1b\r", "\x1b\r", ""},
    {"an unfinished sequence is dropped after the moment", "\x1b[1;", "", ""},
    {"an unfinished SS3 is dropped after the moment", "\x1bO", "", ""},
    {"a control code cuts a sequence short and counts",
     "\x1b[1\r"
     "a",
     "\ra", ""},
    {"SS3 cut by a control code", "\x1bO\r", "\r", ""},
    {"DEL cuts a sequence short and is Backspace", "\x1b[2\x7f", "\b", ""},
    {"a high byte cuts a sequence short",
     "\x1b["
     "\x82"
     "q",
     "\x82q", ""},
    {"an over-long sequence is still one key", "\x1b[" + std::string(100, '1') + "~m", "m", ""},
    {"a cursor report nobody asked for is dropped",
     "\x1b[12;40R"
     "n",
     "n", ""},
    {"the probe's cursor report passes",
     "\x1b[12;40R"
     "n",
     "\x1b[12;40Rn", "", true},
    {"only the report passes, not other keys", "\x1b[A\x1b[5;1R", "\x1b[5;1R", "", true},
};

TEST(CallerKeys, SequencesDelAndEscHoweverSplit) {
    for (const KeysCase& c : kKeysCases) {
        SCOPED_TRACE(c.name);
        // The bar divides the two results in one string, so a byte that comes out too early fails
        // too: a lone Esc must give "|\x1b", not "\x1b|".
        everySplit(c.input, c.keys + "|" + c.afterMoment,
                   [&](const std::vector<std::string_view>& pieces) {
                       CallerKeys keys;
                       // The report must be announced before its bytes arrive; otherwise it is
                       // dropped like a cursor key.
                       if (c.reportExpected) keys.expectPositionReport();
                       std::string out;
                       for (auto piece : pieces) keys.feed(piece, out);
                       out += "|";
                       // Expiring settles what is held in one of two ways: a bare Esc is given out
                       // as a key, a sequence already begun is thrown away.
                       if (keys.holding()) keys.expire(out);
                       EXPECT_FALSE(keys.holding());
                       return out;
                   });
    }
}

TEST(CallerKeys, ReportPassesOnceAndAPurgeForgetsIt) {
    CallerKeys keys;
    std::string out;
    keys.expectPositionReport();
    // Two reports arrive in one piece. The first uses up the expectation, so the second is
    // dropped.
    keys.feed("\x1b[1;1R\x1b[1;1R", out);
    EXPECT_EQ(out, "\x1b[1;1R");

    out.clear();
    keys.expectPositionReport();
    keys.feed("\x1b[", out);
    // A purge falls in the middle of a report. If the start were still held, "2;2R" would complete
    // it instead of coming out as typed text.
    keys.reset();
    EXPECT_FALSE(keys.holding());
    keys.feed("2;2Rx", out);
    EXPECT_EQ(out, "2;2Rx") << "the held start went with the purge";
    out.clear();
    // A whole report after the purge tests the other half of the reset: the expectation must be
    // gone as well as the held bytes.
    keys.feed("\x1b[3;3R", out);
    EXPECT_EQ(out, "") << "the purge forgot the question";
}

struct CharsetCase {
    const char* name;
    const char* setting;  // WISHBOARD_CHARSET, or null
    const char* commandLine;
    CallerCharset expected;
};

TEST(CallerCharset, FromTheSettingOrTheSwitch) {
    // The setting is taken with or without the dash and in either case. The switch counts only as
    // a word of its own, so neither "/UTF8X" nor the path "/UTF8/door.cfg" turns it on.
    const CharsetCase cases[] = {
        {"neither", nullptr, "door.cfg", CallerCharset::Cp437},
        {"setting", "utf8", "door.cfg", CallerCharset::Utf8},
        {"setting in capitals", "UTF8", "door.cfg", CallerCharset::Utf8},
        {"another setting", "cp437", "door.cfg", CallerCharset::Cp437},
        {"spelt with a dash", "utf-8", "door.cfg", CallerCharset::Utf8},
        {"spelt with a dash in capitals", "UTF-8", "door.cfg", CallerCharset::Utf8},
        {"a dash in mixed case", "Utf-8", "door.cfg", CallerCharset::Utf8},
        {"another spelling", "utf_8", "door.cfg", CallerCharset::Cp437},
        {"switch", nullptr, "door.cfg /UTF8", CallerCharset::Utf8},
        {"switch in small letters among others", nullptr, "door.cfg /fd /utf8 /4",
         CallerCharset::Utf8},
        {"switch only as a whole word", nullptr, "door.cfg /UTF8X", CallerCharset::Cp437},
        {"a path holding it is not the switch", nullptr, "/UTF8/door.cfg", CallerCharset::Cp437},
        {"empty command line", nullptr, "", CallerCharset::Cp437},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeEnvironment env;
        // Null leaves the variable unset, which is different from a setting that is not
        // recognised.
        if (c.setting) env.set("WISHBOARD_CHARSET", c.setting);
        EXPECT_EQ(callerCharsetFor(env, c.commandLine), c.expected);
        // A setting the door takes for neither set is named for the log.
        const bool unknown = c.setting && c.expected == CallerCharset::Cp437;
        // The setting comes back as it was spelled. An unset variable yields nothing, but "cp437"
        // is reported too, although the result is that same set.
        EXPECT_EQ(unknownCharsetSetting(env),
                  unknown ? std::optional<std::string>(c.setting) : std::nullopt);
    }
}

struct TcpSpecCase {
    const char* spec;
    bool valid;
    const char* host;
    const char* port;
};

TEST(TcpSpec, HostAndPort) {
    // Ports run from 1 to 65535, so 0 and 65536 mark both ends. An IPv6 host needs brackets
    // because it holds colons itself, and loses them in the result. The port stays text, and "23x"
    // is refused as a whole, not read as 23.
    const TcpSpecCase cases[] = {
        {"tcp:127.0.0.1:2323", true, "127.0.0.1", "2323"},
        {"tcp:localhost:1", true, "localhost", "1"},
        {"tcp:[::1]:65535", true, "::1", "65535"},
        {"tcp:127.0.0.1:0", false, "", ""},
        {"tcp:127.0.0.1:65536", false, "", ""},
        {"tcp:127.0.0.1:", false, "", ""},
        {"tcp::2323", false, "", ""},
        {"tcp:127.0.0.1:23x", false, "", ""},
        {"tcp:127.0.0.1", false, "", ""},
        {"fd:3", false, "", ""},
    };
    for (const TcpSpecCase& c : cases) {
        SCOPED_TRACE(c.spec);
        auto address = parseTcpSpec(c.spec);
        // A wrong verdict ends the test here, so host and port are never compared for a spec that
        // should have been refused.
        ASSERT_EQ(address.has_value(), c.valid);
        if (!address) continue;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

}  // namespace
}  // namespace wb

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace wb {
namespace {

BiosKey ext(unsigned char scanCode) { return BiosKey{'\0', static_cast<char>(scanCode)}; }
BiosKey ch(char c) { return BiosKey(1, c); }

constexpr unsigned char kF1 = 0x3B, kF2 = 0x3C, kEnd = 0x4F, kDelete = 0x53;

std::vector<BiosKey> drain(KeyDecoder& decoder) {
    std::vector<BiosKey> keys;
    while (decoder.hasKey()) keys.push_back(decoder.nextKey());
    return keys;
}

// Bytes fed in one piece, or one piece per chunk; a pause afterwards.
std::vector<BiosKey> decode(const std::vector<std::string>& chunks) {
    KeyDecoder decoder;
    for (const std::string& c : chunks) decoder.feed(c);
    decoder.flushPending();
    return drain(decoder);
}

struct Case {
    std::string bytes;
    std::vector<BiosKey> keys;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // plain keys, Enter, Backspace
        {"aZ9 ~", {ch('a'), ch('Z'), ch('9'), ch(' '), ch('~')}},
        {"\x03\t", {ch('\x03'), ch('\t')}},
        {"\r", {ch('\r')}},
        {"\n", {ch('\r')}},
        {"\r\n", {ch('\r')}},
        {"\r\r\n\n", {ch('\r'), ch('\r'), ch('\r')}},
        {"\x7f\b", {ch('\b'), ch('\b')}},
        {std::string("\0a", 2), {ch('a')}},
        // arrows and Home
        {"\x1b[A\x1b[B\x1b[C\x1b[D",
         {ext(scan::Up), ext(scan::Down), ext(scan::Right), ext(scan::Left)}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD",
         {ext(scan::Up), ext(scan::Down), ext(scan::Right), ext(scan::Left)}},
        {"\x1b[H\x1b[1~\x1b[7~\x1bOH",
         {ext(scan::Home), ext(scan::Home), ext(scan::Home), ext(scan::Home)}},
        {"\x1b[F\x1b[4~\x1b[3~", {ext(kEnd), ext(kEnd), ext(kDelete)}},
        // function keys in xterm, VT220 and linux console forms
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(kF1), ext(kF2), ext(scan::F3), ext(scan::F4)}},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {ext(kF1), ext(kF2), ext(scan::F3), ext(scan::F4)}},
        {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {ext(kF1), ext(kF2), ext(scan::F3), ext(scan::F4), ext(scan::F5)}},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {ext(scan::F5), ext(scan::F6), ext(scan::F7), ext(scan::F8), ext(scan::F9),
          ext(scan::F10)}},
        // Alt by ESC prefix or by the meta bit
        {"\x1bx\x1bX\x1bn\x1bN",
         {ext(scan::AltX), ext(scan::AltX), ext(scan::AltN), ext(scan::AltN)}},
        {"\033a\033z", {ext(0x1E), ext(0x2C)}},
        {"\xf8", {ext(scan::AltX)}},
        {"\xd8q", {ext(scan::AltX), ch('q')}},
        {"\xee", {ext(scan::AltN)}},
        {"\316a", {ext(scan::AltN), ch('a')}},
        // Esc alone, and twice
        {"\x1b", {ch('\x1b')}},
        {"\x1b\x1b[A", {ch('\x1b'), ext(scan::Up)}},
        // sequences nobody here knows are swallowed whole
        {"\x1b[1;5Aq", {ch('q')}},
        {"\x1b[99~q", {ch('q')}},
        {"\x1b[200~q", {ch('q')}},
        {"\x1bO2Pq", {ch('q')}},
        {"\x1b[[Zq", {ch('q')}},
        {"\x1b[[\rq", {ch('\r'), ch('q')}},
        {"\0331q", {ch('q')}},
        // UTF-8 from the sysop's terminal becomes code page 437
        {"\xc3\xa9", {ch('\x82')}},                              // e acute
        {"\xe2\x94\x80\xe2\x95\x94", {ch('\xc4'), ch('\xc9')}},  // box drawing
        {"\xce\xb1\xce\xa3", {ch('\xe0'), ch('\xe4')}},          // alpha, Sigma: not Alt-N
        {"\xc2\xa0", {ch('\xff')}},
        {"\xe2\x82\xac!", {ch('!')}},      // the euro sign has no code
        {"\xe2\x98\xba!", {ch('!')}},      // nor do control-code symbols
        {"\xff\x80\xc0\xaf!", {ch('!')}},  // invalid and overlong
        {"\xed\xa0\x80!", {ch('!')}},      // a surrogate
        {"\xc3!", {ch('!')}},              // a cut-off character
    };
    return table;
}

TEST(KeyDecoderTest, DecodesTerminalBytesToBiosKeys) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decode({c.bytes}), c.keys);
    }
}

TEST(KeyDecoderTest, SplitFeedsDecodeTheSame) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::vector<std::string> bytes;
        for (char b : c.bytes) bytes.emplace_back(1, b);
        EXPECT_EQ(decode(bytes), c.keys) << "byte by byte";
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            EXPECT_EQ(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys)
                << "cut " << cut;
        }
    }
}

TEST(KeyDecoderTest, AnUnfinishedSequenceWaitsForMoreBytesOrAPause) {
    struct Waiting {
        std::string bytes;
        std::vector<BiosKey> afterPause;
    };
    const Waiting cases[] = {
        {"\x1b", {ch('\x1b')}},
        {"\x1b[", {ch('\x1b'), ch('[')}},
        {"\x1b[1", {ch('\x1b'), ch('['), ch('1')}},
        {"\x1bO", {ext(0x18)}},  // Alt-O
        {"\xce", {ext(scan::AltN)}},
        {"\xe2\x94", {}},
    };
    for (const Waiting& w : cases) {
        SCOPED_TRACE(testing::PrintToString(w.bytes));
        KeyDecoder decoder;
        decoder.feed(w.bytes);
        EXPECT_FALSE(decoder.hasKey());
        EXPECT_TRUE(decoder.hasPending());
        decoder.flushPending();
        EXPECT_FALSE(decoder.hasPending());
        EXPECT_EQ(drain(decoder), w.afterPause);
    }
}

TEST(KeyDecoderTest, KeysAfterALoneEscAreOrdinaryKeys) {
    KeyDecoder decoder;
    decoder.feed("a\x1b");
    EXPECT_EQ(decoder.nextKey(), ch('a'));
    EXPECT_FALSE(decoder.hasKey());
    decoder.flushPending();
    decoder.feed("[A");
    EXPECT_EQ(drain(decoder), (std::vector<BiosKey>{ch('\x1b'), ch('['), ch('A')}));
    EXPECT_EQ(decoder.nextKey(), BiosKey());
}

TEST(KeyDecoderTest, ClearDropsKeysAndPendingBytes) {
    KeyDecoder decoder;
    decoder.feed("ab\r");
    decoder.feed("\x1b[1");
    decoder.clear();
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_FALSE(decoder.hasPending());
    decoder.feed("~\n");  // neither the end of the old sequence nor CR's partner
    EXPECT_EQ(drain(decoder), (std::vector<BiosKey>{ch('~'), ch('\r')}));
}

// Whatever the terminal sends, every key is a character or a zero byte and a
// scan code, and nothing stays held back after a pause.
TEST(KeyDecoderTest, ArbitraryBytesGiveOnlyWellFormedKeys) {
    KeyDecoder decoder;
    uint32_t seed = 2024;
    for (int chunk = 0; chunk < 2000; ++chunk) {
        std::string bytes;
        for (int i = 0; i < 12; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned char b = static_cast<unsigned char>(seed >> 24);
            // Mostly the bytes sequences are made of, some of anything.
            bytes += (b & 3) != 0 ? "\x1b[O;1~A\r\n\xce\xe2"[b % 11] : static_cast<char>(b);
        }
        decoder.feed(bytes);
        decoder.flushPending();
        ASSERT_FALSE(decoder.hasPending());
        for (BiosKey k = decoder.nextKey(); !k.empty(); k = decoder.nextKey()) {
            if (k[0] == '\0') {
                ASSERT_EQ(k.size(), 2u);
            } else {
                ASSERT_EQ(k.size(), 1u);
            }
        }
    }
}

TEST(KeyDecoderTest, AnEndlessSequenceIsNotHeldBackForever) {
    KeyDecoder decoder;
    decoder.feed("\x1b[" + std::string(1000, '1'));
    EXPECT_TRUE(decoder.hasKey());  // given up on, not kept waiting for its end
    decoder.feed("~z");
    decoder.flushPending();
    const std::vector<BiosKey> keys = drain(decoder);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), ch('z'));
    for (const BiosKey& k : keys) EXPECT_NE(k, ch('\x1b'));
}

}  // namespace
}  // namespace wb

/*
 * Checks how colour codes inside a text turn into ANSI sequences, and which plain text is left
 * once the codes are taken out. Tables first pin ansiColorSequence and renderColorCodes to exact
 * strings, so a misplaced sequence fails as surely as a wrong colour. renderStepByStep then works
 * out the same rules in a slower way, and both renderers must agree on 3000 repeatable mixed
 * texts. The last test feeds in very long inputs. The results also depend on
 * caller.graphicsPreferred, which the tests that need it off change before they render.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace wb::test {
namespace {

// Sequences written out once for the expectations below.
const std::string S7 = sgr("0;37", "40");
const std::string S3 = sgr("0;36", "40");
const std::string S11 = sgr("1;36", "40");
const std::string S12 = sgr("1;31", "40");
const std::string S15 = sgr("1;37", "40");
// A bright blinking colour takes two sequences, because the first number holds either 1 (bright)
// or 5 (blink). The bright one goes first and the blinking one adds to it.
const std::string B12 = S12 + sgr("5;31", "40");
const std::string B15 = S15 + sgr("5;37", "40");

using ColorCodesTest = ScreenTest;

TEST_F(ColorCodesTest, ColorSequencesFollowBothTables) {
    struct Case {
        int fg, bg;
        const char* fgPart;
        const char* bgPart;
    };
    // Colours 0 to 7 take intensity 0 and 8 to 15 take intensity 1. The numbers follow the PC
    // order, where 1 is blue and 4 is red, while ANSI has them the other way round: 1 becomes 34
    // and 4 becomes 31.
    const Case cases[] = {
        {0, 0, "\x1b[0;30;", "40m"},
        {1, 1, "\x1b[0;34;", "44m"},
        {2, 2, "\x1b[0;32;", "42m"},
        {3, 3, "\x1b[0;36;", "46m"},
        {4, 4, "\x1b[0;31;", "41m"},
        {5, 5, "\x1b[0;35;", "45m"},
        {6, 6, "\x1b[0;33;", "43m"},
        {7, 7, "\x1b[0;37;", "47m"},
        {8, 0, "\x1b[1;30;", "40m"},
        {9, 0, "\x1b[1;34;", "40m"},
        {10, 0, "\x1b[1;32;", "40m"},
        {11, 0, "\x1b[1;36;", "40m"},
        {12, 0, "\x1b[1;31;", "40m"},
        {13, 0, "\x1b[1;35;", "40m"},
        {14, 0, "\x1b[1;33;", "40m"},
        {15, 0, "\x1b[1;37;", "40m"},
        // Values outside the tables: bright white, black.
        {16, 9, "\x1b[1;37;", "40m"},
        {-1, -1, "\x1b[1;37;", "40m"},
        {99, 8, "\x1b[1;37;", "40m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fg " << c.fg << " bg " << c.bg);
        const AnsiColor seq = ansiColorSequence(screen, c.fg, c.bg);
        EXPECT_EQ(seq.foreground, c.fgPart);
        EXPECT_EQ(seq.background, c.bgPart);
        // Both parts together are ten characters, as in "\x1b[0;37;40m". renderStepByStep relies
        // on this length when it patches the intensity digit at offsets 2 and 12.
        EXPECT_EQ(seq.foreground.size() + seq.background.size(), 10u);
    }
}

TEST_F(ColorCodesTest, WithoutGraphicsEveryPairIsBrightWhiteOnBlack) {
    caller.graphicsPreferred = false;
    // Dark, bright and background values are mixed so that neither argument can show through.
    for (int fg : {0, 4, 12}) {
        for (int bg : {0, 3, 7}) {
            const AnsiColor seq = ansiColorSequence(screen, fg, bg);
            EXPECT_EQ(seq.foreground + seq.background, S15) << fg << " on " << bg;
        }
    }
}

TEST_F(ColorCodesTest, RendersSpansByTheAlgorithm) {
    struct Case {
        const char* name;
        std::string text;
        int fg, blink;
        std::string colored, plain;
    };
    // A closed pair leaves both results, but a symbol that is never closed stays in the coloured
    // text. In the plain text it goes only if it has a prefix: "a*}b" gives "ab", while "a^b"
    // stays whole. When a span closes, the colour of the whole print comes back, not that of an
    // enclosing span, so "ef" in "@ab^cd^ef@gh" is colour 7.
    const Case cases[] = {
        {"blinking span in the prompt", " Press <%}ENTER}> to Continue ", 12, 0,
         S12 + " Press <" + kReset + B15 + "ENTER" + kReset + S12 + "> to Continue ",
         " Press <ENTER> to Continue "},
        {"prefixed symbol never closed", "a*}b", 7, 0, S7 + "a*}b", "ab"},
        {"bare symbol never closed", "a^b", 7, 0, S7 + "a^b", "a^b"},
        {"bright span then dark span", "@x@*@y@", 7, 0,
         S7 + kReset + S11 + "x" + kReset + S7 + kReset + S3 + "y" + kReset + S7, "xy"},
        {"inner span ends the outer colour", "@ab^cd^ef@gh", 7, 0,
         S7 + kReset + S11 + "ab" + kReset + S12 + "cd" + kReset + S7 + "ef" + kReset + S7 + "gh",
         "abcdefgh"},
        {"dark and blinking, either order", "%*{x{*%~y~", 7, 0,
         S7 + kReset + sgr("5;33", "40") + "x" + kReset + S7 + kReset + sgr("5;34", "40") + "y" +
             kReset + S7,
         "xy"},
        {"blinking bright backquote", "%`x`", 7, 0,
         S7 + kReset + sgr("1;32", "40") + sgr("5;32", "40") + "x" + kReset + S7, "x"},
        {"prefix before a closing symbol stays inside", "}a*}", 7, 0,
         S7 + kReset + S15 + "a*" + kReset + S7, "a"},
        {"blinking print: the tail blinks again", "a@b@c", 12, 1,
         B12 + "a" + kReset + S11 + "b" + kReset + B12 + "c", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColoredText out = renderColorCodes(screen, c.text, c.fg, 0, c.blink);
        EXPECT_EQ(out.colored, c.colored);
        EXPECT_EQ(out.plain, c.plain);
    }
}

// Background 1 must show as 44 in all three sequences: before the span, in it and after it. A span
// picks only its foreground, here 14 for the brace.
TEST_F(ColorCodesTest, SpanBackgroundIsThePrintBackground) {
    const ColoredText out = renderColorCodes(screen, "{x{", 7, 1, 0);
    EXPECT_EQ(out.colored,
              sgr("0;37", "44") + kReset + sgr("1;33", "44") + "x" + kReset + sgr("0;37", "44"));
}

// With graphics off, every sequence is bright white on black, so colours 4 and 2 disappear, yet
// the symbols are still consumed and the resets still sent.
TEST_F(ColorCodesTest, WithoutGraphicsCodesStillLeaveThePlainText) {
    caller.graphicsPreferred = false;
    const ColoredText out = renderColorCodes(screen, "@x@*@y@", 4, 2, 0);
    EXPECT_EQ(out.plain, "xy");
    EXPECT_EQ(out.colored,
              S15 + kReset + S15 + "x" + kReset + S15 + kReset + S15 + "y" + kReset + S15);
}

// The rendering algorithm step by step as written: each span rebuilds the
// whole coloured text and the scan resumes one place after the opening
// symbol. Slow, but a direct check of the one-pass renderer.
ColoredText renderStepByStep(Screen& screen, const std::string& text, int fg, int bg, int blink) {
    // The prefixes * and % are not in this list, so alone they neither open nor close a span.
    const std::string symbols = "@^|{}~`";
    auto colorOf = [](char c) {
        switch (c) {
            case '@':
                return 11;
            case '^':
                return 12;
            case '|':
                return 13;
            case '{':
                return 14;
            case '}':
                return 15;
            case '~':
                return 9;
            case '`':
                return 10;
            default:
                return 0;
        }
    };
    auto isSym = [&](char c) { return symbols.find(c) != std::string::npos; };
    auto isDouble = [](char a, char b) { return (a == '%' && b == '*') || (a == '*' && b == '%'); };
    auto seq = [&](int f, int blinking) {
        const AnsiColor parts = ansiColorSequence(screen, f, bg);
        std::string once = parts.foreground + parts.background;
        if (blinking == 0) return once;
        // A dark colour needs one sequence: changing the digit at offset 2 turns "0;36" into
        // "5;36".
        if (f <= 7) {
            once[2] = '5';
            return once;
        }
        std::string twice = once + once;
        // Offset 12 is the intensity digit of the second copy, ten characters after the first one
        // at offset 2. Colour 12 so gives "1;31" followed by "5;31".
        twice[12] = '5';
        return twice;
    };

    std::string plain = text;
    // Prefixed symbols leave the plain text first, closed or not. After an erase the index still
    // moves on, so a character that slid into place is skipped: "*@*@" becomes "*@", not an empty
    // text. A different stepping would change the plain result.
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i + 2 < plain.size() && isDouble(plain[i], plain[i + 1]) && isSym(plain[i + 2])) {
            plain.erase(i, 3);
        }
        if (i + 1 < plain.size() && (plain[i] == '*' || plain[i] == '%') && isSym(plain[i + 1])) {
            plain.erase(i, 2);
        }
    }
    std::string colored = seq(fg, blink) + text;
    // The scan runs over a string that grows as it goes. After a rebuild, the next position lies
    // inside the inserted sequences, which hold no symbols, so the scan soon reaches the span's
    // own content and finds nested symbols there.
    for (size_t p = 0; p < colored.size(); ++p) {
        const char c = colored[p];
        if (!isSym(c)) continue;
        const size_t q = colored.find(c, p + 1);
        if (q == std::string::npos) continue;
        int color = colorOf(c);
        // A closed pair removes the first two such symbols still in the plain text, wherever they
        // stand. In "*@a@b@" the prefixed one is already gone, so the pair takes both others: the
        // plain text is "ab", although the last @ stays in the coloured text.
        for (int k = 0; k < 2; ++k) {
            const size_t at = plain.find(c);
            if (at != std::string::npos) plain.erase(at, 1);
        }
        bool spanBlinks = false;
        size_t head = p;
        // The two-character prefix has to be tested first, or "%*{" would match the single * and
        // leave the % in the text. A * lowers the colour by 8, from 14 to 6 for the brace, and a %
        // makes the span blink.
        if (p >= 2 && isDouble(colored[p - 2], colored[p - 1])) {
            head = p - 2, color -= 8, spanBlinks = true;
        } else if (p >= 1 && colored[p - 1] == '*') {
            head = p - 1, color -= 8;
        } else if (p >= 1 && colored[p - 1] == '%') {
            head = p - 1, spanBlinks = true;
        }
        // The prefix is cut by starting at head, and both symbols are dropped. Only the closing
        // symbol itself goes, so a * or % just before it stays in the span.
        colored = colored.substr(0, head) + kReset + seq(color, spanBlinks ? 1 : 0) +
                  colored.substr(p + 1, q - p - 1) + kReset + seq(fg, blink) +
                  colored.substr(q + 1);
    }
    return {colored, plain};
}

TEST_F(ColorCodesTest, AgreesWithTheStepByStepAlgorithmOnMixedTexts) {
    const std::string alphabet = "@^|{}~`*%ab";
    // The fixed seed makes every run use the same texts. The unsigned product may wrap, which is
    // well defined, and the draw takes 15 of the upper bits.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Lengths run from 0 to 23, so the empty text is covered too. Seven of the eleven letters
        // are symbols and two are prefixes, which makes nested, unclosed and prefixed cases
        // frequent.
        const size_t length = next() % 24;
        for (size_t i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
        const int fg = static_cast<int>(next() % 16), blink = static_cast<int>(next() % 2);
        SCOPED_TRACE(text);
        const ColoredText fast = renderColorCodes(screen, text, fg, 2, blink);
        const ColoredText slow = renderStepByStep(screen, text, fg, 2, blink);
        ASSERT_EQ(fast.colored, slow.colored);
        ASSERT_EQ(fast.plain, slow.plain);
    }
}

TEST_F(ColorCodesTest, LongTextsFullOfCodesFinish) {
    std::string pairs;
    for (int i = 0; i < 2000; ++i) pairs += "@x";
    const ColoredText paired = renderColorCodes(screen, pairs, 7, 0, 0);
    EXPECT_EQ(paired.plain, std::string(2000, 'x'));
    size_t spans = 0;
    // Each span opens with S11 once and the text between spans uses S7, so counting S11 counts the
    // spans: 2000 symbols pair up into 1000.
    for (size_t at = paired.colored.find(S11); at != std::string::npos;
         at = paired.colored.find(S11, at + 1)) {
        ++spans;
    }
    EXPECT_EQ(spans, 1000u);

    // A configuration line of a megabyte, all codes: one pass, not one
    // copy of the text per span.
    std::string mixed;
    const std::string symbols = "@^|{}~`*%";
    // Since 7 and 9 share no factor, nine steps visit all nine characters, in the order @ * ~ { ^
    // % ` } |. The text therefore repeats one dark and one blinking prefix throughout.
    for (int i = 0; i < 1000000; ++i) mixed += symbols[static_cast<size_t>(i * 7 % 9)];
    const ColoredText out = renderColorCodes(screen, mixed, 7, 0, 0);
    EXPECT_LE(out.plain.size(), mixed.size());
    EXPECT_EQ(out.colored.rfind(S7, 0), 0u);
}

}  // namespace
}  // namespace wb::test

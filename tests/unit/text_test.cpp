/*
 * Checks the text routines: counted strings, blanks, character search, layout, case conversion and
 * numbers, largely by tables of inputs and expected results. Literals go in through Lit and
 * std::strings through View; results come back through Str, so that gtest compares and prints
 * std::strings. A text holds at most 255 characters, and several cases sit on that limit.
 * ExtendedKey is a global flag that the case tests change and must leave false. The last two tests
 * run seeded random numbers through the real conversions, once against their own digits and once
 * against the C library.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Takes the length from the view, so the characters need no closing zero. A counted string passed
// here converts to a view first.
std::string Str(TextView v) {
    return std::string(reinterpret_cast<const char*>(v.Chars), v.Length);
}

// The view only borrows the characters of s, so s must live as long as the view is used. The
// length is cut to one byte: a string of 256 characters would become an empty text, so callers
// stay within 255.
TextView View(const std::string& s) {
    return TextView{reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size())};
}

// Captured during static initialisation, before any test touches the flag.
const bool ExtendedKeyAtStart = ExtendedKey;

TEST(TextCountedString, CopiesCutAtCapacityAndSurviveOverlap) {
    // 255 is the most a one-byte length can tell, so the 300 characters are cut there.
    EXPECT_EQ(Lit(std::string(300, 'x').c_str()).Length, 255);

    // A capacity of four is small enough to overflow by assignment, by appending a text and by
    // appending one character.
    CountedString<4> small;
    small = Lit("abcdef");
    EXPECT_EQ(Str(small), "abcd");
    small += Lit("zz");
    EXPECT_EQ(Str(small), "abcd");
    small = Lit("ab");
    // Only "cd" still fits after "ab"; the text is then full and the "!" that follows is dropped
    // too.
    small += Lit("cde");
    small += uint8_t{'!'};
    EXPECT_EQ(Str(small), "abcd");

    // A length byte beyond the capacity is read as the capacity.
    small.Len = 200;
    EXPECT_EQ(Str(small), "abcd");
    // Read as four, the length leaves no room, so the character must be dropped. Taken as 200, it
    // would put the write far outside the buffer.
    small += uint8_t{'!'};
    EXPECT_EQ(Str(small), "abcd");

    // Overlap both ways: the tail moved to the front, and the text moved up
    // inside its own buffer, where a forward copy would repeat "ab".
    Text255 t = MakeText(Lit("abcdef"));
    // The source is the tail of t itself, so the copy must run forward: "cdef" moves down over
    // "abcd".
    t = TextView{t.Chars + 2, 4};
    EXPECT_EQ(Str(t), "cdef");
    uint8_t buf[16] = {5, 'a', 'b', 'c', 'd', 'e'};
    // The source characters lie in buf[1] to buf[5]. The target keeps its length in buf[2] and its
    // characters in buf[3] to buf[7]. The target's length byte is thus the source's "b", and the
    // characters have to be moved before the length is stored.
    AssignText(buf + 2, 10, TextView{buf + 1, 5});
    EXPECT_EQ(Str(TextView{buf + 3, buf[2]}), "abcde");

    t = Lit("ab");
    // The text is appended to itself: the view fixed its length at two before the append, so "ab"
    // becomes "abab" and the copy does not run on into what it adds.
    t += t.View();
    EXPECT_EQ(Str(t), "abab");

    // Equality needs the same length and the same bytes: a common beginning is not enough, and
    // case counts.
    EXPECT_TRUE(TextEquals(Lit("ab"), Lit("ab")));
    EXPECT_TRUE(TextEquals(Lit(""), Lit("")));
    EXPECT_FALSE(TextEquals(Lit("ab"), Lit("abc")));
    EXPECT_FALSE(TextEquals(Lit("ab"), Lit("aB")));
}

TEST(TextBlanks, TrimStripAndTest) {
    // One input with the result expected from each of the four functions. StripBlanks also removes
    // blanks inside the text, so " a b " becomes "ab", while the two trims leave the inner one.
    struct Case {
        const char* text;
        const char* right;
        const char* left;
        const char* stripped;
        bool blank;
    };
    const Case cases[] = {
        {"", "", "", "", true},
        {"   ", "", "", "", true},
        {" a b ", " a b", "a b ", "ab", false},
        {" x ", " x", "x ", "x", false},
        {"ab", "ab", "ab", "ab", false},
        // Only character 32 is a blank.
        {"\t x\t", "\t x\t", "\t x\t", "\tx\t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(Str(TrimRight(Lit(c.text))), c.right);
        EXPECT_EQ(Str(TrimLeft(Lit(c.text))), c.left);
        EXPECT_EQ(Str(StripBlanks(Lit(c.text))), c.stripped);
        EXPECT_EQ(IsBlank(Lit(c.text)), c.blank);
    }
}

TEST(TextSearch, FirstAndLastPositionOfACharacter) {
    // Positions count from 1, so that 0 can mean the character is absent. In "C:\APP\BIN" the
    // backslashes are characters 3 and 7. The 255-character text puts its match at the highest
    // position a byte can hold.
    struct Case {
        std::string text;
        char c;
        uint8_t first, last;
    };
    const Case cases[] = {
        {"", '\\', 0, 0},     {"ABC", '\\', 0, 0},
        {"\\", '\\', 1, 1},   {"C:\\APP\\BIN", '\\', 3, 7},
        {"A|B|C", '|', 2, 4}, {std::string(254, 'x') + "y", 'y', 255, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharPos(View(c.text), static_cast<uint8_t>(c.c)), c.first) << c.text;
        EXPECT_EQ(LastCharPos(View(c.text), static_cast<uint8_t>(c.c)), c.last) << c.text;
    }
}

TEST(TextLayout, PadCenterAndRepeat) {
    // The width is a minimum: a text already that long comes back whole, and a zero or negative
    // width adds nothing. The names right and left say on which side the blanks go.
    struct PadCase {
        const char* text;
        int16_t width;
        const char* right;
        const char* left;
    };
    const PadCase pads[] = {
        {"abc", 2, "abc", "abc"}, {"abc", 3, "abc", "abc"}, {"ab", 5, "ab   ", "   ab"},
        {"ab", 0, "ab", "ab"},    {"ab", -3, "ab", "ab"},   {"", 3, "   ", "   "},
        {"", -32768, "", ""},
    };
    for (const PadCase& c : pads) {
        SCOPED_TRACE(std::string("'") + c.text + "' width " + std::to_string(c.width));
        EXPECT_EQ(Str(PadText(Lit(c.text), c.width, true)), c.right);
        EXPECT_EQ(Str(PadText(Lit(c.text), c.width, false)), c.left);
    }
    // A width beyond a text's capacity still keeps the text itself.
    EXPECT_EQ(Str(PadText(Lit("ab"), 300, false)), std::string(253, ' ') + "ab");
    // Both calls stop at 255 characters, 253 blanks and the two of the text. With the blanks in
    // front, it is their number that has to shrink, or the text would be cut off the end.
    EXPECT_EQ(Str(PadText(Lit("ab"), 300, true)), "ab" + std::string(253, ' '));

    struct CenterCase {
        const char* text;
        int16_t width;
        const char* centred;
    };
    // An odd blank goes to the right: "ab" in 5 leaves three, one before and two after; "a" in 2
    // leaves one, which comes after. Widths not above the length leave the text as it is.
    const CenterCase centres[] = {
        {"ab", 5, " ab  "}, {"ab", 6, "  ab  "}, {"", 4, "    "}, {"abc", 3, "abc"},
        {"abc", 2, "abc"},  {"a", -1, "a"},      {"a", 2, "a "},
    };
    for (const CenterCase& c : centres) {
        SCOPED_TRACE(std::string("'") + c.text + "' width " + std::to_string(c.width));
        EXPECT_EQ(Str(CenterText(Lit(c.text), c.width)), c.centred);
    }
    // A status line: 78 - 29 = 49 blanks, 24 before and 25 after.
    EXPECT_EQ(Str(CenterText(View(std::string(29, 'x')), 78)),
              std::string(24, ' ') + std::string(29, 'x') + std::string(25, ' '));

    struct RepeatCase {
        int16_t count;
        std::string expected;
    };
    const RepeatCase repeats[] = {
        {0, ""},
        {-1, ""},
        {-32768, ""},
        {3, "***"},
        {255, std::string(255, '*')},
        {300, std::string(255, '*')},
    };
    for (const RepeatCase& c : repeats) {
        SCOPED_TRACE(c.count);
        // The old content makes sure that a count of zero or less empties the text and does not
        // merely leave it alone.
        Text255 t = MakeText(Lit("old"));
        RepeatChar(t, c.count, '*');
        EXPECT_EQ(Str(t), c.expected);
    }
}

// The national tables, written out as the changes they make; every other
// code maps to itself.
struct CaseChange {
    uint8_t from;
    uint8_t to;
};
// Codes without a capital of their own go to the plain letter: 0x83, 0x85 and 0xA0 all become
// 0x41, "A". The table therefore cannot simply be turned round to get the lower case.
const CaseChange UpperChanges[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
    {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
    {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
    {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
};
// Each entry reverses one of UpperChanges. The changes to plain letters have no way back: 0x85
// becomes "A", and "A" becomes a plain "a".
const CaseChange LowerChanges[] = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
    {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4},
};

TEST(TextCase, TablesMatchTheCodePage) {
    uint8_t upper[256];
    uint8_t lower[256];
    // The expected tables are built in layers: each code maps to itself, then the ASCII letters
    // move by 32, then the national changes go on top.
    for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) upper[c] = static_cast<uint8_t>(c - 32);
    for (int c = 'A'; c <= 'Z'; ++c) lower[c] = static_cast<uint8_t>(c + 32);
    for (const CaseChange& ch : UpperChanges) upper[ch.from] = ch.to;
    for (const CaseChange& ch : LowerChanges) lower[ch.from] = ch.to;

    // Checks the copy taken at start-up, because the flag itself may have been changed by a test
    // that ran earlier.
    EXPECT_FALSE(ExtendedKeyAtStart);
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        uint8_t code = static_cast<uint8_t>(c);
        EXPECT_EQ(UpperTable[c], upper[c]);
        EXPECT_EQ(LowerTable[c], lower[c]);
        // Set anew for each code, since the end of the previous round left it true.
        ExtendedKey = false;
        EXPECT_EQ(UpperChar(code), upper[c]);
        EXPECT_EQ(LowerChar(code), lower[c]);
        // An extended key's code is a scan code, never converted.
        ExtendedKey = true;
        EXPECT_EQ(UpperChar(code), code);
        EXPECT_EQ(LowerChar(code), code);
    }
    // Left true, the flag would make UpperChar and LowerChar return their argument unchanged in
    // whatever test comes next.
    ExtendedKey = false;
}

TEST(TextCase, UpperTextConvertsWhateverKeyCameLast) {
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        ExtendedKey = extended;
        // With the flag set, UpperChar alone would leave these letters as they are. UpperText must
        // give capitals in both rounds and leave the flag false.
        EXPECT_EQ(Str(UpperText(Lit("c:\\zk"))), "C:\\ZK");
        EXPECT_FALSE(ExtendedKey);
    }
    // Mueller, cafe, garcon with their national letters.
    EXPECT_EQ(Str(UpperText(Lit("m\x81ller caf\x82 gar\x87on \x83\x88"))),
              "M\x9ALLER CAF\x90 GAR\x80ON AE");
}

TEST(TextNumbers, TextToLong) {
    // A text that is not a number gives 0, so the result alone cannot tell "12a" from "0".
    struct Case {
        const char* text;
        int32_t value;
    };
    // Blanks are dropped wherever they stand, but a tab is not a blank. Decimal digits may reach
    // 2147483647 with either sign, so "-2147483648" is refused although an int32_t could hold it.
    // Hexadecimal digits fill the 32 bits as a pattern: $FFFFFFFF is -1, its negation 1, and
    // $80000000 negated is itself. The limit is on the value and not on the digits: $000000001 is
    // 1, while $100000001 gives 0 and not its low 32 bits.
    const Case cases[] = {
        {"  530000", 530000},
        {" 1 000 ", 1000},
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483647", -2147483647},
        {"$1F", 31},
        {"$1f", 31},
        {"-$1F", -31},
        {"$FFFFFFFF", -1},
        {"-$FFFFFFFF", 1},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", INT32_MIN},
        {"-$80000000", INT32_MIN},
        {"$000000001", 1},
        // Not numbers.
        {"", 0},
        {"   ", 0},
        {"12a", 0},
        {"-", 0},
        {"+", 0},
        {"$", 0},
        {"-$", 0},
        {"$G", 0},
        {"$-1", 0},
        {"--5", 0},
        {"+-5", 0},
        {"5-", 0},
        {"1.0", 0},
        {"\t5", 0},
        {"2147483648", 0},
        {"-2147483648", 0},
        {"4294967296", 0},
        {"99999999999", 0},
        {"$100000000", 0},
        {"$100000001", 0},
        {"$1FFFFFFFF", 0},
        {"12", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(TextToLong(Lit(c.text)), c.value);
    }
}

TEST(TextNumbers, LongToText) {
    struct Case {
        int32_t value;
        int16_t width;
        const char* text;
    };
    // The width only adds blanks in front: 123456 in width 2 keeps all its digits. INT32_MIN is
    // the case whose magnitude does not fit an int32_t, so its digits cannot come from a plain
    // negation.
    const Case cases[] = {
        {530000, 7, " 530000"},
        {123456, 2, "123456"},
        {-3, 1, "-3"},
        {0, 0, "0"},
        {-5, -4, "-5"},
        {0, 3, "  0"},
        {-45, 6, "   -45"},
        {INT32_MAX, 0, "2147483647"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MIN, 12, " -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width));
        EXPECT_EQ(Str(LongToText(c.value, c.width)), c.text);
    }
}

TEST(TextNumbers, ReadRealAndTextToReal) {
    struct Case {
        const char* text;
        bool valid;
        double value;
    };
    // Too small and too large are treated differently: 1e-400 is a valid 0, while 1e400 is
    // refused. 0e999 stays valid, as zero is zero under any exponent. A point needs a digit on at
    // least one side, and an exponent needs digits of its own.
    const Case cases[] = {
        {"1.5", true, 1.5},
        {" 2 5 ", true, 25},
        {"-0.25", true, -0.25},
        {"+3", true, 3},
        {"0", true, 0},
        {"0.1", true, 0.1},
        {"3.14159265358979", true, 3.14159265358979},
        {"123456789012345", true, 123456789012345.0},
        {"99999999999.99", true, 99999999999.99},
        {"1234567890123456789012", true, 1234567890123456789012.0},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"-.5", true, -0.5},
        {"1e3", true, 1000},
        {"1E+3", true, 1000},
        {"2.5e-2", true, 0.025},
        {"1e-400", true, 0},
        {"0e999", true, 0},
        {"1.7e308", true, 1.7e308},
        // Not numbers.
        {"", false, 0},
        {"  ", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"-.", false, 0},
        {"abc", false, 0},
        {"12a", false, 0},
        {"1.2.3", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"e5", false, 0},
        {"1e5.0", false, 0},
        {"$1F", false, 0},
        {"1e400", false, 0},
        {"1e99999", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // Starts at 42 so that the refused texts show ReadReal setting the value to 0 and not
        // leaving it untouched.
        double value = 42;
        EXPECT_EQ(ReadReal(Lit(c.text), &value), c.valid);
        // This comparison allows a difference of four units in the last place; the round trip
        // below checks the digits exactly.
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_DOUBLE_EQ(TextToReal(Lit(c.text)), c.value);
    }
}

TEST(TextNumbers, RealToText) {
    struct Case {
        double value;
        int16_t width;
        int16_t decimals;
        const char* text;
    };
    // Halves go away from zero: 2.5 gives 3, -2.5 gives -3, and 0.125 with two decimals gives
    // 0.13; all three are exact in binary. A carry may lengthen the number, as when 9.999 becomes
    // 10.00. Negative decimals count as none, and a width that is too small cuts nothing.
    const Case cases[] = {
        {1234.567, 8, 2, " 1234.57"},
        {3, 1, 0, "3"},
        {-0.25, 6, 2, " -0.25"},
        {0.5, 1, 1, "0.5"},
        {0.5, 0, 0, "1"},
        {0.4, 0, 0, "0"},
        {2.5, 0, 0, "3"},
        {-2.5, 0, 0, "-3"},
        {0.125, 0, 2, "0.13"},
        {9.999, 0, 2, "10.00"},
        {-9.999, 7, 2, " -10.00"},
        {999.5, 0, 0, "1000"},
        {0.96, 0, 1, "1.0"},
        {12345.678, 3, 1, "12345.7"},
        {7, 8, 2, "    7.00"},
        {0, 0, 3, "0.000"},
        {0.000123456, 0, 6, "0.000123"},
        {1.0 / 3, 0, 12, "0.333333333333"},
        {2.0 / 3, 0, 12, "0.666666666667"},
        // A negative value that rounds to zero, and negative zero, are zero.
        {-0.001, 6, 2, "  0.00"},
        {-0.0, 0, 0, "0"},
        {-0.4, 0, 0, "0"},
        {123456789012.345, 0, 3, "123456789012.345"},
        {1e15, 0, 0, "1000000000000000"},
        {-999999999999999.0, 0, 1, "-999999999999999.0"},
        {1e22, 0, 0, "10000000000000000000000"},
        {5, 4, -1, "   5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width) + " decimals " +
                     std::to_string(c.decimals));
        EXPECT_EQ(Str(RealToText(c.value, c.width, c.decimals)), c.text);
    }
    // Huge values and decimals are cut to a text, never overrun one.
    EXPECT_EQ(RealToText(1e300, 0, 2).Length(), 255);
    // The three characters of "1.5" leave room for 252 of the 299 zeros asked for.
    EXPECT_EQ(Str(RealToText(1.5, 0, 300)), "1.5" + std::string(252, '0'));
}

// Decimal texts of up to 15 significant digits, between 1e-15 and 1e15, come
// back digit for digit from a read and a write with their own decimals.
TEST(TextNumbers, RealsRoundTripThroughText) {
    std::mt19937_64 random(1989);
    for (int n = 0; n < 20000; ++n) {
        // At most 15 digits, because that is how many a double is sure to give back unchanged.
        int digits = 1 + static_cast<int>(random() % 15);
        int decimals = static_cast<int>(random() % 16);
        std::string text;
        // Builds the text in the form RealToText writes. The digits 42 with three decimals are
        // filled up to 0042, so that one digit stands before the point, and become 0.042. With one
        // decimal, 0071 becomes 007.1 and loses its leading zeros down to 7.1.
        for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + random() % 10);
        while (static_cast<int>(text.size()) <= decimals) text.insert(text.begin(), '0');
        if (decimals > 0) text.insert(text.end() - decimals, '.');
        while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
        // The sign comes last, as the steps above count and remove characters from the front.
        if (random() % 2) text.insert(text.begin(), '-');
        SCOPED_TRACE(text);

        double value;
        ASSERT_TRUE(ReadReal(View(text), &value));
        std::string expected = text;
        // A text such as -0.00 reads as negative zero, which is written without its sign.
        if (value == 0 && expected[0] == '-') expected.erase(0, 1);
        ASSERT_EQ(Str(RealToText(value, 0, static_cast<int16_t>(decimals))), expected);
    }
}

// Rounding arbitrary reals agrees with the C library, which rounds the exact
// binary value; only exact halves, which it rounds to even, are left out.
TEST(TextNumbers, RealToTextRoundsAsTheCLibrary) {
    std::mt19937_64 random(437);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    for (int n = 0; n < 20000; ++n) {
        // The powers run from 10^-10 to 10^14, so the values stay within 1e15 in size.
        double value = mantissa(random) * std::pow(10.0, static_cast<int>(random() % 25) - 10);
        int decimals = static_cast<int>(random() % 8);
        char exact[400];
        std::snprintf(exact, sizeof exact, "%.120f", value);
        // The digits behind those that are kept. For 2.5 without decimals the tail is a 5 and then
        // zeros.
        std::string tail = std::string(exact).substr(std::string(exact).find('.') + 1 + decimals);
        // A tail of 5 and nothing but zeros is an exact half: the C library turns 2.5 into 2,
        // RealToText into 3, so the two cannot be compared there.
        if (tail.find_first_not_of('0', 1) == std::string::npos && tail[0] == '5') continue;

        char expected[400];
        std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
        std::string want = expected;
        // No digit other than zero means the value was rounded away. The C library keeps the
        // minus, as in -0.00, but RealToText drops it.
        if (want[0] == '-' && want.find_first_not_of("-0.") == std::string::npos) want.erase(0, 1);
        SCOPED_TRACE(exact);
        ASSERT_EQ(Str(RealToText(value, 0, static_cast<int16_t>(decimals))), want);
    }
}

}  // namespace

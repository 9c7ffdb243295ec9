// The host's shared helpers: words between blanks and UTF-8 sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/common/utf8.h"
#include "platform/host/common/words.h"

namespace {

// Checks three helpers against literal expectations: splitting text into words, quoting a word for
// a shell, and decoding the UTF-8 sequence at the front of a buffer. The tests share no state. The
// last two walk local case tables and print the input on failure, which identifies the failing
// row.
TEST(SplitWords, RunsBetweenTheBlanksGiven) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(SplitWords(""), Words{});
    EXPECT_EQ(SplitWords(" \t "), Words{});
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    EXPECT_EQ(SplitWords("  /C COPY\tA:\\X.EXE  "), (Words{"/C", "COPY", "A:\\X.EXE"}));
    // A command line's blanks are space and tab only; a script line's are
    // every white space.
    EXPECT_EQ(SplitWords("a\rb"), Words{"a\rb"});
    // The newline and space together make one break, so no empty word appears between b and c.
    EXPECT_EQ(SplitWords("a\rb\n c", " \t\n\v\f\r"), (Words{"a", "b", "c"}));
}

// A single quote can't stand inside single quotes, so it's closes them, adds \' and reopens them.
// Control characters need the $'...' form, where newline (10) becomes octal \012.
TEST(ShellWord, AShellReadsEachWordBackAsGiven) {
    struct Case {
        const char* word;
        const char* written;
    } cases[] = {
        {"--drive", "--drive"},
        {"A=dist/DISK1,dist/DISK2", "A=dist/DISK1,dist/DISK2"},
        {"A:\\INSTALL.EXE", "'A:\\INSTALL.EXE'"},
        {"--program=C:\\X.EXE", "'--program=C:\\X.EXE'"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"$HOME*", "'$HOME*'"},
        {"a\nb", "$'a\\012b'"},
        {"t\t'\\", "$'t\\011\\'\\\\'"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellWord(c.word), c.written) << c.word;
}

TEST(ReadUtf8, EachKindOfSequence) {
    struct Case {
        std::string bytes;
        Utf8Sequence::Kind result;
        uint32_t codePoint;
        // Bytes the sequence takes up, even when it fails: E2 before x counts 1, leaving x unread.
        size_t length;
    } cases[] = {
        {"A", Utf8Sequence::Valid, 'A', 1},
        {"\xC3\xA9x", Utf8Sequence::Valid, 0xE9, 2},
        {"\xE2\x94\x80", Utf8Sequence::Valid, 0x2500, 3},
        {"\xF0\x9F\x98\x80", Utf8Sequence::Valid, 0x1F600, 4},
        {"\xE2\x94", Utf8Sequence::Incomplete, 0, 2},
        {"\xC3", Utf8Sequence::Incomplete, 0, 1},
        {"\x80", Utf8Sequence::Invalid, 0, 1},              // a continuation byte first
        {"\xC0\x80", Utf8Sequence::Invalid, 0, 1},          // an overlong lead
        {"\xE0\x80\x80", Utf8Sequence::Invalid, 0, 3},      // overlong
        {"\xED\xA0\x80", Utf8Sequence::Invalid, 0, 3},      // a surrogate
        {"\xF4\x90\x80\x80", Utf8Sequence::Invalid, 0, 4},  // past U+10FFFF
        {"\xE2x", Utf8Sequence::Invalid, 0, 1},             // cut short by a character
    };
    for (const Case& c : cases) {
        Utf8Sequence s = ReadUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(s.Result, c.result) << c.bytes;
        // The zero code points in the failing rows are placeholders and aren't compared.
        if (c.result == Utf8Sequence::Valid) {
            EXPECT_EQ(s.CodePoint, c.codePoint) << c.bytes;
        }
        EXPECT_EQ(s.Length, c.length) << c.bytes;
    }
}

}  // namespace

// The name rules against the installer's own check, and the attribute
// names both ways.
#include <gtest/gtest.h>

#include <string>

#include "fsutil/path_utils.h"
#include "text/counted_string.h"
#include "tools/prep/attribute_names.h"
#include "tools/prep/name_rules.h"

namespace kestral::prep {
namespace {

// A view of the string's own bytes, not a copy: the string must outlive the span.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The installer checks TargetDir + "\" + SubDir without blanks; whatever
// it would refuse must be refused here first.
bool InstallerTakes(const std::string& subdir) {
    std::string path = "C:\\KDEMO\\";
    // Dropping the blanks can make a name too long that looks like single letters: "A B C D E F G
    // H I" becomes the nine characters ABCDEFGHI.
    for (char c : subdir)
        if (c != ' ') path += c;
    return PathNamesValid(Lit(path.c_str()));
}

// An empty fault text means the name is accepted. The table fixes the expected answer, and the
// installer's own check is then run on the same name.
TEST(NameRules, SubdirectoriesTheInstallerRefusesAreRefused) {
    struct Case {
        std::string subdir;
        bool ok;
    } cases[] = {
        {"", true},           {"DATA", true},
        {"ABCDEFGH", true},   {"A B C D E F G H I", false},
        {"AB CD", true},      {"DATA\\SAMPLES", true},
        {"A\\B\\C\\D", true}, {"(1)\\#$%&'@", true},
        {"ABCDEFGHI", false}, {"DATA\\ABCDEFGHI", false},
        {"\\DATA", false},    {"C:\\DATA", false},
        {"DATA\\", false},    {"DATA\\\\SUB", false},
        {"\x01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.subdir + "\"");
        EXPECT_EQ(SubDirFault(Bytes(c.subdir)).empty(), c.ok) << SubDirFault(Bytes(c.subdir));
        // This goes one way: the rules may refuse a name the installer would take, but never the
        // reverse.
        if (!InstallerTakes(c.subdir)) {
            EXPECT_FALSE(c.ok) << "the installer refuses it";
        }
    }
    // Each of the installer's refused characters, wherever it stands.
    for (uint8_t i = 1; i <= RefusedNameChars.Length(); ++i) {
        char c = static_cast<char>(RefusedNameChars.At(i));
        // The character alone, between two letters, and as the whole second level of a path.
        for (const std::string& subdir :
             {std::string(1, c), std::string{'A', c, 'B'}, "DATA\\" + std::string(1, c)}) {
            SCOPED_TRACE("\"" + subdir + "\"");
            EXPECT_FALSE(InstallerTakes(subdir));
            EXPECT_FALSE(SubDirFault(Bytes(subdir)).empty());
        }
    }
}

// Up to eight characters, then optionally a dot and one to three more, in either case. "README"
// passes without a dot, but a dot with nothing before or after it is refused.
TEST(NameRules, ArchiveNamesAreDosNames) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"DEMO1.EXE", true},      {"demo1.exe", true},   {"ABCDEFGH.EXE", true},
        {"README", true},         {"A.B", true},         {"DEMO 1.EXE", true},
        {"ABCDEFGHI.EXE", false}, {"DEMO.EXEC", false},  {"DEMO.", false},
        {".EXE", false},          {"A.B.C", false},      {"A:DEMO.EXE", false},
        {"\\DEMO.EXE", false},    {"D/DEMO.EXE", false}, {"DE?O.EXE", false},
        {"DE+O.EXE", false},      {"DE,O.EXE", false},   {"DE[O].EXE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveNameFault(Bytes(c.name)).empty(), c.ok) << ArchiveNameFault(Bytes(c.name));
    }
}

// A capital drive letter, a colon and a backslash must come first. The bare root passes and so do
// trailing blanks; a backslash after the last name does not.
TEST(NameRules, TargetsAreFullPaths) {
    struct Case {
        std::string target;
        bool ok;
    } cases[] = {
        {"C:\\", true},    {"C:\\ZK", true},    {"C:\\ZK   ", true},      {"D:\\APP\\DATA", true},
        {"C:", false},     {"C:ZK", false},     {"\\ZK", false},          {"ZK", false},
        {"c:\\ZK", false}, {"C:\\ZK\\", false}, {"C:\\ABCDEFGHI", false}, {"C:\\Z.K", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(TargetFault(Bytes(c.target)).empty(), c.ok) << TargetFault(Bytes(c.target));
    }
}

TEST(AttributeNames, EveryByteComesBackFromItsName) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
    for (int a = 0; a < 256; ++a) {
        auto attr = static_cast<uint8_t>(a);
        std::string why;
        EXPECT_EQ(ParseAttribute(AttributeName(attr), &why), attr) << AttributeName(attr) << why;
        EXPECT_EQ(ParseAttribute(AttributeHex(attr), &why), attr) << AttributeHex(attr) << why;
    }
}

// The high four bits hold the background and the blink bit, the low four the foreground: blinking
// yellow on magenta is 0x80 + 0x50 + 0x0E = 0xDE. Case and repeated blanks do not matter; a
// missing background or a value above one byte is refused.
TEST(AttributeNames, ShippedColoursAndOtherSpellings) {
    struct Case {
        std::string text;
        int attr;  // -1: refused
    } cases[] = {
        {"bright white on blue", 0x1F},
        {"black on light grey", 0x70},
        {"black on cyan", 0x30},
        {"bright white on red", 0x4F},
        {"Light  Gray ON Black", 0x07},
        {"blinking yellow on magenta", 0xDE},
        {"0x1f", 0x1F},
        {"0x7", 0x07},
        {"white on blue", -1},
        {"black on yellow", -1},
        {"pink on blue", -1},
        {"bright white", -1},
        {"0x100", -1},
        {"0x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        auto attr = ParseAttribute(c.text, &why);
        // -1 is no attribute byte, so it can mark the refused spellings, for which the result must
        // be empty.
        if (c.attr < 0)
            EXPECT_FALSE(attr.has_value());
        else
            EXPECT_EQ(attr, c.attr) << why;
    }
}

}  // namespace
}  // namespace kestral::prep

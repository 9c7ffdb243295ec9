/*
 * Checks PcKeysForWord both ways: each BIOS key word in a table must give an exact list of key
 * names, and a word outside the US keyboard must fail and give a reason.
 */
#include "tools/qemu/pc_keys.h"

#include <gtest/gtest.h>

namespace {

// The words the script reader gives (platform/host/vpc/bios_keys.cpp), as
// the keys a person presses on the PC.
TEST(PcKeys, ScriptWordsAreTheKeysOfAUsKeyboard) {
    struct Case {
        // Scan code in the high byte, character in the low: 0231h and 0221h share scan code 02h,
        // so only the character tells 1 from shift and 1.
        uint16_t Word;
        std::vector<std::string> Keys;
    } cases[] = {
        {0x1E61, {"a"}},
        {0x1E41, {"shift", "a"}},
        {0x273A, {"shift", "semicolon"}},
        {0x2B5C, {"backslash"}},
        {0x0231, {"1"}},
        {0x0221, {"shift", "1"}},
        {0x1C0D, {"ret"}},
        {0x011B, {"esc"}},
        {0x3920, {"spc"}},
        {0x0E08, {"backspace"}},
        {0x0F09, {"tab"}},
        {0x0F00, {"shift", "tab"}},
        {0x48E0, {"up"}},
        {0x53E0, {"delete"}},
        {0x73E0, {"ctrl", "left"}},
        {0x84E0, {"ctrl", "pgup"}},
        {0x3B00, {"f1"}},
        {0x4400, {"f10"}},
        {0x8600, {"f12"}},
        {0x5400, {"shift", "f1"}},
        {0x5E00, {"ctrl", "f1"}},
        {0x6B00, {"alt", "f4"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys;
        std::string why;
        ASSERT_TRUE(PcKeysForWord(c.Word, &keys, &why)) << std::hex << c.Word << " " << why;
        // Order counts: a modifier comes before its key.
        EXPECT_EQ(keys, c.Keys) << std::hex << c.Word;
    }
}

TEST(PcKeys, ANationalCharacterIsRefusedWithItsReason) {
    std::vector<std::string> keys;
    std::string why;
    EXPECT_FALSE(PcKeysForWord(0x0081, &keys, &why));  // u with diaeresis, Alt and 129
    // The reason must hold the word as four hex digits, leading zeros kept.
    EXPECT_NE(why.find("0081"), std::string::npos);
}

}  // namespace

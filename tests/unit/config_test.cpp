// How many entries of each configured list are in use.
#include <gtest/gtest.h>

#include "installer/config.h"

namespace {

// Each test edits the one block and puts it back.
class ListCount : public ::testing::Test {
  protected:
    void SetUp() override { saved = InstallConfig; }
    void TearDown() override { InstallConfig = saved; }

    template <uint8_t N>
    static void Set(CountedString<N>& s, const char* text) {
        s = Lit(text);
    }
    static void ClearArchives() {
        for (auto& a : InstallConfig.Archives) a.FileName.Len = 0;
    }

    struct InstallConfig saved;
};

TEST_F(ListCount, ShippedBlock) {
    EXPECT_EQ(ConfigListCount(1), 3);
    EXPECT_EQ(ConfigListCount(2), 1);
    EXPECT_EQ(ConfigListCount(3), 0);
    EXPECT_EQ(ConfigListCount(4), 7);
    EXPECT_EQ(ConfigListCount(5), 8);
    EXPECT_EQ(ConfigListCount(6), 6);
    EXPECT_EQ(ConfigListCount(7), 5);
    for (int list : {0, 8, 9, 255})
        EXPECT_EQ(ConfigListCount(static_cast<uint8_t>(list)), 0) << list;
}

TEST_F(ListCount, Archives) {
    ClearArchives();
    EXPECT_EQ(ConfigListCount(1), 0);
    Set(InstallConfig.Archives[49].FileName, "LAST.EXE");
    EXPECT_EQ(ConfigListCount(1), 50);
    // Blanks count as no name; so does a length of 0 over old characters.
    ClearArchives();
    Set(InstallConfig.Archives[9].FileName, "   ");
    Set(InstallConfig.Archives[2].FileName, "A.EXE");
    EXPECT_EQ(ConfigListCount(1), 3);
}

TEST_F(ListCount, BlankLinesInsideTheCountAreCounted) {
    for (auto& line : InstallConfig.WelcomeLines) line.Len = 0;
    Set(InstallConfig.WelcomeLines[0], "one");
    Set(InstallConfig.WelcomeLines[1], "    ");
    Set(InstallConfig.WelcomeLines[2], "three");
    EXPECT_EQ(ConfigListCount(4), 3);
    Set(InstallConfig.WelcomeLines[7], "eight");
    EXPECT_EQ(ConfigListCount(4), 8);
}

TEST_F(ListCount, ALengthAboveTheCapacityReadsAsTheCapacity) {
    // A block patched badly: nothing past the field is ever used.
    InstallConfig.ProductName.Len = 200;
    EXPECT_EQ(InstallConfig.ProductName.Length(), 30);
    EXPECT_EQ(TextView(InstallConfig.ProductName).Length, 30);
}

}  // namespace

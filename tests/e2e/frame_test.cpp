// The installation frame through the real kestral-install, run by script.
#include <gtest/gtest.h>

#include "script_run.h"

namespace kestral::e2e {
namespace {

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

std::string Centred(const std::string& text) {
    int left = (78 - static_cast<int>(text.size())) / 2;
    return std::string(left, ' ') + text + std::string(78 - left - text.size(), ' ');
}

TEST(Frame, ClosingMessageAndTitleBar) {
    TempDir work;
    TempDir c;
    auto closing = work.path() / "closing";
    auto run = RunScript(work, {"--drive", "C=" + c.path().string()},
                         "expect Press <Enter> to begin installation\n"
                         "expect Installation Complete - Press any key to continue\n"
                         "dump " +
                             closing.string() +
                             "\n"
                             "key Enter\n");
    ASSERT_EQ(run.Status, 0) << run.Stderr;

    auto shown = LoadDump(closing);
    EXPECT_EQ(shown.Text(1, 1, 23), Repeat("─", 23));
    EXPECT_EQ(shown.Text(1, 24, 54), " Quillory Installation Program ");
    EXPECT_EQ(shown.Text(1, 55, 80), Repeat("─", 26));
    EXPECT_TRUE(shown.AttrsAre(1, 1, 80, 0x1F));
    EXPECT_EQ(shown.Text(25, 2, 79), Centred("Installation Complete - Press any key to continue"));
    EXPECT_TRUE(shown.AttrsAre(25, 2, 79, 0x4F));

    // After the key: a blank screen in 07, and the program ended with 0.
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(run.Text(r, 1, 80), std::string(80, ' ')) << r;
        EXPECT_TRUE(run.AttrsAre(r, 1, 80, 0x07)) << r;
    }
    EXPECT_TRUE(run.Logged("exit 0"));
}

TEST(Frame, TooLittleFreeSpaceOnAMissingDrive) {
    TempDir work;
    TempDir d;
    auto space = work.path() / "space";
    // One key only: were the closing message to follow, the script would
    // run out while the program waits, and the run would fail.
    auto run = RunScript(work, {"--drive", "D=" + d.path().string()},
                         "expect Needs   530000 bytes - only      -1 available\n"
                         "dump " +
                             space.string() +
                             "\n"
                             "key x\n");
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    auto shown = LoadDump(space);
    EXPECT_EQ(shown.Text(25, 2, 79), Centred("Needs   530000 bytes - only      -1 available"));
    EXPECT_TRUE(shown.AttrsAre(25, 2, 79, 0x4F));
    EXPECT_TRUE(run.Logged("tone 897 500"));
    EXPECT_TRUE(run.Logged("exit 0"));
}

}  // namespace
}  // namespace kestral::e2e

// The installation frame through the real kestral-install, run by script.
#include <gtest/gtest.h>

#include <algorithm>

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

// The program puts its footer back and clears the screen on its way out;
// the final dump keeps the screen from before the clear, and the log says
// the clear came.
void ExpectClearedOnTheWayOut(const ScriptRun& run) {
    EXPECT_EQ(run.Text(25, 2, 79),
              Centred("Quillory (C) Kestral Software 1993 - All Rights Reserved"));
    EXPECT_EQ(run.Text(1, 24, 54), " Quillory Installation Program ");
    auto cleared = std::find(run.Log.begin(), run.Log.end(), "screen-cleared");
    auto exit = std::find_if(run.Log.begin(), run.Log.end(),
                             [](const std::string& e) { return e.starts_with("exit "); });
    EXPECT_NE(cleared, run.Log.end());
    EXPECT_LT(cleared, exit);
}

TEST(Frame, TitleBarPromptAndEscAtTheTarget) {
    TempDir work;
    TempDir c;
    auto prompt = work.path() / "prompt";
    auto aborted = work.path() / "aborted";
    auto run = RunScript(work, {"--drive", "C=" + c.path().string()},
                         "expect Press <Enter> to begin installation\n"
                         "dump " +
                             prompt.string() +
                             "\n"
                             "key Esc\n"
                             "expect Installation Aborted by Operator - Press any Key\n"
                             "dump " +
                             aborted.string() +
                             "\n"
                             "key Esc\n");
    ASSERT_EQ(run.Status, 1) << run.Stderr;

    auto shown = LoadDump(prompt);
    EXPECT_EQ(shown.Text(1, 1, 23), Repeat("─", 23));
    EXPECT_EQ(shown.Text(1, 24, 54), " Quillory Installation Program ");
    EXPECT_EQ(shown.Text(1, 55, 80), Repeat("─", 26));
    EXPECT_TRUE(shown.AttrsAre(1, 1, 80, 0x1F));
    EXPECT_EQ(shown.Text(3, 2, 32), "Installing Quillory from C: to ");
    EXPECT_TRUE(shown.AttrsAre(3, 2, 32, 0x1F));
    EXPECT_EQ(shown.Text(3, 34, 73), "C:\\ZK" + std::string(35, ' '));
    EXPECT_TRUE(shown.AttrsAre(3, 34, 73, 0x70));
    EXPECT_TRUE(shown.AttrsAre(3, 74, 80, 0x1F));
    EXPECT_EQ(shown.Text(7, 9, 9), "┌");
    EXPECT_TRUE(shown.AttrsAre(7, 9, 72, 0x70));
    EXPECT_EQ(shown.Text(14, 11, 60),
              std::string(14, ' ') + "Press <Enter> to begin installation" + std::string(1, ' '));
    EXPECT_EQ(shown.Text(25, 2, 79),
              Centred("Quillory (C) Kestral Software 1993 - All Rights Reserved"));
    EXPECT_TRUE(shown.AttrsAre(25, 2, 79, 0x4F));

    auto message = LoadDump(aborted);
    EXPECT_EQ(message.Text(25, 2, 79), Centred("Installation Aborted by Operator - Press any Key"));
    // The welcome area is blanked whatever happens at the prompt.
    for (int r = 7; r <= 17; ++r) EXPECT_TRUE(message.AttrsAre(r, 5, 75, 0x1F)) << r;
    ExpectClearedOnTheWayOut(run);
    EXPECT_TRUE(run.Logged("exit 1"));
}

TEST(Frame, TooLittleFreeSpace) {
    TempDir work;
    TempDir c;
    auto space = work.path() / "space";
    // One key only after the message: were the closing message to follow,
    // the script would run out while the program waits, and the run fail.
    auto run = RunScript(work, {"--drive", "C=" + c.path().string(), "--free", "C=1000"},
                         "expect Press <Enter> to begin installation\n"
                         "key Enter\n"
                         "expect Needs   530000 bytes - only    1000 available\n"
                         "dump " +
                             space.string() +
                             "\n"
                             "key x\n");
    ASSERT_EQ(run.Status, 2) << run.Stderr;
    auto shown = LoadDump(space);
    EXPECT_EQ(shown.Text(25, 2, 79), Centred("Needs   530000 bytes - only    1000 available"));
    EXPECT_TRUE(shown.AttrsAre(25, 2, 79, 0x4F));
    EXPECT_TRUE(run.Logged("tone 897 500"));
    EXPECT_TRUE(run.Logged("exit 2"));
    // The target was created during validation and stays.
    EXPECT_TRUE(std::filesystem::is_directory(c.path() / "ZK"));
    ExpectClearedOnTheWayOut(run);
}

}  // namespace
}  // namespace kestral::e2e

// The host's own keys and drives shown beside the PC's screen, and a
// terminal too small for that screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_product.h"
#include "patched_installer.h"
#include "pty_terminal.h"
#include "tests/support/test_child_script.h"

namespace kestral::e2e {
namespace {

TEST(TerminalSize, ANoticeWhileTooSmallAndTheWholeScreenAfter) {
    TempDir c;
    PtyTerminal term;
    ASSERT_TRUE(term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}));
    ASSERT_TRUE(term.WaitForText("Installing Quillory from C: to"));
    ASSERT_TRUE(term.WaitQuiet());
    const std::string whole = term.Screen();
    const CursorPos cursor = term.Cursor();

    struct Size {
        int Rows;
        int Cols;
    };
    for (Size small : {Size{24, 80}, Size{25, 79}, Size{20, 60}}) {
        SCOPED_TRACE(std::to_string(small.Cols) + " x " + std::to_string(small.Rows));
        term.Resize(small.Rows, small.Cols);
        ASSERT_TRUE(term.WaitForText("make the window larger"));
        ASSERT_TRUE(term.WaitQuiet());
        EXPECT_TRUE(term.ScreenHas("The terminal is " + std::to_string(small.Cols) + " x " +
                                   std::to_string(small.Rows)));
        // No piece of the cut screen is left beside the notice.
        EXPECT_FALSE(term.ScreenHas("Quillory")) << term.Screen();

        // Smaller still: the notice follows with the new size.
        term.Resize(small.Rows - 2, small.Cols - 4);
        ASSERT_TRUE(term.WaitForText("The terminal is " + std::to_string(small.Cols - 4) + " x " +
                                     std::to_string(small.Rows - 2)));

        term.Resize(25, 80);
        ASSERT_TRUE(term.WaitForText("Installing Quillory from C: to"));
        ASSERT_TRUE(term.WaitQuiet());
        EXPECT_EQ(term.Screen(), whole);
        EXPECT_EQ(term.Cursor(), cursor);
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(term.PcAttrAt(col, 1), 0x1F) << col;
    }
    // The installer still takes keys: Esc aborts as ever.
    term.Send("\x1b");
    ASSERT_TRUE(term.WaitForText("Installation Aborted by Operator"));
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 1);  // cancelled at the field
}

TEST(TerminalWaits, KeysTypedAheadInOneReadAreAllTakenWithTheMouseOn) {
    TempDir c;
    PtyTerminal term;
    ASSERT_TRUE(term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}));
    ASSERT_TRUE(term.WaitForText("Installing Quillory from C: to"));
    ASSERT_TRUE(term.WaitQuiet());
    // End, then three letters: one write, so they arrive in one read and
    // wait in the keyboard buffer together. Each is taken without more
    // input coming.
    term.Send("\x1b[FABC");
    EXPECT_TRUE(term.WaitForText("C:\\ZKABC"));
    term.Send("\x1b");
    ASSERT_TRUE(term.WaitForText("Installation Aborted by Operator"));
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 1);  // cancelled at the field
}

// Two archives on two diskettes: the installer waits for the second.
class HostHints : public ::testing::TestWithParam<int> {
  protected:
    void StartToTheSwap(int rows) {
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                           (disk1.path() / "ZKSARC1.EXE").string(), {"exit 0"}));
        ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                           (disk2.path() / "ZKSARC2.EXE").string(), {"exit 0"}));
        auto program = PatchedInstaller()
                           .Archive(1, "ZKSARC1.EXE")
                           .Archive(2, "ZKSARC2.EXE", "", "Install the second?")
                           .Archive(3, "")
                           .Byte(0x1B59, 'N')  // no restart offer
                           .Write(work.path());
        ASSERT_TRUE(term.Start({program.string(), "--floppy",
                                "A=" + disk1.path().string() + "," + disk2.path().string(),
                                "--drive", "C=" + c.path().string()},
                               {}, rows, 80));
        ASSERT_TRUE(term.WaitForText("Press <Enter> to begin installation", 10000));
        ASSERT_TRUE(term.WaitQuiet());
    }
    // The status line under the PC's screen, or the title at 25 rows.
    std::string Hint() const { return GetParam() > 25 ? term.Row(26) : term.Title(); }
    // Every hint the terminal was sent, in order, from the bytes written.
    std::vector<std::string> HintsSent() const {
        const std::string& out = term.Output();
        const std::string open = GetParam() > 25 ? "\x1b[26;1H\x1b[0;7m" : "\x1b]2;";
        const std::string close = GetParam() > 25 ? "\x1b"
                                                    "8"
                                                  : "\x07";
        std::vector<std::string> hints;
        for (size_t at = out.find(open); at != std::string::npos; at = out.find(open, at)) {
            at += open.size();
            size_t end = out.find(close, at);
            if (end == std::string::npos) break;
            hints.push_back(out.substr(at, end - at));
        }
        return hints;
    }

    TempDir work;
    TempDir disk1;
    TempDir disk2;
    TempDir c;
    PtyTerminal term;
};

TEST_P(HostHints, DrivesAndTheDisketteKeyWhileTheInstallerWaitsForADiskette) {
    StartToTheSwap(GetParam());
    std::string first = "A: " + disk1.path().string() + " (1 of 2)";
    EXPECT_NE(Hint().find(first), std::string::npos) << Hint();
    EXPECT_EQ(Hint().find("Ctrl-F4"), std::string::npos) << Hint();
    if (GetParam() > 25) {
        EXPECT_TRUE(term.CellAt(1, 26).reverse);
        // The PC's screen above it is whole.
        EXPECT_EQ(term.PcAttrAt(2, 25), 0x4F);
        EXPECT_EQ(term.Row(27), std::string(80, ' '));
    }

    term.Send("\r");
    // The second archive's question, asked just after the first archive
    // was found on the diskette, waits for a key alone: the diskette key
    // is not offered, from the moment the question is drawn.
    ASSERT_TRUE(term.WaitForText("Install the second?", 10000));
    ASSERT_TRUE(term.WaitQuiet());
    EXPECT_NE(Hint().find(first), std::string::npos) << Hint();
    EXPECT_EQ(Hint().find("Ctrl-F4"), std::string::npos) << Hint();
    term.Send("\r");
    ASSERT_TRUE(term.WaitForText("Remove Disk 1 from Drive A", 10000));
    ASSERT_TRUE(term.WaitFor(
        [&] { return Hint().find("Ctrl-F4: next diskette") != std::string::npos; }, 5000))
        << Hint();
    // Ctrl-F4 (CSI 1;5S): the next diskette, and the hint says which.
    term.Send("\x1b[1;5S");
    std::string second = "A: " + disk2.path().string() + " (2 of 2)";
    ASSERT_TRUE(term.WaitFor([&] { return Hint().find(second) != std::string::npos; }, 10000))
        << Hint();
    ASSERT_TRUE(term.WaitForText("Update your CONFIG.SYS?", 10000));
    term.Send("n");
    ASSERT_TRUE(term.WaitForText("Update your AUTOEXEC.BAT?", 10000));
    ASSERT_TRUE(term.WaitQuiet());
    term.Send("n");
    ASSERT_TRUE(term.WaitForText("Installation Complete", 10000));
    ASSERT_TRUE(term.WaitQuiet());
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 0);
    // The diskette key was offered in one stretch: from the swap prompt's
    // first hint to the swap, never taken back and offered again, and
    // nowhere else in the run.
    std::vector<std::string> sent = HintsSent();
    size_t stretches = 0;
    for (size_t i = 0; i < sent.size(); ++i)
        stretches += sent[i].find("Ctrl-F4") != std::string::npos &&
                     (i == 0 || sent[i - 1].find("Ctrl-F4") == std::string::npos);
    std::string all;
    for (const std::string& h : sent) all += h + "\n";
    EXPECT_EQ(stretches, 1u) << all;
}

INSTANTIATE_TEST_SUITE_P(StatusLineAndTitle, HostHints, ::testing::Values(30, 25));

// A diskette given as its image is named by the image, not by the private
// folder its files were read into.
TEST(HostHintsOfImages, TheStatusLineNamesTheImage) {
    TempDir work;
    TempDir c;
    const auto image = work.path() / "DISK1.IMG";
    std::string out;
    ASSERT_EQ(CaptureCommand("mkfs.fat -C '" + image.string() + "' 360", &out), 0) << out;
    PtyTerminal term;
    ASSERT_TRUE(term.Start({KESTRAL_INSTALL_PATH, "--floppy", "A=" + image.string(), "--drive",
                            "C=" + c.path().string()},
                           {}, 30, 80));
    ASSERT_TRUE(term.WaitForText("Press <Enter> to begin installation", 10000));
    ASSERT_TRUE(term.WaitQuiet());
    EXPECT_EQ(term.Row(26).rfind("A: " + image.string() + "  |  ", 0), 0u) << term.Row(26);
    term.Send("\x1b");
    ASSERT_TRUE(term.WaitForText("Installation Aborted by Operator"));
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 1);
}

}  // namespace
}  // namespace kestral::e2e

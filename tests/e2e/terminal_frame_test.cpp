// The installer in a real terminal: what a user sees of the frame, and the
// terminal given back as it was found on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "patched_installer.h"
#include "pty_terminal.h"
#include "tests/support/test_child_script.h"

namespace kestral::e2e {
namespace {

class TerminalFrame : public ::testing::Test {
  protected:
    void StartInstaller() {
        ASSERT_TRUE(term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}));
        ASSERT_TRUE(term.WaitForText("Installing Quillory from C: to"));
        ASSERT_TRUE(term.WaitQuiet());
    }
    // The modes the installer switched on are all off again.
    void ExpectTerminalGivenBack() {
        EXPECT_FALSE(term.AltScreen());
        EXPECT_TRUE(term.CursorVisible());
        EXPECT_EQ(term.MouseMode(), VTERM_PROP_MOUSE_NONE);
    }

    TempDir c;
    PtyTerminal term;
};

TEST_F(TerminalFrame, TitleBarMessageLineAndColours) {
    StartInstaller();
    EXPECT_TRUE(term.AltScreen());
    EXPECT_EQ(term.Text(24, 1, 31), " Quillory Installation Program ");
    EXPECT_EQ(term.Text(1, 1, 3), "───");
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(term.PcAttrAt(col, 1), 0x1F) << col;
    for (int col = 2; col <= 79; ++col) ASSERT_EQ(term.PcAttrAt(col, 25), 0x4F) << col;
    // The welcome box: framed, in BoxAttr, with its shadow.
    EXPECT_EQ(term.Text(9, 7, 1), "┌");
    EXPECT_EQ(term.PcAttrAt(9, 7), 0x70);
    EXPECT_EQ(term.PcAttrAt(73, 8), 0x08);
    // The field being edited, the cursor on its first cell.
    EXPECT_EQ(term.Text(34, 3, 5), "C:\\ZK");
    EXPECT_EQ(term.PcAttrAt(34, 3), 0x70);
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.Cursor(), (CursorPos{34, 3}));

    term.Send("\x1b");
    ASSERT_TRUE(term.WaitForText("Installation Aborted by Operator - Press any Key"));
    ASSERT_TRUE(term.WaitQuiet());
    for (int col = 2; col <= 79; ++col) ASSERT_EQ(term.PcAttrAt(col, 25), 0x4F) << col;
    EXPECT_FALSE(term.CursorVisible());
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 1);
    ExpectTerminalGivenBack();
}

TEST_F(TerminalFrame, CtrlCIsCtrlBreak) {
    StartInstaller();
    term.Send("\x03");
    EXPECT_EQ(term.WaitExit(), 255);
    ExpectTerminalGivenBack();
}

TEST_F(TerminalFrame, SignalsEndTheRunAndGiveTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        PtyTerminal t;
        ASSERT_TRUE(t.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}));
        ASSERT_TRUE(t.WaitForText("Installing Quillory"));
        t.Signal(sig);
        EXPECT_EQ(t.WaitExit(), 128 + sig);
        EXPECT_FALSE(t.AltScreen());
        EXPECT_TRUE(t.CursorVisible());
        EXPECT_EQ(t.MouseMode(), VTERM_PROP_MOUSE_NONE);
    }
}

TEST(TerminalStops, AFatalErrorStopGivesTheTerminalBackAndSaysWhy) {
    TempDir work;
    TempDir disk;
    TempDir c;
    ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                       (disk.path() / "ZKSARC1.EXE").string(), {"exit 0"}));
    // A directory named CONFIG.OLD: the user's CONFIG.SYS cannot be renamed.
    std::ofstream(c.path() / "CONFIG.SYS") << "FILES=10\r\n";
    std::filesystem::create_directory(c.path() / "CONFIG.OLD");
    auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(work.path());
    PtyTerminal term;
    ASSERT_TRUE(term.Start({program.string(), "--floppy", "A=" + disk.path().string(), "--drive",
                            "C=" + c.path().string()}));
    ASSERT_TRUE(term.WaitForText("Press <Enter> to begin installation"));
    ASSERT_TRUE(term.WaitQuiet());
    term.Send("\r");
    ASSERT_TRUE(term.WaitForText("Update your CONFIG.SYS?"));
    ASSERT_TRUE(term.WaitQuiet());
    term.Send("y");
    EXPECT_EQ(term.WaitExit(), 5);
    EXPECT_FALSE(term.AltScreen());
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.MouseMode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(term.ScreenHas("Runtime error 5 at ")) << term.Screen();
    std::ifstream kept(c.path() / "CONFIG.SYS");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "FILES=10\r\n");
}

TEST(TerminalStops, CtrlCDuringAnArchiveRunIsTheArchivesBreak) {
    TempDir work;
    TempDir disk;
    TempDir c;
    ASSERT_TRUE(WriteScriptedTestChild(KESTRAL_TEST_CHILD_PATH,
                                       (disk.path() / "ZKSARC1.EXE").string(),
                                       {"out Working\\r\\n", "pause 5000", "exit 0"}));
    auto program = PatchedInstaller().Archive(2, "").Archive(3, "").Write(work.path());
    PtyTerminal term;
    ASSERT_TRUE(term.Start({program.string(), "--floppy", "A=" + disk.path().string(), "--drive",
                            "C=" + c.path().string(), "--log", (work.path() / "log").string()}));
    ASSERT_TRUE(term.WaitForText("Press <Enter> to begin installation"));
    ASSERT_TRUE(term.WaitQuiet());
    term.Send("\r");
    ASSERT_TRUE(term.WaitForText("Working"));
    term.Send("\x03");
    // The archive ended by the break: its return word's high byte is 1, and
    // the installer reports a failed unpacking instead of ending itself.
    ASSERT_TRUE(term.WaitForText("Fatal Error During Decompression", 3000));
    // Past the tone, to the wait for a key, whose flush would take a key
    // typed earlier.
    ASSERT_TRUE(term.WaitQuiet(800, 5000));
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 2);
    std::ifstream log(work.path() / "log");
    std::string events((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(events.find("return 256"), std::string::npos) << events;
}

TEST(TerminalRefusal, TooSmallATerminal) {
    TempDir c;
    PtyTerminal term;
    ASSERT_TRUE(
        term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string()}, {}, 24, 80));
    EXPECT_EQ(term.WaitExit(), 64);
    EXPECT_TRUE(term.ScreenHas("80 x 25"));
}

}  // namespace
}  // namespace kestral::e2e

// The terminal the end-to-end tests look through, checked against small
// standard programs so that a fault in it is not mistaken for one in the
// installer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "pty_terminal.h"

namespace kestral::e2e {
namespace {

TEST(HarnessSelfTest, ColoursComeBackInPcOrder) {
    PtyTerminal t;
    // ANSI red (31) is PC red 4 and ANSI blue (44) is PC blue 1: a harness that
    // forgets to swap reads them the other way round. 91/104 are the bright
    // ones, 5 the blink bit; U+2591 is CP437's light shade.
    ASSERT_TRUE(t.Start({"printf",
                         "\\033[31mR\\033[44mB\\033[0m \\033[91;104;5mX\\033[0m plain\\n"
                         "\\033[33;41m\\342\\226\\221\\033[30;107mW"}));
    ASSERT_EQ(t.WaitExit(), 0);

    EXPECT_EQ(t.Text(1, 1, 10), "RB X plain");
    EXPECT_EQ(t.Row(1).size(), 80u);

    Cell r = t.CellAt(1, 1);
    EXPECT_EQ(r.ch, U'R');
    EXPECT_EQ(r.fg, 4);
    EXPECT_FALSE(r.fgDefault);
    EXPECT_TRUE(r.bgDefault);
    EXPECT_EQ(t.PcAttrAt(1, 1), 0x04);
    EXPECT_EQ(t.PcAttrAt(2, 1), 0x14);

    Cell x = t.CellAt(4, 1);
    EXPECT_EQ(x.fg, 12);
    EXPECT_EQ(x.bg, 9);
    EXPECT_TRUE(x.blink);
    EXPECT_EQ(t.PcAttrAt(4, 1), 0x80 | 0x10 | 0x0C);

    // After SGR 0, and in never-written cells, the defaults read as 07.
    EXPECT_EQ(t.PcAttrAt(6, 1), 0x07);
    Cell blank = t.CellAt(80, 25);
    EXPECT_EQ(blank.utf8, " ");
    EXPECT_TRUE(blank.fgDefault && blank.bgDefault);

    Cell shade = t.CellAt(1, 2);
    EXPECT_EQ(shade.ch, U'\u2591');
    EXPECT_EQ(shade.utf8, "\u2591");
    EXPECT_EQ(t.PcAttrAt(1, 2), 0x46);  // brown on red
    // A bright background without SGR 5 is not blink: the attribute keeps
    // its low three bits, the cell the whole index.
    EXPECT_EQ(t.CellAt(2, 2).bg, 15);
    EXPECT_EQ(t.PcAttrAt(2, 2), 0x70);
    EXPECT_EQ(t.Cursor(), (CursorPos{3, 2}));
}

TEST(HarnessSelfTest, ProgramSeesTheTerminalItWasPromised) {
    PtyTerminal t;
    ASSERT_TRUE(t.Start({"sh", "-c", "stty size; echo \"$TERM $KESTRAL_X\"; exit 3"},
                        {"KESTRAL_X=mapped"}));
    EXPECT_EQ(t.WaitExit(), 3);
    EXPECT_EQ(t.Text(1, 1, 5), "25 80");
    EXPECT_EQ(t.Text(1, 2, 21), "xterm-256color mapped");
    EXPECT_FALSE(t.Running());
}

TEST(HarnessSelfTest, ExitBySignalAndFailedExec) {
    PtyTerminal killed;
    ASSERT_TRUE(killed.Start({"sh", "-c", "kill -TERM $$"}));
    EXPECT_EQ(killed.WaitExit(), 128 + SIGTERM);
    EXPECT_EQ(killed.TermSignal(), SIGTERM);

    PtyTerminal missing;
    ASSERT_TRUE(missing.Start({"/nonexistent/kestral-e2e-program"}));
    EXPECT_EQ(missing.WaitExit(), 127);
    EXPECT_TRUE(missing.ScreenHas("exec failed"));
}

TEST(HarnessSelfTest, DestructorEndsAProgramThatWillNotStop) {
    pid_t pid = -1;
    auto started = std::chrono::steady_clock::now();
    {
        PtyTerminal t;
        ASSERT_TRUE(t.Start({"sleep", "30"}));
        pid = t.Pid();
        EXPECT_EQ(t.WaitExit(100), -1);
        EXPECT_TRUE(t.Running());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Reaped, not a zombie: the pid no longer names a process of ours.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// cat on a raw, silent terminal hands every byte straight back, so the
// output shows exactly what reached the program.
class RawEcho : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.Start({"sh", "-c", "stty raw -echo; echo READY; exec cat"}));
        // The line feed may come in a later read than the word itself.
        ASSERT_TRUE(t.WaitFor([&] { return t.ScreenHas("READY") && t.Cursor().row == 2; }));
        mark = t.Output().size();
    }

    // The bytes cat has written back since the last call, once there are n.
    std::string Echoed(std::size_t n) {
        EXPECT_TRUE(t.WaitFor([&] { return t.Output().size() >= mark + n; }));
        std::string got = t.Output().substr(mark);
        mark = t.Output().size();
        return got;
    }

    PtyTerminal t;
    std::size_t mark = 0;
};

TEST_F(RawEcho, KeysArriveAsXtermSendsThem) {
    // Raw mode has no output processing: the line feed after READY went
    // down without a carriage return.
    ASSERT_EQ(t.Cursor(), (CursorPos{6, 2}));
    // A query libvterm answers: the reply must reach the program.
    t.Send("\x1b[6n");
    EXPECT_EQ(Echoed(10), "\x1b[6n\x1b[2;6R");

    t.SendKey(VTERM_KEY_UP);
    EXPECT_EQ(Echoed(3), "\x1b[A");
    t.SendKey(VTERM_KEY_RIGHT, VTERM_MOD_CTRL);
    EXPECT_EQ(Echoed(6), "\x1b[1;5C");
    t.SendKey(FunctionKey(1));
    EXPECT_EQ(Echoed(3), "\x1bOP");
    t.SendChar('a', VTERM_MOD_CTRL);
    EXPECT_EQ(Echoed(1), "\x01");
    t.SendKey(VTERM_KEY_ENTER);
    EXPECT_EQ(Echoed(1), "\r");

    // The program switches on application cursor keys (cat echoes the
    // request to the terminal); the arrow keys change with it.
    t.Send("\x1b[?1h");
    EXPECT_EQ(Echoed(5), "\x1b[?1h");
    t.SendKey(VTERM_KEY_UP);
    EXPECT_EQ(Echoed(3), "\x1bOA");

    t.SendMouse(kMouseLeft | kMouseCtrl, 10, 5);
    EXPECT_EQ(Echoed(11), "\x1b[<16;10;5M");
    t.Click(80, 25, kMouseRight);
    EXPECT_EQ(Echoed(22), "\x1b[<2;80;25M\x1b[<2;80;25m");
}

TEST_F(RawEcho, AlternateScreenAndCursorPropertiesAreTracked) {
    EXPECT_FALSE(t.AltScreen());
    EXPECT_TRUE(t.CursorVisible());

    t.Send("\x1b[?1049h\x1b[?25l\x1b[4 q\x1b[HALT");
    ASSERT_TRUE(t.WaitForText("ALT"));
    EXPECT_TRUE(t.AltScreen());
    EXPECT_FALSE(t.CursorVisible());
    EXPECT_EQ(t.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_FALSE(t.ScreenHas("READY"));

    t.Send("\x1b[?1049l\x1b[?25h");
    ASSERT_TRUE(t.WaitForText("READY"));
    EXPECT_FALSE(t.AltScreen());
    EXPECT_TRUE(t.CursorVisible());
    EXPECT_FALSE(t.ScreenHas("ALT"));
    EXPECT_NE(t.Output().find("\x1b[?1049l"), std::string::npos);
}

TEST(HarnessSelfTest, TempDirIsRemovedEvenWhenReadOnly) {
    std::filesystem::path where;
    {
        TempDir dir;
        where = dir.path();
        auto file = dir.Write("SUB/DIR/FILE.TXT", "hello");
        ASSERT_TRUE(std::filesystem::exists(file));
        ASSERT_EQ(chmod((where / "SUB/DIR").c_str(), 0555), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
}  // namespace kestral::e2e

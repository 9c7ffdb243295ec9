// Keys and the mouse from a real terminal's bytes: what reaches the PC's
// keyboard buffer, and what the user sees them do.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "pty_terminal.h"

namespace kestral::e2e {
namespace {

class TerminalInput : public ::testing::Test {
  protected:
    void StartAtTheTarget(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string(),
                                         "--log", (work.path() / "events.log").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(term.Start(argv));
        ASSERT_TRUE(term.WaitForText("Installing Quillory from C: to"));
        ASSERT_TRUE(term.WaitQuiet());
    }
    std::vector<std::string> Keys() {
        std::ifstream in(work.path() / "events.log");
        std::vector<std::string> keys;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("key ", 0) == 0) keys.push_back(line.substr(4));
        return keys;
    }
    void Settle() { ASSERT_TRUE(term.WaitQuiet(80)); }

    TempDir work;
    TempDir c;
    PtyTerminal term;
};

TEST_F(TerminalInput, EveryKeyReachesTheKeyboardBufferAsThePcWouldQueueIt) {
    StartAtTheTarget();
    struct Key {
        VTermKey key;
        int mods;
        uint32_t ch;  // when key is VTERM_KEY_NONE
        const char* word;
    };
    std::vector<Key> keys = {
        {VTERM_KEY_NONE, 0, 'a', "1E61"},
        {VTERM_KEY_NONE, 0, 'Z', "2C5A"},
        {VTERM_KEY_NONE, 0, ' ', "3920"},
        {VTERM_KEY_NONE, 0, U'é', "0082"},
        {VTERM_KEY_NONE, 0, U'ü', "0081"},
        {VTERM_KEY_BACKSPACE, 0, 0, "0E08"},
        {VTERM_KEY_TAB, 0, 0, "0F09"},
        {VTERM_KEY_TAB, VTERM_MOD_SHIFT, 0, "0F00"},
        {VTERM_KEY_UP, 0, 0, "48E0"},
        {VTERM_KEY_DOWN, 0, 0, "50E0"},
        {VTERM_KEY_LEFT, 0, 0, "4BE0"},
        {VTERM_KEY_RIGHT, 0, 0, "4DE0"},
        {VTERM_KEY_HOME, 0, 0, "47E0"},
        {VTERM_KEY_END, 0, 0, "4FE0"},
        {VTERM_KEY_PAGEUP, 0, 0, "49E0"},
        {VTERM_KEY_PAGEDOWN, 0, 0, "51E0"},
        {VTERM_KEY_INS, 0, 0, "52E0"},
        {VTERM_KEY_DEL, 0, 0, "53E0"},
        {VTERM_KEY_LEFT, VTERM_MOD_CTRL, 0, "73E0"},
        {VTERM_KEY_RIGHT, VTERM_MOD_CTRL, 0, "74E0"},
        {VTERM_KEY_HOME, VTERM_MOD_CTRL, 0, "77E0"},
        {VTERM_KEY_END, VTERM_MOD_CTRL, 0, "75E0"},
        {VTERM_KEY_PAGEUP, VTERM_MOD_CTRL, 0, "84E0"},
        {VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL, 0, "76E0"},
    };
    const char* plain[] = {"3B00", "3C00", "3D00", "3E00", "3F00", "4000",
                           "4100", "4200", "4300", "4400", "8500", "8600"};
    const char* shift[] = {"5400", "5500", "5600", "5700", "5800", "5900",
                           "5A00", "5B00", "5C00", "5D00", "8700", "8800"};
    const char* ctrl[] = {"5E00", "5F00", "6000", nullptr, "6200", "6300",
                          "6400", "6500", "6600", "6700",  "8900", "8A00"};
    const char* alt[] = {"6800", "6900", "6A00", "6B00", "6C00", "6D00",
                         "6E00", "6F00", "7000", "7100", "8B00", "8C00"};
    for (int n = 1; n <= 12; ++n) {
        keys.push_back({FunctionKey(n), 0, 0, plain[n - 1]});
        keys.push_back({FunctionKey(n), VTERM_MOD_SHIFT, 0, shift[n - 1]});
        // Ctrl-F4 swaps the diskette; it is no key of the program's.
        if (ctrl[n - 1]) keys.push_back({FunctionKey(n), VTERM_MOD_CTRL, 0, ctrl[n - 1]});
        keys.push_back({FunctionKey(n), VTERM_MOD_ALT, 0, alt[n - 1]});
    }
    keys.push_back({VTERM_KEY_ENTER, 0, 0, "1C0D"});
    // A lone Esc last: followed at once by another key it would be Alt.
    keys.push_back({VTERM_KEY_ESCAPE, 0, 0, "011B"});

    // The keys arrive while the program edits, answers and refuses; what it
    // makes of them does not matter here, only what the BIOS queued.
    std::vector<std::string> expected;
    for (const auto& k : keys) {
        if (k.key == VTERM_KEY_NONE)
            term.SendChar(k.ch, k.mods);
        else
            term.SendKey(k.key, k.mods);
        expected.push_back(k.word);
        term.WaitQuiet(5, 200);
    }
    term.WaitQuiet(100, 1000);
    EXPECT_EQ(Keys(), expected);
}

TEST_F(TerminalInput, EditingTheTargetField) {
    StartAtTheTarget();
    auto field = [&] { return term.Text(34, 3, 12); };
    auto step = [&](auto send, const std::string& text, int column) {
        send();
        Settle();
        EXPECT_EQ(field(), text);
        EXPECT_EQ(term.Cursor(), (CursorPos{column, 3}));
    };
    step([&] { term.SendKey(VTERM_KEY_END); }, "C:\\ZK       ", 39);
    step(
        [&] {
            for (char ch : std::string("\\app")) term.SendChar(static_cast<uint8_t>(ch));
        },
        "C:\\ZK\\APP   ", 43);
    step([&] { term.SendKey(VTERM_KEY_HOME); }, "C:\\ZK\\APP   ", 34);
    step([&] { term.SendKey(VTERM_KEY_RIGHT, VTERM_MOD_CTRL); }, "C:\\ZK\\APP   ", 37);
    step([&] { term.SendKey(VTERM_KEY_DEL); }, "C:\\K\\APP    ", 37);
    int overwriteShape = term.CursorShape();
    step([&] { term.SendKey(VTERM_KEY_INS); }, "C:\\K\\APP    ", 37);
    EXPECT_EQ(term.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_NE(term.CursorShape(), overwriteShape);
    step([&] { term.SendChar('q'); }, "C:\\QK\\APP   ", 38);
    step([&] { term.SendKey(VTERM_KEY_LEFT, VTERM_MOD_CTRL); }, "C:\\QK\\APP   ", 37);
    step([&] { term.SendKey(VTERM_KEY_BACKSPACE); }, "C:QK\\APP    ", 36);
    term.SendKey(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(term.WaitForText("Installation Aborted by Operator"));
    term.Send("\r");
    EXPECT_EQ(term.WaitExit(), 1);
}

TEST_F(TerminalInput, ClicksAnswerLikeEnterAndEsc) {
    // A right click is Esc.
    StartAtTheTarget();
    term.Click(10, 10, kMouseRight);
    EXPECT_TRUE(term.WaitForText("Installation Aborted by Operator"));
    // A left click is Enter: any key ends the run.
    term.Click(10, 10, kMouseLeft);
    EXPECT_EQ(term.WaitExit(), 1);
}

TEST_F(TerminalInput, MovingTheMouseDownMovesTheHighlight) {
    StartAtTheTarget();
    term.SendKey(VTERM_KEY_HOME);
    for (char ch : std::string("C:\\")) term.SendChar(static_cast<uint8_t>(ch));
    for (int i = 0; i < 2; ++i) term.SendKey(VTERM_KEY_DEL);
    term.SendKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(term.WaitForText("Install in root directory?"));
    Settle();
    // The list beside the question on row 16: "No " highlighted first, "Yes"
    // below it, from column 55.
    EXPECT_EQ(term.Text(55, 17, 3), "No ");
    EXPECT_EQ(term.PcAttrAt(55, 17), 0x0F);
    EXPECT_EQ(term.Text(55, 18, 3), "Yes");
    EXPECT_EQ(term.PcAttrAt(55, 18), 0x70);
    // The pointer moves one cell down: the PC's mouse learns the movement.
    term.SendMouse(kMouseNoButton | kMouseMotion, 40, 12);
    term.SendMouse(kMouseNoButton | kMouseMotion, 40, 13);
    Settle();
    EXPECT_EQ(term.PcAttrAt(55, 18), 0x0F);
    EXPECT_EQ(term.PcAttrAt(55, 17), 0x70);
    // A left click picks it: Yes, the root it is.
    term.Click(40, 13, kMouseLeft);
    EXPECT_TRUE(term.WaitForText("Remove Disk 1 from Drive C"));
}

}  // namespace
}  // namespace kestral::e2e

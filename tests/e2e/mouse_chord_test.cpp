// Two mouse buttons pressed together make the chord key, as the program's
// 50 ms look for a second button reads them, whatever the spacing of the
// terminal's reports; a second button pressed later is no chord.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pty_terminal.h"

namespace kestral::e2e {
namespace {

std::string Report(int code, bool press) {
    return "\x1b[<" + std::to_string(code) + ";40;12" + (press ? "M" : "m");
}

class MouseChord : public ::testing::Test {
  protected:
    // The Yes/No question beside the target: the chord key (F1) there picks
    // nothing and clicks; Enter (a left button) picks the highlighted No.
    void StartAtTheQuestion(PtyTerminal& term) {
        std::filesystem::remove(work.path() / "events.log");
        ASSERT_TRUE(term.Start({KESTRAL_INSTALL_PATH, "--drive", "C=" + c.path().string(), "--log",
                                (work.path() / "events.log").string()}));
        ASSERT_TRUE(term.WaitForText("Installing Quillory from C: to"));
        ASSERT_TRUE(term.WaitQuiet());
        term.SendKey(VTERM_KEY_HOME);
        for (char ch : std::string("C:\\")) term.SendChar(static_cast<uint8_t>(ch));
        for (int i = 0; i < 2; ++i) term.SendKey(VTERM_KEY_DEL);
        term.SendKey(VTERM_KEY_ENTER);
        ASSERT_TRUE(term.WaitForText("Install in root directory?"));
        ASSERT_TRUE(term.WaitQuiet(100));
    }
    int Clicks() {
        std::ifstream in(work.path() / "events.log");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.rfind("tone 3500 ", 0) == 0;  // real time: 25 ms or a little more
        return n;
    }
    TempDir work;
    TempDir c;
};

TEST_F(MouseChord, ChordsAndSingleButtons) {
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> reports;  // bytes, then a pause in ms
        bool chord;
    } cases[] = {
        {"left and right in one read",
         {{Report(kMouseLeft, true) + Report(kMouseRight, true) + Report(kMouseLeft, false) +
               Report(kMouseRight, false),
           0}},
         true},
        {"right then left soon after, in two reads",
         {{Report(kMouseRight, true), 15},
          {Report(kMouseLeft, true), 0},
          {Report(kMouseRight, false) + Report(kMouseLeft, false), 0}},
         true},
        {"the middle button",
         {{Report(kMouseMiddle, true) + Report(kMouseMiddle, false), 0}},
         true},
        // Left alone for the program's 50 ms look: Enter, and the right
        // button pressed after it changes nothing.
        {"left, then right long after",
         {{Report(kMouseLeft, true), 200},
          {Report(kMouseRight, true), 0},
          {Report(kMouseLeft, false) + Report(kMouseRight, false), 0}},
         false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A terminal of its own for each case: one program each.
        PtyTerminal term;
        StartAtTheQuestion(term);
        int before = Clicks();
        for (const auto& [bytes, pause] : k.reports) {
            term.Send(bytes);
            term.WaitQuiet(1, 1);  // writes the bytes now
            if (pause) std::this_thread::sleep_for(milliseconds(pause));
        }
        // The program has taken the buttons and is back waiting.
        ASSERT_TRUE(term.WaitQuiet(300, 3000));
        if (k.chord) {
            EXPECT_EQ(Clicks(), before + 1);
            EXPECT_TRUE(term.ScreenHas("Install in root directory?")) << term.Screen();
        } else {
            EXPECT_EQ(Clicks(), before);
            EXPECT_FALSE(term.ScreenHas("Install in root directory?")) << term.Screen();
        }
    }
}

}  // namespace
}  // namespace kestral::e2e

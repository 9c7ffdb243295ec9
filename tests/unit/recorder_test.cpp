// The session recorder: what the user did, in, a script out, and the script
// reads back as the same input.
#include "platform/host/frontend/script/recorder.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/host/frontend/script/script.h"
#include "platform/host/vpc/bios_keys.h"

namespace {

// The text starts at column 2, so columns 0 and 1 keep their default cells and a prompt has to be
// found past a margin. Bytes go into the cells as they are, which lets a test write frame
// characters such as \xB3. The length is not checked: text must fit in the columns that are left.
ScreenImage ScreenWith(int row, const std::string& text, int cursorRow) {
    ScreenImage s;
    for (size_t i = 0; i < text.size(); ++i)
        s.Cells[row][i + 2] = {static_cast<uint8_t>(text[i]), 0x1F};
    s.CursorRow = static_cast<uint8_t>(cursorRow);
    return s;
}

// An unknown name fails the test and is printed, but does not stop it: the caller goes on with the
// word as it is, 0 if the lookup left it alone.
uint16_t Word(const std::string& name) {
    uint16_t w = 0;
    EXPECT_TRUE(BiosWordForName(name, &w)) << name;
    return w;
}

// Each case drives a recorder through its session and compares the whole script, so line order and
// line breaks count as much as the words.
TEST(SessionRecorder, StepsAsTheScriptWritesThem) {
    const ScreenImage prompt = ScreenWith(2, "Target: C:\\ZK", 2);
    struct Case {
        const char* what;
        std::function<void(SessionRecorder&)> session;
        const char* script;
    } cases[] = {
        {"a key after a wait",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             r.Key(Word("Enter"));
         },
         "expect Target: C:\\ZK\nkey Enter\n"},
        {"characters in one burst are typed",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             for (char c : std::string("a b")) r.Key(BiosWordForChar(static_cast<uint8_t>(c)));
         },
         "expect Target: C:\\ZK\ntype a b\n"},
        {"a burst of keys and characters",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             // The x and the Space between named keys stay on the key line by their names; the q
             // and r that end the burst become a type line.
             r.Key(Word("End"));
             r.Key(Word("x"));
             r.Key(Word("Space"));
             r.Key(Word("Enter"));
             r.Key(Word("q"));
             r.Key(Word("r"));
         },
         "expect Target: C:\\ZK\nkey End x Space Enter\ntype qr\n"},
        {"keys between waits are steps of their own",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             // One character alone comes out as a key line, not a type line. The second wait ends
             // the burst, so F10 does not join the a.
             r.Key(Word("a"));
             r.Waiting(ScreenWith(2, "Target: C:\\ZKa", 2));
             r.Key(Word("F10"));
         },
         "expect Target: C:\\ZK\nkey a\nexpect Target: C:\\ZKa\nkey F10\n"},
        {"a lone # is typed: among key names it would start a comment",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             r.Key(Word("Enter"));
             r.Key(Word("#"));
             r.Key(Word("Esc"));
         },
         "expect Target: C:\\ZK\nkey Enter\ntype #\nkey Esc\n"},
        {"a character beyond ASCII",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             r.Key(Word("Enter"));
             // The low byte is a CP437 code, 0x82 for é, and the script has the character itself.
             // Even alone it is typed, where a lone ASCII letter is a key.
             r.Key(0x0082);
         },
         "expect Target: C:\\ZK\nkey Enter\ntype é\n"},
        {"a key with no name is kept as a comment",
         [&](SessionRecorder& r) {
             // The key leaves a trace in its place: a comment line with its word in hex, which
             // plays nothing back. The Esc after it is recorded as usual.
             r.Waiting(prompt);
             r.Key(0x1E01);  // Ctrl-A
             r.Key(Word("Esc"));
         },
         "expect Target: C:\\ZK\n# key 1E01: no name for it in a script\nkey Esc\n"},
        {"moves add up until the next wait",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             // 1 + 2 and 0 - 1 give "move 3 -1". After the second wait the moves cancel out to 0
             // 0, and no move line is written.
             r.Move(1, 0);
             r.Move(2, -1);
             r.Waiting(prompt);
             r.Move(0, 1);
             r.Move(0, -1);
         },
         "expect Target: C:\\ZK\nmove 3 -1\nexpect Target: C:\\ZK\n"},
        {"a chord: every button of one press",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             // The argument is the state of all buttons: 1 left, 2 right, 4 middle. The states 1,
             // 3 and 2 together make 3, left+right, written as one click when the state is back at
             // 0. The wait in mid-press adds no expect line.
             r.Buttons(1);
             r.Waiting(prompt);  // the program looks while the button is down
             r.Buttons(3);
             r.Buttons(2);
             r.Buttons(0);
             r.Waiting(prompt);
             r.Buttons(4);
             r.Buttons(0);
         },
         "expect Target: C:\\ZK\nclick left+right\nexpect Target: C:\\ZK\nclick middle\n"},
        {"a move, then a click",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             // The move is still pending when the button goes down, and must be written first, or
             // the click would land at the old place.
             r.Move(0, 1);
             r.Buttons(1);
             r.Buttons(0);
         },
         "expect Target: C:\\ZK\nmove 0 1\nclick left\n"},
        {"diskettes and the break",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             // Drive 1 is written as A and drive 2 as B; the diskette number goes through
             // unchanged, 0 included.
             r.Insert(1, 2);
             r.Waiting(prompt);
             r.Insert(2, 0);
             r.Break();
         },
         "expect Target: C:\\ZK\ninsert A 2\nexpect Target: C:\\ZK\ninsert B 0\nkey Ctrl-Break\n"},
        {"input before the first wait has no expect",
         [&](SessionRecorder& r) { r.Key(Word("Esc")); }, "key Esc\n"},
        {"a blank screen has no line to expect",
         [&](SessionRecorder& r) {
             r.Waiting(ScreenImage{});
             r.Key(Word("Esc"));
         },
         "key Esc\n"},
        {"a press still held at the end",
         [&](SessionRecorder& r) {
             r.Waiting(prompt);
             // No release follows, so the script has to include the unfinished press when it is
             // asked for.
             r.Buttons(2);
         },
         "expect Target: C:\\ZK\nclick right\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRecorder recorder;
        c.session(recorder);
        EXPECT_EQ(recorder.Script(), c.script);
    }
}

TEST(SessionRecorder, ThePromptIsTheCursorsLineOrElseTheMessageLine) {
    EXPECT_EQ(PromptLine(ScreenWith(2, "Target: C:\\ZK", 2)), "Target: C:\\ZK");
    // The cursor is on row 10, which is blank, so the text comes from row 24.
    ScreenImage s = ScreenWith(24, "Press any key", 10);
    EXPECT_EQ(PromptLine(s), "Press any key");
    // A row of frame alone has no text: the message line it is.
    s.Cells[10][40] = {0xC4, 0x07};
    EXPECT_EQ(PromptLine(s), "Press any key");
    // A question in its box, the choice list beside it.
    ScreenImage q = ScreenWith(12, "\xB3 Install in root directory? \xB3  \xB3No \xB3", 12);
    // The frame characters part the row: the question comes back without frame or padding, and
    // without the No of the box beside it.
    EXPECT_EQ(PromptLine(q), "Install in root directory?");
}

// Records keys, a click and a diskette, parses the script and compares the actions with what went
// in. The string given to the recorder becomes a comment at the top of the script.
TEST(SessionRecorder, TheScriptReadsBackAsTheSameInput) {
    SessionRecorder recorder({"recorded for a test"});
    // The two spaces and the # are part of the prompt: the reader must not cut the expect text
    // there.
    const ScreenImage prompt = ScreenWith(2, "Target: C:\\ZK  # not a comment", 2);
    std::vector<uint16_t> typed;
    recorder.Waiting(prompt);
    for (const char* name :
         {"End", "Backspace", "#", "Ctrl-Left", "Shift-F3", "Alt-F12", "~", "#"}) {
        typed.push_back(Word(name));
        recorder.Key(typed.back());
    }
    recorder.Waiting(prompt);
    // This burst begins and ends with a space, which the script must keep, and has a character
    // beyond ASCII in the middle.
    for (uint16_t w :
         {BiosWordForChar(' '), BiosWordForChar('#'), uint16_t{0x0081}, BiosWordForChar(' ')}) {
        typed.push_back(w);
        recorder.Key(w);
    }
    recorder.Waiting(prompt);
    recorder.Buttons(1);
    recorder.Buttons(0);
    recorder.Insert(1, 3);

    // The parser is given a drive 1 with three diskettes, to match the Insert(1, 3) above.
    ScriptDrives drives;
    drives.Diskette[1] = true;
    drives.Count[1] = 3;
    std::vector<ScriptAction> actions;
    std::string error;
    std::string script = recorder.Script();
    // A failure ends the test here, since the checks below read the parsed actions, the last two
    // by position.
    ASSERT_TRUE(ParseScript(script, drives, &actions, &error)) << error << "\n" << script;
    EXPECT_EQ(script.rfind("# recorded for a test\n", 0), 0u);
    std::vector<uint16_t> keys;
    int expects = 0;
    for (const auto& a : actions) {
        // One burst may be split over several key and type lines, so the keys of all actions are
        // joined before they are compared.
        keys.insert(keys.end(), a.Keys.begin(), a.Keys.end());
        if (a.Kind == ScriptAction::Expect) {
            ++expects;
            EXPECT_EQ(a.Text, "Target: C:\\ZK  # not a comment");
        }
    }
    EXPECT_EQ(keys, typed);
    EXPECT_EQ(expects, 3);
    EXPECT_EQ(actions.back().Kind, ScriptAction::Insert);
    EXPECT_EQ(actions.back().Diskette, 3);
    // The click was recorded just before the insert, so it is the last action but one.
    EXPECT_EQ(actions[actions.size() - 2].Buttons, 1);
}

}  // namespace

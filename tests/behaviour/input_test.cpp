// Keyboard and mouse as one stream of key codes, and the start-up detection
// that decides which services are read.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/input.h"
#include "console/screen.h"
#include "console/startup.h"
#include "platform/host/vpc/bios_keys.h"
#include "temp_dir.h"
#include "tests/support/virtual_pc.h"
#include "text/text.h"

namespace {

// A virtual PC that has already gone through ConsoleStartup when a test gets it. LastMouseKey is a
// global that outlives the machine, so it is zeroed first; otherwise the last arrow of one case
// would steer the next.
struct Pc : VirtualPc {
    explicit Pc(MachineSettings settings = {}) : VirtualPc(std::move(settings)) {
        LastMouseKey = 0;
        ConsoleStartup();
    }
    // Puts the mouse on a cell as the driver counts them.
    void MouseAt(int column, int row) {
        // The result lies inside the 8-unit cell, not on its edge: column 1 gives 3, column 40
        // gives 315 and row 13 gives 99.
        machine.Mouse.X = 8 * column - 5;
        machine.Mouse.Y = 8 * row - 5;
    }
    // Buttons held for 100 ms, as a click of a finger.
    void Press(uint16_t buttons) {
        machine.Mouse.Buttons = buttons;
        uint64_t releaseAt = frontEnd.now + 100;
        // The release comes from the idle hook, so it happens only when the machine idles at or
        // after releaseAt. The hook holds this and stays installed until replaced, so the Pc must
        // not move meanwhile.
        frontEnd.onIdle = [this, releaseAt](Machine& m, PollKind) {
            if (frontEnd.now >= releaseAt) m.Mouse.Buttons = 0;
        };
    }
    KeyCode Get() {
        KeyCode key = 0;
        // A run that the machine stops fails the expectation without ending the test; key is then
        // still 0 unless GetKey had returned.
        EXPECT_TRUE(Run([&] { key = GetKey(); }));
        return key;
    }
};

// Of the seven combinations of three button bits, 1 alone gives 13 and 2 alone gives 27. The other
// five, 4 on its own included, give the extended code 0xBB, which a key word of 0x3B00 gives too.
TEST(MouseKeys, ButtonsAndChords) {
    struct Case {
        uint16_t buttons;
        KeyCode key;
        bool extended;
    } cases[] = {{1, 13, false},  {2, 27, false},  {3, 0xBB, true}, {4, 0xBB, true},
                 {5, 0xBB, true}, {6, 0xBB, true}, {7, 0xBB, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        Pc pc;
        ASSERT_TRUE(MousePresent);
        pc.Press(c.buttons);
        EXPECT_EQ(pc.Get(), c.key);
        EXPECT_EQ(ExtendedKey, c.extended);
        // Delivered only once every button is up.
        EXPECT_EQ(pc.machine.Mouse.Buttons, 0);
        EXPECT_EQ(LastMouseKey, c.key);
    }
}

TEST(MouseKeys, ASecondButtonWithinFiftyMillisecondsMakesAChord) {
    for (bool second : {true, false}) {
        SCOPED_TRACE(second);
        Pc pc;
        // The 100 ms hold outlasts the 50 ms watch, so in the case without a second button the
        // left one is still down when the watch ends.
        pc.Press(1);
        uint64_t before = pc.frontEnd.slept;
        // The right button goes down while the left one is watched.
        pc.frontEnd.onSleep = [second](Machine& m) {
            if (second) m.Mouse.Buttons = 3;
        };
        EXPECT_EQ(pc.Get(), second ? 0xBB : 13);
        // Both cases sleep the same 50 ms: a chord does not cut the watch short, and the wait for
        // the release is spent idling, which slept does not count.
        EXPECT_EQ(pc.frontEnd.slept - before, 50u);
    }
}

// The centre is column 40, row 13. From 42,14 both axes have moved, and a last key of KeyLeft
// picks the horizontal one, giving KeyRight; from 41,15 KeyUp picks the vertical one. At 40,12 the
// last key is horizontal but only the row differs, so KeyUp comes all the same.
TEST(MouseKeys, MovementGivesArrowsAlongTheLastAxisFirst) {
    struct Case {
        int column, row;
        KeyCode lastMouseKey;
        KeyCode key;
    } cases[] = {
        {42, 14, KeyLeft, KeyRight}, {41, 15, KeyUp, KeyDown}, {41, 15, 0, KeyDown},
        {39, 12, KeyRight, KeyLeft}, {40, 12, KeyLeft, KeyUp}, {38, 13, KeyDown, KeyLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        Pc pc;
        // This has to follow the construction of pc, which sets LastMouseKey to 0.
        LastMouseKey = c.lastMouseKey;
        pc.MouseAt(c.column, c.row);
        EXPECT_EQ(pc.Get(), c.key);
        EXPECT_TRUE(ExtendedKey);
        // Back in the centre cell: one arrow per cell of movement.
        EXPECT_EQ(pc.machine.Mouse.X, 8 * 40 - 5);
        EXPECT_EQ(pc.machine.Mouse.Y, 8 * 13 - 5);
    }
}

TEST(MouseKeys, AClickComesBeforeAWaitingKeystroke) {
    Pc pc;
    pc.machine.PushKey(BiosWordForChar('a'));
    pc.Press(1);
    EXPECT_EQ(pc.Get(), 13);
    // The click is over, so its release hook is dropped; the second Get must find the keystroke
    // still queued behind it.
    pc.frontEnd.onIdle = nullptr;
    EXPECT_EQ(pc.Get(), 'a');
}

// An extended code is the high byte of the word plus 0x80: 0x48 becomes 0xC8. A low byte of 0 or
// 0xE0 marks such a word, except that the standard service takes 0x00E0 as the character 0xE0,
// while the enhanced one makes it 0 + 0x80.
TEST(Keyboard, EnhancedAndStandardServices) {
    struct Case {
        bool enhanced;
        uint16_t word;
        KeyCode key;
        bool extended;
    } cases[] = {
        {true, 0x1E61, 'a', false},  {false, 0x1E61, 'a', false},
        {true, 0x48E0, 0xC8, true},  {false, 0x48E0, 0xC8, true},   // grey Up
        {true, 0x4800, 0xC8, true},  {false, 0x4800, 0xC8, true},   // keypad Up
        {true, 0x00E0, 0x80, true},  {false, 0x00E0, 0xE0, false},  // a typed 0E0h
        {true, 0x0082, 0x82, false}, {false, 0x3B00, 0xBB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        MachineSettings settings;
        settings.EnhancedKeyboard = c.enhanced;
        // Without a mouse, the pushed word is the only source GetKey can answer from.
        settings.MousePresent = false;
        Pc pc(settings);
        EXPECT_EQ(EnhancedKeyboard, c.enhanced);
        pc.machine.PushKey(c.word);
        EXPECT_EQ(pc.Get(), c.key);
        EXPECT_EQ(ExtendedKey, c.extended);
    }
}

TEST(Keyboard, FlushAndTimedPause) {
    Pc pc;
    for (char c : {'a', 'b', 'c'}) pc.machine.PushKey(BiosWordForChar(static_cast<uint8_t>(c)));
    ASSERT_TRUE(pc.Run([] { FlushKeys(); }));
    EXPECT_FALSE(pc.machine.KeyWaiting());
    // Flushing an empty queue must return at once instead of waiting for a key.
    ASSERT_TRUE(pc.Run([] { FlushKeys(); }));

    // The pause runs in whole steps of 100 ms and takes at least one: 2.0 seconds is 20 steps,
    // 0.25 comes to three, and 0 still sleeps 100 ms.
    struct Case {
        double seconds;
        uint64_t slept;
    } cases[] = {{2.0, 2000}, {0.25, 300}, {0, 100}};
    for (const auto& c : cases) {
        uint64_t before = pc.frontEnd.slept;
        ASSERT_TRUE(pc.Run([&] { TimedPause(c.seconds); }));
        EXPECT_EQ(pc.frontEnd.slept - before, c.slept) << c.seconds;
    }
    // A waiting key ends the pause after one step and stays queued.
    pc.machine.PushKey(BiosWordForChar('k'));
    uint64_t before = pc.frontEnd.slept;
    ASSERT_TRUE(pc.Run([] { TimedPause(2.0); }));
    EXPECT_EQ(pc.frontEnd.slept - before, 100u);
    EXPECT_TRUE(pc.machine.KeyWaiting());
}

TEST(ConsoleStartup, ProgramPathByDosVersion) {
    // From DOS 3 on, the program's own path is used, upper-cased and with ".." resolved. Under DOS
    // 2 the start-up falls back on the current directory with UNKNOWN.EXE, adding no second
    // backslash at the root. The directory keeps its closing backslash in both cases.
    struct Case {
        uint8_t major;
        std::string program;
        std::string currentDir;  // below C:'s root
        std::string path, dir;
    } cases[] = {
        {3, "A:\\SETUP\\INSTALL.EXE", "", "A:\\SETUP\\INSTALL.EXE", "A:\\SETUP\\"},
        {3, "a:\\setup\\..\\install.exe", "", "A:\\INSTALL.EXE", "A:\\"},
        {2, "A:\\INSTALL.EXE", "", "C:\\UNKNOWN.EXE", "C:\\"},
        {2, "A:\\INSTALL.EXE", "TOOLS", "C:\\TOOLS\\UNKNOWN.EXE", "C:\\TOOLS\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MachineSettings settings;
        settings.DosMajor = c.major;
        settings.ProgramPath = c.program;
        // A plain VirtualPc, because the drives must be mapped and the current directory set
        // before ConsoleStartup reads them.
        VirtualPc pc(settings);
        kestral::e2e::TempDir dir;
        std::string root = dir.path().string();
        std::filesystem::create_directories(root + "/TOOLS");
        pc.machine.Drives().MapFixed(3, root);
        pc.machine.Drives().SetCurrentDrive(3);
        if (!c.currentDir.empty()) {
            ASSERT_EQ(pc.machine.Drives().ChangeDir(c.currentDir), 0);
        }
        ConsoleStartup();
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(ProgramPath.Chars), ProgramPath.Length()),
            c.path);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ProgramDir.Chars), ProgramDir.Length()),
                  c.dir);
    }
}

TEST(ConsoleStartup, CursorShapesKeyboardAndMouse) {
    MachineSettings settings;
    settings.MousePresent = false;
    settings.EnhancedKeyboard = false;
    VirtualPc pc(settings);
    ConsoleStartup();
    EXPECT_FALSE(MousePresent);
    EXPECT_FALSE(EnhancedKeyboard);
    EXPECT_EQ(pc.machine.Mouse.Reads, 0u) << "no mouse driver: nothing calls it";
    EXPECT_EQ(StartupCursor.StartLine, 6);
    EXPECT_EQ(StartupCursor.EndLine, 7);
    EXPECT_EQ(InsertCursor.StartLine, 0);
    EXPECT_EQ(InsertCursor.EndLine, 7);
    EXPECT_EQ(HiddenCursor.StartLine, 0x36);
    EXPECT_FALSE(InsertMode);

    // This second machine is built while pc still exists, and ConsoleStartup must now act on the
    // newer one, overwriting the globals checked above. X at 315 shows that start-up puts the
    // mouse in column 40.
    VirtualPc withMouse;
    ConsoleStartup();
    EXPECT_TRUE(MousePresent);
    EXPECT_TRUE(EnhancedKeyboard);
    EXPECT_EQ(withMouse.machine.Mouse.MickeysX, 40);
    EXPECT_EQ(withMouse.machine.Mouse.MickeysY, 40);
    EXPECT_EQ(withMouse.machine.Mouse.X, 8 * 40 - 5);
}

}  // namespace

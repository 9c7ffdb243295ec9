// The screens that frame the run: title bar, notes boxes, the free-space
// check.
#include <gtest/gtest.h>

#include "installer/config.h"
#include "installer/sequence.h"
#include "installer/state.h"
#include "temp_dir.h"
#include "tests/support/virtual_pc.h"

namespace {

// Runs the title bar and the free-space check on a virtual PC, then compares the text screen, the
// tones and the installer's state with what the user should meet. A test sets the shared
// InstallConfig and InstallState, starts the routine through pc.Run and reads the screen
// afterwards. Where a refusal waits for a key, an idle handler must be in place before the run.
// InstallConfig is put back after each test but InstallState is not, so a test sets the fields its
// checks depend on.
class Sequence : public ::testing::Test {
  protected:
    void SetUp() override { saved = InstallConfig; }
    void TearDown() override { InstallConfig = saved; }
    // Every wait for a key is answered, after its flush.
    static void AnswerKeyWaits(VirtualPc& on) {
        on.frontEnd.onIdle = [](Machine& m, PollKind kind) {
            if (kind == PollKind::IdleHint) m.PushKey(0x1C0D);
        };
    }
    struct InstallConfig saved;
    VirtualPc pc;
};

// Columns count from 1. The 31 characters at 24 to 54 leave 23 line characters on the left and 26
// on the right. An empty name keeps the blanks on both its sides, hence the two before
// Installation.
TEST_F(Sequence, TitleBarCentresTheTrimmedProductName) {
    struct Case {
        const char* name;
        int from, to;
        std::string title;
    } cases[] = {
        {"Quillory", 24, 54, " Quillory Installation Program "},
        {"   Quillory   ", 24, 54, " Quillory Installation Program "},
        {"", 28, 50, "  Installation Program "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 13, 65,
         " ABCDEFGHIJKLMNOPQRSTUVWXYZ1234 Installation Program "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallConfig.ProductName = Lit(c.name);
        ASSERT_TRUE(pc.Run([] { ShowTitleBar(); }));
        std::string row = pc.Row(1);
        EXPECT_EQ(row.substr(c.from - 1, c.to - c.from + 1), c.title);
        EXPECT_EQ(row.substr(0, c.from - 1), std::string(c.from - 1, '\xC4'));
        EXPECT_EQ(row.substr(c.to), std::string(80 - c.to, '\xC4'));
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(pc.Attr(col, 1), 0x1F);
    }
}

TEST_F(Sequence, FreeSpaceOfAnInvalidDriveIsMinusOne) {
    InstallState.TargetDir = Lit("Q:\\APP");
    // Cleared because the state outlives a test: a true afterwards can then only come from this
    // run.
    InstallState.InstallAborted = false;
    AnswerKeyWaits(pc);
    bool enough = true;
    ASSERT_TRUE(pc.Run([&] { enough = CheckFreeSpace(); }));
    EXPECT_FALSE(enough);
    EXPECT_TRUE(InstallState.InstallAborted);
    // The message line shows the footer again after the key.
    std::string footer = "Quillory (C) Kestral Software 1993 - All Rights Reserved";
    EXPECT_NE(pc.Row(25).find(footer), std::string::npos);
    EXPECT_EQ(pc.Tones(), std::vector<std::string>{"tone 897 500"});
}

TEST_F(Sequence, FreeSpaceMessageKeepsTheStoredBlanks) {
    std::string seen;
    pc.frontEnd.onIdle = [&](Machine& m, PollKind kind) {
        // Only the first wait is read and answered. The row has to be taken before the key goes
        // in, since the footer replaces the message after it.
        if (kind != PollKind::IdleHint || !seen.empty()) return;
        for (const auto& cell : m.Screen.Cells[24]) seen += static_cast<char>(cell.Char);
        m.PushKey(0x011B);
    };
    InstallState.TargetDir = Lit("Q:\\APP");
    ASSERT_TRUE(pc.Run([] { CheckFreeSpace(); }));
    std::string message = "Needs   530000 bytes - only      -1 available";
    // The 45 characters are centred in columns 2 to 79: (78 - 45) / 2 gives 16 blanks before and
    // leaves 17 after.
    int left = (78 - static_cast<int>(message.size())) / 2;
    EXPECT_EQ(seen.substr(1, 78),
              std::string(left, ' ') + message + std::string(78 - left - message.size(), ' '));
}

TEST_F(Sequence, EqualSpaceIsEnough) {
    kestral::e2e::TempDir dir;
    std::string root = dir.path().string();
    InstallConfig.SpaceNeeded = Lit("    1000");
    // A drive that reports exactly the space needed.
    VirtualPc exact([] {
        MachineSettings s;
        s.FreeSpace[3] = 1000;
        return s;
    }());
    exact.machine.Drives().MapFixed(3, root);
    InstallState.TargetDir = Lit("C:\\APP");
    bool enough = false;
    ASSERT_TRUE(exact.Run([&] { enough = CheckFreeSpace(); }));
    EXPECT_TRUE(enough);
    // One byte more than the drive reports turns the answer. Keys are supplied only from here, as
    // the refusal waits for one.
    InstallConfig.SpaceNeeded = Lit("    1001");
    AnswerKeyWaits(exact);
    ASSERT_TRUE(exact.Run([&] { enough = CheckFreeSpace(); }));
    EXPECT_FALSE(enough);
}

}  // namespace

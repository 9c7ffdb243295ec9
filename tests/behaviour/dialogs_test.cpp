// The error box, the Yes/No question and the choice list, on the virtual PC.
#include <gtest/gtest.h>

#include "console/choice.h"
#include "console/error_box.h"
#include "console/input.h"
#include "console/screen.h"
#include "platform/host/vpc/bios_keys.h"
#include "tests/support/virtual_pc.h"
#include "text/text.h"

namespace {

// A name the table does not know fails the test but does not stop it; the key word is then 0.
uint16_t Key(const char* name) {
    uint16_t word = 0;
    EXPECT_TRUE(BiosWordForName(name, &word)) << name;
    return word;
}

// Answers each wait for a key with the next key, keeping the screen as it
// stood while the program waited.
struct Keyboard {
    // The handler keeps this object's address, so a Keyboard must not move and must outlive each
    // run of pc.
    explicit Keyboard(VirtualPc& pc, std::vector<const char*> keys) : keys_(std::move(keys)) {
        // Only a wait for a key is answered, never the flush before it.
        pc.frontEnd.onIdle = [this](Machine& m, PollKind kind) {
            // With the keys used up nothing more is pushed, and the program is left waiting.
            if (kind != PollKind::IdleHint || next_ >= keys_.size()) return;
            // Copied before the key goes in, so waiting[k] is the screen that key k answers.
            waiting.push_back(m.Screen);
            m.PushKey(Key(keys_[next_++]));
        };
    }
    std::vector<ScreenImage> waiting;

  private:
    std::vector<const char*> keys_;
    size_t next_ = 0;
};

// Columns and rows count from 1, both ends included, while Cells counts from 0.
bool Area(const ScreenImage& s, int left, int top, int right, int bottom, uint8_t attr) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (s.Cells[r - 1][c - 1].Attr != attr) return false;
    return true;
}

std::string Text(const ScreenImage& s, int column, int row, int length) {
    std::string t;
    for (int c = column; c < column + length; ++c)
        t += static_cast<char>(s.Cells[row - 1][c - 1].Char);
    return t;
}

TEST(ErrorBox, LayoutAndRestore) {
    VirtualPc pc;
    ClearScreen(0x1F);
    Keyboard keys(pc, {"x"});
    ASSERT_TRUE(pc.Run([] { ErrorBox(Lit("Invalid Drive"), Lit("TARGET")); }));
    ASSERT_EQ(keys.waiting.size(), 1u);
    const ScreenImage& shown = keys.waiting[0];
    // 13 characters and two borders make 15 columns, 32 to 46; the shadow takes column 47 and row
    // 22, which the check after the call therefore includes.
    EXPECT_TRUE(Area(shown, 32, 19, 46, 21, 0x4E));
    EXPECT_EQ(Text(shown, 32, 20, 15), "\xB3Invalid Drive\xB3");
    EXPECT_EQ(shown.Cells[19 - 1][31 - 1].Attr, 0x1F);
    EXPECT_EQ(shown.Cells[20 - 1][47 - 1].Attr, 0x08);
    EXPECT_EQ(pc.Tones(), std::vector<std::string>{"tone 897 500"});
    EXPECT_TRUE(Area(pc.machine.Screen, 32, 19, 47, 22, 0x1F));
    EXPECT_EQ(Text(pc.machine.Screen, 32, 20, 16), std::string(16, ' '));
    EXPECT_FALSE(ExtendedKey);
}

TEST(ErrorBox, AreaNamesAndAWaitingKey) {
    // The area name, in capitals or small letters, chooses the attribute left behind: TARGET gives
    // 1F, another or an empty name 30.
    struct Case {
        const char* area;
        uint8_t restore;
    } cases[] = {{"TARGET", 0x1F}, {"target", 0x1F}, {"OTHER", 0x30}, {"", 0x30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        VirtualPc pc;
        // With the screen in 1F, a 30 afterwards can only come from the name and not from a saved
        // copy of the cells.
        ClearScreen(0x1F);
        // Typed before the box came: it dismisses the box after the tone.
        pc.machine.PushKey(Key("Esc"));
        ASSERT_TRUE(pc.Run([&] { ErrorBox(Lit(""), Lit(c.area)); }));
        // An empty message leaves only the borders, columns 39 and 40, with the shadow in 41.
        EXPECT_TRUE(Area(pc.machine.Screen, 39, 19, 41, 22, c.restore));
        EXPECT_EQ(pc.Tones().size(), 1u);
    }
}

TEST(AskYesNo, LayoutOfTheQuestionAndTheList) {
    VirtualPc pc;
    ClearScreen(0x1F);
    Keyboard keys(pc, {"Esc"});
    // Starts as the opposite of what Esc gives, so a result left unset would fail.
    bool yes = true;
    ASSERT_TRUE(pc.Run([&] { yes = AskYesNo(Lit("Update your CONFIG.SYS?"), 'Y', 10, 0x1F); }));
    EXPECT_FALSE(yes);
    EXPECT_EQ(LastKey, 27);
    const ScreenImage& shown = keys.waiting.at(0);
    // The 23 characters with two cells on either side make 27 columns, 23 to 49.
    EXPECT_TRUE(Area(shown, 23, 10, 49, 12, 0x70));
    EXPECT_EQ(Text(shown, 25, 11, 23), "Update your CONFIG.SYS?");
    EXPECT_EQ(shown.Cells[11 - 1][22 - 1].Attr, 0x1F);
    EXPECT_EQ(shown.Cells[11 - 1][50 - 1].Attr, 0x08);
    EXPECT_EQ(Text(shown, 52, 10, 5), "\xDA\xC4\xC4\xC4\xBF");
    EXPECT_EQ(Text(shown, 53, 11, 3), "Yes");
    EXPECT_EQ(Text(shown, 53, 12, 3), "No ");
    // The default answer is the first item and starts highlighted; with 'N' the list would begin
    // with No.
    EXPECT_TRUE(Area(shown, 53, 11, 55, 11, 0x0F));
    EXPECT_TRUE(Area(shown, 53, 12, 55, 12, 0x70));
    EXPECT_TRUE(Area(shown, 52, 13, 56, 13, 0x70));
    // Both boxes and their shadows are gone afterwards.
    EXPECT_TRUE(Area(pc.machine.Screen, 1, 1, 80, 25, 0x1F));
}

TEST(AskYesNo, Answers) {
    // A letter picks its item and ends the list at once, with LastKey 13 as for Enter. In the
    // third case the default 'n' makes the list read No, Yes, so one Down reaches Yes.
    struct Case {
        char defaultAnswer;
        std::vector<const char*> keys;
        bool yes;
        KeyCode lastKey;
        size_t clicks;
    } cases[] = {
        {'Y', {"Enter"}, true, 13, 0},
        {'N', {"Enter"}, false, 13, 0},
        {'n', {"Down", "Enter"}, true, 13, 0},
        {'Y', {"n"}, false, 13, 0},
        {'N', {"Y"}, true, 13, 0},
        {'N', {"y"}, true, 13, 0},
        {'Y', {"Down", "Esc"}, false, 27, 0},
        // Space, Up on the first item and Down on the last change nothing
        // and make no sound; other keys click.
        {'Y', {"Space", "Up", "Down", "Down", "Enter"}, false, 13, 0},
        {'Y', {"x", "5", "F1", "Left", "Right", "Enter"}, true, 13, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        VirtualPc pc;
        Keyboard keys(pc, c.keys);
        bool yes = !c.yes;
        ASSERT_TRUE(pc.Run([&] {
            yes = AskYesNo(Lit("Continue?"), static_cast<uint8_t>(c.defaultAnswer), 10, 0x1F);
        }));
        EXPECT_EQ(yes, c.yes);
        EXPECT_EQ(LastKey, c.lastKey);
        // In the last case x, 5, F1, Left and Right click once each, which makes five.
        EXPECT_EQ(pc.Tones(), std::vector<std::string>(c.clicks, "tone 3500 25"));
    }
}

TEST(AskYesNo, PlacesTheListWhereItFits) {
    // The list is four rows high. Beside a question on row 22 it starts on row 20, so it ends on
    // row 23 and its shadow still fits on row 24.
    struct Case {
        int length;
        uint8_t row;
        int listLeft, listTop;
    } cases[] = {
        {23, 10, 52, 10},
        {23, 22, 52, 20},
        // BoxLeft 1, the cursor at 72: the list goes left of it.
        {68, 10, 67, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        VirtualPc pc;
        ClearScreen(0x1F);
        Keyboard keys(pc, {"Enter"});
        std::string question(static_cast<size_t>(c.length), 'q');
        ASSERT_TRUE(pc.Run([&] { AskYesNo(Lit(question.c_str()), 'N', c.row, 0x1F); }));
        const ScreenImage& shown = keys.waiting.at(0);
        EXPECT_EQ(shown.Cells[c.listTop - 1][c.listLeft - 1].Char, 0xDA);
        EXPECT_EQ(Text(shown, c.listLeft + 1, c.listTop + 1, 3), "No ");
        EXPECT_EQ(shown.Cells[c.listTop + 3 - 1][c.listLeft - 1].Char, 0xC0);
    }
}

}  // namespace

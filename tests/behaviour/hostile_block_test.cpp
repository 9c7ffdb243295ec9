// Numbers from a configuration block someone else made: every window record
// ends its loops for every byte value, and a field with literals leaves the
// screen holding exactly its text.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "console/window.h"
#include "fieldedit/field_editor.h"
#include "tests/support/virtual_pc.h"
#include "text/text.h"

namespace {

TEST(HostileBlock, WindowRecordsEndForEveryByte) {
    struct Case {
        uint8_t left, top, width, height;
    } cases[] = {
        {16, 6, 50, 255},     {16, 255, 50, 3}, {255, 6, 50, 3}, {16, 6, 255, 3}, {0, 0, 0, 0},
        {255, 255, 255, 255}, {1, 25, 80, 255}, {80, 24, 1, 1},  {1, 1, 80, 24},  {16, 6, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        VirtualPc pc;
        WindowSpec w{0x1F, c.left, c.top, c.width, c.height};
        // A loop that never ends is the test's own timeout; the run must
        // also come back without the machine stopping it.
        ASSERT_TRUE(pc.Run([&] {
            OpenWindow(w, true, true);
            WriteInWindow(w, Lit("text"), 0, 2, 1);
            CloseWindow(w, 0x07);
            ClearBox(0x07, c.left, c.top, c.width, c.height);
        }));
    }
}

TEST(HostileBlock, ClearBoxStopsAtTheLastRow) {
    VirtualPc pc;
    ASSERT_TRUE(pc.Run([] {
        ClearScreen(0x07);
        WriteAt(Lit("keep"), 0x07, 1, 1);
        ClearBox(0x1F, 10, 20, 5, 255);
    }));
    // Rows 20 to 25 are blanked; nothing wrapped round to the top.
    EXPECT_EQ(pc.Row(1).substr(0, 4), "keep");
    EXPECT_EQ(pc.Attr(10, 25), 0x1F);
    EXPECT_EQ(pc.Attr(10, 19), 0x07);
}

// A field whose picture holds literals gives back its text without them;
// the last drawing then shows that text and blanks for the rest of the
// cells editing drew, all in the caller's attribute.
TEST(HostileBlock, AFieldWithLiteralsEndsShowingExactlyItsText) {
    struct Case {
        std::string text, picture;
        uint8_t width;
        std::string shown;
    } cases[] = {
        {"ABC-DEFG", "3X-4X", 8, "ABCDEFG "},
        {"12/34/56", "2X/2X/2X", 8, "123456  "},
        {"ABC-DEFG", "3X-4X", 5, "ABCDE"},
        {"ABCDEFGH", "8X", 8, "ABCDEFGH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + c.picture);
        VirtualPc pc;
        pc.frontEnd.onIdle = [](Machine& m, PollKind kind) {
            if (kind == PollKind::IdleHint && !m.KeyQueued()) m.PushKey(0x1C0D);
        };
        Text255 t;
        t = TextView{reinterpret_cast<const uint8_t*>(c.text.data()),
                     static_cast<uint8_t>(c.text.size())};
        TextView picture{reinterpret_cast<const uint8_t*>(c.picture.data()),
                         static_cast<uint8_t>(c.picture.size())};
        ASSERT_TRUE(pc.Run([&] {
            ClearScreen(0x07);
            EditField(5, 3, t, 'C', picture, c.width, 0x1E);
        }));
        EXPECT_EQ(pc.Row(3).substr(4, c.shown.size()), c.shown);
        for (size_t i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(pc.Attr(static_cast<int>(5 + i), 3), 0x1E) << i;
        // Beyond the field the screen is as it was.
        EXPECT_EQ(pc.Attr(static_cast<int>(5 + c.shown.size()), 3), 0x07);
    }
}

}  // namespace

// Screen primitives, windows and the message line, on the virtual PC.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/window.h"
#include "tests/support/virtual_pc.h"

namespace {

// What a region of the screen holds, one string a row: the characters, or
// the attributes as hex digits pairs.
std::vector<std::string> Cells(const VirtualPc& pc, int left, int top, int right, int bottom,
                               bool attrs) {
    // Columns and rows count from 1 and both ends are included. An attribute row holds two
    // characters a cell, so 80 cells give a string of 160.
    std::vector<std::string> rows;
    for (int r = top; r <= bottom; ++r) {
        std::string line;
        for (int c = left; c <= right; ++c) {
            if (attrs) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", pc.Attr(c, r));
                line += hex;
            } else {
                line += static_cast<char>(pc.Char(c, r));
            }
        }
        rows.push_back(line);
    }
    return rows;
}

TEST(ScreenPrimitives, WriteAtLeavesTheCursorOnTheFirstCharacterAndTheAttributeSet) {
    VirtualPc pc;
    WriteAt(Lit("abc"), 0x1E, 10, 4);
    EXPECT_EQ(pc.Row(4).substr(9, 3), "abc");
    EXPECT_EQ(pc.Attr(12, 4), 0x1E);
    // The machine's cursor counts from 0, so column 10 and row 4 show as 9 and 3.
    EXPECT_EQ(pc.machine.Screen.CursorColumn, 9);
    EXPECT_EQ(pc.machine.Screen.CursorRow, 3);
    EXPECT_EQ(pc.machine.TextAttr, 0x1E);
}

TEST(ScreenPrimitives, FramedBoxWithShadowAndItsClearing) {
    VirtualPc pc;
    ClearScreen(0x1F);
    DrawBox(0x70, 10, 5, 20, 3, true, true);
    // The box fills columns 10 to 29 and rows 5 to 7. The region reaches past it on all sides, so
    // index 0 is the row above, index 4 the shadow row 8 and index 5 the untouched row 9.
    auto chars = Cells(pc, 9, 4, 31, 9, false);
    EXPECT_EQ(chars[0], std::string(23, ' '));
    EXPECT_EQ(chars[1], " \xDA" + std::string(18, '\xC4') + "\xBF  ");
    EXPECT_EQ(chars[2], " \xB3" + std::string(18, ' ') + "\xB3  ");
    EXPECT_EQ(chars[3], " \xC0" + std::string(18, '\xC4') + "\xD9  ");
    auto attrs = Cells(pc, 9, 4, 31, 9, true);
    std::string plain = "1F";
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    // The shadow: column 30 on rows 6 and 7 in 08, row 8 from column 11 to
    // 30 in 01; the top-right and bottom-left corners cast none.
    EXPECT_EQ(attrs[1], plain + repeat("70", 20) + "1F1F");
    EXPECT_EQ(attrs[2], plain + repeat("70", 20) + "081F");
    EXPECT_EQ(attrs[3], plain + repeat("70", 20) + "081F");
    EXPECT_EQ(attrs[4], plain + "1F" + repeat("01", 20) + "1F");
    EXPECT_EQ(attrs[5], repeat("1F", 23));

    // The size given is the box's own, without the shadow, yet the whole screen is compared: the
    // clearing has to take in column 30 and row 8 as well, or 08 and 01 cells would remain.
    ClearBox(0x1F, 10, 5, 20, 3);
    EXPECT_EQ(Cells(pc, 1, 1, 80, 25, true), std::vector<std::string>(25, repeat("1F", 80)));
    EXPECT_EQ(Cells(pc, 1, 1, 80, 25, false), std::vector<std::string>(25, std::string(80, ' ')));
}

TEST(ScreenPrimitives, BoxSizesAtTheEdges) {
    // At width 2 no line is left between the corners, and at height 2 there are no side rows.
    struct Case {
        uint8_t width, height;
        std::vector<std::string> rows;
    } cases[] = {
        {2, 2, {"\xDA\xBF", "\xC0\xD9"}},
        {2, 3, {"\xDA\xBF", "\xB3\xB3", "\xC0\xD9"}},
        {4, 2, {"\xDA\xC4\xC4\xBF", "\xC0\xC4\xC4\xD9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        VirtualPc pc;
        DrawBox(0x70, 5, 5, c.width, c.height, true, false);
        EXPECT_EQ(Cells(pc, 5, 5, 4 + c.width, 4 + c.height, false), c.rows);
    }
    VirtualPc pc;
    DrawBox(0x70, 1, 2, 80, 3, true, false);
    EXPECT_EQ(pc.Row(2), "\xDA" + std::string(78, '\xC4') + "\xBF");
}

TEST(ScreenPrimitives, AClearedBoxOfAnyHeightEndsAtTheScreensFoot) {
    // From row 5, height 20 ends on row 24 and puts the shadow row on 25. Heights 254 and 255 make
    // 5 + height 259 and 260, which a byte would wrap to 3 and 4, so the clearing has to stop by
    // the screen's foot instead.
    for (uint8_t height : {uint8_t{20}, uint8_t{254}, uint8_t{255}}) {
        SCOPED_TRACE(height);
        VirtualPc pc;
        WriteAt(Lit("top"), 0x07, 1, 1);
        ClearBox(0x1F, 10, 5, 20, height);
        EXPECT_EQ(pc.Row(1).substr(0, 3), "top");
        EXPECT_EQ(pc.Attr(10, 25), 0x1F);
        EXPECT_EQ(pc.Attr(10, 4), 0x07);
    }
}

TEST(ScreenPrimitives, AShadowInTheLastCellScrollsTheScreen) {
    VirtualPc pc;
    WriteAt(Lit("top"), 0x07, 1, 1);
    DrawBox(0x70, 60, 22, 20, 3, true, true);
    // The shadow row would be row 25 from column 61 to 80: writing column
    // 80 of row 25 scrolls everything up one row.
    EXPECT_EQ(pc.Row(1).substr(0, 3), "   ");
    // The box's top row was drawn on row 22, so finding the corner on row 21 proves a scroll of
    // exactly one row.
    EXPECT_EQ(pc.Char(60, 21), 0xDA);
}

TEST(ScreenPrimitives, TonesOfEachKind) {
    struct Case {
        uint8_t kind;
        std::vector<std::string> tones;
    } cases[] = {
        {0, {"tone 897 500"}},
        {1, {"tone 897 500"}},
        {2, {"tone 200 50"}},
        {3, {"tone 3500 25"}},
        {7, {}},
        {255, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        VirtualPc pc;
        Beep(c.kind);
        EXPECT_EQ(pc.Tones(), c.tones);
    }
    VirtualPc pc;
    // A length this short is recorded as 0 and nothing sleeps for it, but the tone itself is still
    // reported.
    PlayTone(1000, 0.0005);
    EXPECT_EQ(pc.Tones(), std::vector<std::string>{"tone 1000 0"});
    EXPECT_EQ(pc.frontEnd.slept, 0u);
}

TEST(ScreenPrimitives, CursorShapesAndInsertMode) {
    VirtualPc pc;
    // The three start lines differ, 6, 0 and 36h, so the start line alone tells which shape is
    // set.
    NormalCursor = CursorState{6, 7, 1, 1};
    InsertCursor = CursorState{0, 7, 1, 1};
    HiddenCursor = CursorState{0x36, 7, 1, 1};
    InsertMode = false;
    SetCursorShape(HiddenCursor);
    CursorState state{};
    ReadCursorState(state);
    EXPECT_EQ(state.StartLine, 0x36);
    ToggleInsertMode(state);
    EXPECT_TRUE(InsertMode);
    EXPECT_EQ(pc.machine.Screen.CursorStart, 0);
    ToggleInsertMode(state);
    EXPECT_FALSE(InsertMode);
    EXPECT_EQ(pc.machine.Screen.CursorStart, 6);
    EXPECT_EQ(pc.machine.Screen.CursorEnd, 7);
}

TEST(MessageLine, CentredInColumnsTwoToSeventyNine) {
    // The blanks around the text go before it is centred: "words" leaves 73 of the 78 cells, 36 in
    // front and, with the odd one, 37 behind.
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"", std::string(78, ' ')},
        {"   ", std::string(78, ' ')},
        {"  words  ", std::string(36, ' ') + "words" + std::string(37, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VirtualPc pc;
        // A scroll would carry this mark away to row 24, and a message begun one column early
        // would overwrite it.
        WriteAt(Lit("#"), 0x07, 1, 25);
        WriteAt(Lit("#"), 0x07, 80, 24);
        ShowMessage(Lit(c.text), 0x4F);
        EXPECT_EQ(pc.Row(25).substr(1, 78), c.expected);
        EXPECT_EQ(pc.Char(1, 25), '#');
        EXPECT_EQ(pc.Attr(2, 25), 0x4F);
        EXPECT_EQ(pc.Attr(80, 25), 0x07);
    }
    // A text longer than the line is cut rather than scrolling the screen.
    VirtualPc pc;
    WriteAt(Lit("top"), 0x07, 1, 1);
    ShowMessage(Lit(std::string(85, 'x').c_str()), 0x4F);
    EXPECT_EQ(pc.Row(1).substr(0, 3), "top");
    EXPECT_EQ(pc.Row(25).substr(1, 78), std::string(78, 'x'));
}

TEST(Windows, OpenWriteClose) {
    VirtualPc pc;
    ClearScreen(0x1F);
    // Covers columns 16 to 65 and rows 6 to 8; the shadow falls on column 66 and row 9.
    WindowSpec window{0x30, 16, 6, 50, 3};
    OpenWindow(window, false, true);
    EXPECT_EQ(pc.Row(6).substr(15, 50), std::string(50, ' '));
    EXPECT_EQ(pc.Attr(16, 6), 0x30);
    EXPECT_EQ(pc.Attr(66, 7), 0x08);
    // The place counts from 0 inside the window, so 2, 1 is column 18, row 7. Attribute 0 takes
    // the window's own, 30h; another value, as B0h below, is used as it stands.
    WriteInWindow(window, Lit("x"), 0, 2, 1);
    EXPECT_EQ(pc.Char(18, 7), 'x');
    EXPECT_EQ(pc.Attr(18, 7), 0x30);
    WriteInWindow(window, Lit("y"), 0x30 | 0x80, 2, 1);
    EXPECT_EQ(pc.Attr(18, 7), 0xB0);
    CloseWindow(window, 0x1F);
    // One column and one row more than the window, to take in the shadow.
    for (int r = 6; r <= 9; ++r)
        for (int c = 16; c <= 66; ++c) ASSERT_EQ(pc.Attr(c, r), 0x1F) << c << "," << r;
}

}  // namespace

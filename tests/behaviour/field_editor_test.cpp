// The field editor on the virtual PC: the screen while it waits for each
// key, the text it gives back, the tones and the key left in LastKey.
#include "fieldedit/field_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/screen.h"
#include "platform/host/vpc/bios_keys.h"
#include "tests/support/virtual_pc.h"
#include "text/text.h"

namespace {

// Both count from 1, as EditField takes them. Rows 2 and 4 stay free, so a write that leaves the
// field's row can be seen.
constexpr uint8_t kColumn = 5;
constexpr uint8_t kRow = 3;
constexpr uint8_t kAttr = 0x1E;
constexpr uint8_t kEditAttr = 0x70;
// The cursor shape the installer keeps between fields: hidden.
constexpr uint8_t kHiddenStart = 0x26;
// kRefuse sounds for a character or a value the picture does not take, kEdge for a step past
// either end of the field.
const std::string kRefuse = "tone 1000 100";
const std::string kEdge = "tone 6000 10";

// Code is what LastKey holds after the key. Enter and Esc keep their character codes; the others
// give the BIOS scan code with the high bit set, so F1, 3Bh, is BBh. Ctrl-PgUp is 84h and has the
// bit already.
const struct {
    const char* Name;
    KeyCode Code;
} kExitKeys[] = {
    {"Enter", 13},      {"Esc", 27},         {"F1", 0xBB},        {"F4", 0xBE},
    {"F6", 0xC0},       {"F10", 0xC4},       {"Up", 0xC8},        {"PgUp", 0xC9},
    {"Down", 0xD0},     {"PgDn", 0xD1},      {"Shift-F1", 0xD4},  {"Shift-F10", 0xDD},
    {"Ctrl-F1", 0xDE},  {"Ctrl-F10", 0xE7},  {"Alt-F1", 0xE8},    {"Alt-F10", 0xF1},
    {"Ctrl-End", 0xF5}, {"Ctrl-PgDn", 0xF6}, {"Ctrl-Home", 0xF7}, {"Ctrl-PgUp", 0x84},
};

std::string Str(TextView v) {
    return std::string(reinterpret_cast<const char*>(v.Chars), v.Length);
}

// Borrows the string's bytes, so the string must outlive the view; a temporary lasts only to the
// end of the full expression it stands in. The length is one byte, which limits the string to 255
// characters.
TextView View(const std::string& s) {
    return TextView{reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size())};
}

std::string Pad(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

uint16_t WordFor(const std::string& name) {
    uint16_t word = 0;
    EXPECT_TRUE(BiosWordForName(name, &word)) << name;
    return word;
}

// Keys as scripts name them; "type TEXT" types every character of TEXT.
std::vector<uint16_t> Words(const std::vector<std::string>& keys) {
    std::vector<uint16_t> words;
    for (const std::string& key : keys) {
        // The prefix is five characters with its blank, so "type" followed by two blanks types one
        // blank.
        if (key.rfind("type ", 0) == 0) {
            for (size_t i = 5; i < key.size(); ++i)
                words.push_back(BiosWordForChar(static_cast<uint8_t>(key[i])));
        } else {
            words.push_back(WordFor(key));
        }
    }
    return words;
}

// The screen as the editor left it while waiting for a key.
struct Snapshot {
    // Column and Row count from 1, unlike the machine's cursor. Attrs holds one byte a cell for
    // columns 1 to 80, index 0 being column 1.
    int Column;
    int Row;
    uint8_t StartLine;
    std::string Cells;  // the field's row
    std::string Attrs;
};

struct Edit {
    bool Ended = false;
    std::string Result;
    size_t KeysTaken = 0;
    std::vector<Snapshot> Before;  // one for each key, taken just before it
};

// The console as it stands before start-up detection, which unit tests
// do not run.
void ResetConsole(VirtualPc& pc) {
    InsertMode = false;
    ExtendedKey = false;
    // A code none of the tests expects, so a LastKey of 0 or 13 must have been set by the editor.
    LastKey = 0x55;
    MousePresent = false;
    EnhancedKeyboard = false;
    NormalCursor = CursorState{6, 7, 1, 1};
    InsertCursor = CursorState{0, 7, 1, 1};
    pc.machine.Screen.CursorStart = kHiddenStart;
    pc.machine.Screen.CursorEnd = 7;
}

// One EditField call at (kColumn, kRow), handed the next key each time it
// waits for one, so the screen can be seen between keys. Ends unfinished
// when the editor still waits after the last key.
Edit RunEdit(VirtualPc& pc, const std::string& picture, char kind, const std::string& text,
             uint8_t width, const std::vector<uint16_t>& words) {
    Edit edit;
    // Holds references to edit, words and pc, so it is valid only during this call and is taken
    // off before the return.
    pc.frontEnd.onIdle = [&](Machine& machine, PollKind) {
        // No key is pushed after the last, which leaves the editor waiting and Ended false.
        if (edit.KeysTaken == words.size()) return;
        Snapshot s{machine.Screen.CursorColumn + 1, machine.Screen.CursorRow + 1,
                   machine.Screen.CursorStart, pc.Row(kRow), ""};
        for (int c = 1; c <= 80; ++c) s.Attrs += static_cast<char>(pc.Attr(c, kRow));
        // Stored before its key is pushed, so Before[k] belongs to words[k] and Before has
        // KeysTaken entries.
        edit.Before.push_back(s);
        machine.PushKey(words[edit.KeysTaken++]);
        pc.frontEnd.idleMs = 0;
    };
    Text255 t = MakeText(View(text));
    edit.Ended = pc.Run([&] {
        EditField(kColumn, kRow, t, static_cast<uint8_t>(kind), View(picture), width, kAttr);
    });
    edit.Result = Str(t);
    pc.frontEnd.onIdle = nullptr;
    return edit;
}

// The console globals the editor and these tests change, put back after
// each test for the tests that come after.
class FieldEditor : public ::testing::Test {
  protected:
    // ResetConsole overwrites these seven globals, and they outlive a VirtualPc. A further global
    // changed by a test needs a member, a line here and one in TearDown.
    void SetUp() override {
        savedInsertMode = InsertMode;
        savedExtendedKey = ExtendedKey;
        savedLastKey = LastKey;
        savedMousePresent = MousePresent;
        savedEnhancedKeyboard = EnhancedKeyboard;
        savedNormalCursor = NormalCursor;
        savedInsertCursor = InsertCursor;
    }
    void TearDown() override {
        InsertMode = savedInsertMode;
        ExtendedKey = savedExtendedKey;
        LastKey = savedLastKey;
        MousePresent = savedMousePresent;
        EnhancedKeyboard = savedEnhancedKeyboard;
        NormalCursor = savedNormalCursor;
        InsertCursor = savedInsertCursor;
    }

    bool savedInsertMode, savedExtendedKey, savedMousePresent, savedEnhancedKeyboard;
    KeyCode savedLastKey;
    CursorState savedNormalCursor, savedInsertCursor;
};

TEST(FieldPicture, ExpandsRepeatCountsAndRefusesLargeOnes) {
    // A count repeats the one character after it, and a character without a count stands once:
    // 5#.2# gives five #, the point and two #. A count of 0 drops its character, a count with
    // nothing after it adds nothing, and blanks are cut at the end but kept in front. A count over
    // 255 turns the whole picture into BAD PIC.
    const struct {
        const char* picture;
        std::string expanded;
    } cases[] = {
        {"40U", std::string(40, 'U')},
        {"5#.2#", "#####.##"},
        {"3X-4X", "XXX-XXXX"},
        {"255X", std::string(255, 'X')},
        {"256X", "BAD PIC"},
        {"300X", "BAD PIC"},
        {"00003A", "AAA"},
        {"0X-2B", "-BB"},
        {"2X  ", "XX"},
        {" 2A 3", " AA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(Str(ExpandPicture(Lit(c.picture))), c.expanded);
    }
}

TEST_F(FieldEditor, EditsAsThePictureSays) {
    struct Case {
        const char* note;
        const char* picture;
        // 'N' is numeric: the first digit typed blanks the field, and the value goes back
        // right-aligned with the picture's decimals, so 12.5 in 5#.2# ends as three blanks and
        // 12.50. Of the text kinds, 'C' lets Backspace blank the cell it moves to, while under 'T'
        // it only moves.
        char kind;
        // May be longer than the picture; the tail behind the field is neither edited nor given
        // back.
        std::string text;
        // Cells on the screen; a longer text picture scrolls inside them. With 20X in 5 cells, End
        // shows pqrst, and five steps left bring the cursor to the o in the first cell, with opqrs
        // shown.
        uint8_t width;
        std::vector<std::string> keys;
        // Comes back without the literals for a text field: inserting Z into ABC-DEFG shows
        // ZAB-CDEF and gives back ZABCDEF, the G being pushed out. A numeric result keeps its
        // point.
        std::string result;
        int cursorColumn;  // while waiting for the last key
        // The whole list in order, one entry a sound. In 8X the first Tab goes six steps to
        // position 7, the second has one step left and sounds kEdge for the other five, and
        // Shift-Tab comes back six to position 2, column 6.
        std::vector<std::string> tones;
        // 0 when an ordinary key ended a one-character field, otherwise the exit key's code.
        KeyCode lastKey;
        std::string shown = "";  // the field's cells then, when given
    };
    const std::string twenty = "abcdefghijklmnopqrst";
    // From position 1 of 3X-4X the third step would land on the dash in column 8, so the cursor
    // goes on to column 9.
    const std::vector<std::string> right3 = {"Right", "Right", "Right"};
    auto keys = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // clang-format off
    const Case cases[] = {
        {"40U upper-cases; End stops on 40 whatever lies behind the field",
         "40U", 'C', Pad("c:\\zk", 40) + "tail-tail-tail-tail-", 40, {"type c:\\abc", "End", "Enter"},
         Pad("C:\\ABC", 40), 44, {}, 13, Pad("C:\\ABC", 40)},
        {"End goes behind the last non-blank",
         "40U", 'C', Pad("C:\\ZK\\BIN", 60), 40, {"End", "Enter"},
         Pad("C:\\ZK\\BIN", 40), 14, {}, 13},
        {"End on the last position is silent",
         "5X", 'C', "abcde", 5, {"End", "End", "Enter"},
         "abcde", 9, {}, 13, "abcde"},
        {"the cursor skips the literal, the result drops it",
         "3X-4X", 'C', "ABC-DEFG", 8, keys({right3, {"Enter"}}),
         "ABCDEFG", 9, {}, 13, "ABC-DEFG"},
        {"an insertion crosses the literal, which stays",
         "3X-4X", 'C', "ABC-DEFG", 8, {"Ins", "type Z", "Enter"},
         "ZABCDEF", 6, {}, 13, "ZAB-CDEF"},
        {"a deletion crosses the literal back",
         "3X-4X", 'C', "ABC-DEFG", 8, {"Del", "Enter"},
         "BCDEFG ", 5, {}, 13, "BCD-EFG "},
        {"Backspace in insert mode over the literal",
         "3X-4X", 'C', "ABC-DEFG", 8, keys({right3, {"Ins", "Backspace", "Enter"}}),
         "ABDEFG ", 7, {}, 13, "ABD-EFG "},
        {"F5 blanks from the cursor on and starts again",
         "3X-4X", 'C', "ABC-DEFG", 8, keys({right3, {"F5", "Enter"}}),
         "ABC    ", 5, {}, 13, "ABC-    "},
        {"Backspace on position 1 blanks what is under the cursor",
         "5X", 'C', "abcde", 5, {"Backspace", "Enter"},
         " bcde", 5, {kEdge}, 13, " bcde"},
        {"Backspace blanks in a text field",
         "5#", 'C', "12345", 5, {"End", "Backspace", "type  ", "Enter"},
         "123 5", 9, {}, 13, "123 5"},
        {"another kind: Backspace only moves, # refuses the blank",
         "5#", 'T', "12345", 5, {"End", "Backspace", "type  ", "Enter"},
         "12345", 8, {kRefuse}, 13, "12345"},
        {"A refuses a digit, L lower-cases",
         "3A2L", 'C', "     ", 5, {"type a1bCD", "Enter"},
         "abCd ", 9, {kRefuse}, 13, "abCd "},
        {"S turns the case round at word starts",
         "10S", 'C', Pad("", 10), 10, {"type john-MAC", "Enter"},
         "John-mAC  ", 13, {}, 13, "John-mAC  "},
        {"Tab and Shift-Tab, and every step past the end sounds",
         "8X", 'C', "abcdefgh", 8, {"Tab", "Tab", "Shift-Tab", "Enter"},
         "abcdefgh", 6, std::vector<std::string>(5, kEdge), 13},
        {"Ctrl-Right over a blank field comes back to position 1",
         "10X", 'C', Pad("", 10), 10, {"Ctrl-Right", "Enter"},
         Pad("", 10), 5, {}, 13},
        {"word keys",
         "10X", 'C', Pad("ab cd", 10), 10, {"Ctrl-Left", "Ctrl-Right", "Ctrl-Right", "Ctrl-Left", "Enter"},
         Pad("ab cd", 10), 8, {kEdge}, 13},
        {"numeric: the first digit blanks the field",
         "5#.2#", 'N', "    0.00", 8, {"type 12.5", "Enter"},
         "   12.50", 12, {}, 13, "   12.50"},
        {"numeric: a typed -0 keeps its sign",
         "5#.2#", 'N', "    0.00", 8, {"type -.5", "Enter"},
         "   -0.50", 12, {}, 13, "   -0.50"},
        {"numeric: typing on over the point puts the point back",
         "5#.2#", 'N', "    0.00", 8, {"type 1234567", "Enter"},
         "12345.67", 12, {kEdge}, 13, "12345.67"},
        {"numeric: after a cursor key a digit overwrites, a point in the decimals is refused",
         "5#.2#", 'N', "   12.34", 8, {"End", "type .5", "Enter"},
         "   12.35", 12, {kRefuse, kEdge}, 13, "   12.35"},
        {"numeric: too long for the picture, refused, then corrected",
         "5#.2#", 'N', "  123456", 8, {"Enter", "type 42", "Enter"},
         "   42.00", 7, {kRefuse}, 13, "42      "},
        {"numeric: Esc on a blank field is refused too",
         "5#.2#", 'N', "        ", 8, {"Esc", "type 7", "Esc"},
         "    7.00", 6, {kRefuse}, 27, "7       "},
        {"numeric: a letter and a blank are refused and clear nothing",
         "5#.2#", 'N', "    0.00", 8, {"type x 3", "Enter"},
         "    3.00", 6, {kRefuse, kRefuse}, 13, "3       "},
        {"numeric: Del shifts the integers right, pulls a 0 into the decimals",
         "5#.2#", 'N', "   12.34", 8, keys({right3, {"Del"}, right3, {"Del", "Enter"}}),
         "    2.30", 12, {}, 13, "    2.30"},
        {"one character: done after a key, LastKey 0",
         "X", 'C', " ", 1, {"type q"},
         "q", 5, {}, 0, " "},
        {"one character: Ins goes on, a move is silent",
         "X", 'C', " ", 1, {"Ins", "Right"},
         " ", 5, {}, 0},
        {"one character: an exit key stays in LastKey",
         "X", 'C', "z", 1, {"PgDn"},
         "z", 5, {}, 0xD1},
        {"B shows blanks and F5 does not rewrite",
         "6B", 'C', "secret", 6, {"F5", "type pw", "Enter"},
         "pw    ", 7, {}, 13, "  cret"},
        {"B: an insertion is not shown",
         "6B", 'C', "secret", 6, {"Ins", "type x", "Enter"},
         "xsecre", 6, {}, 13, "secret"},
        {"B: scrolling shows the window",
         "10B", 'C', "abcdefghij", 4, {"End", "Enter"},
         "abcdefghij", 8, {}, 13, "ghij"},
        {"scrolling right keeps the cursor on the window's edge",
         "20X", 'C', twenty, 5, keys({right3, right3, {"type Z", "Enter"}}),
         "abcdefZhijklmnopqrst", 9, {}, 13, "defZh"},
        {"scrolling left",
         "20X", 'C', twenty, 5, {"End", "Left", "Left", "Left", "Left", "Left", "Enter"},
         twenty, 5, {}, 13, "opqrs"},
        {"Home scrolls back",
         "20X", 'C', twenty, 5, {"End", "Home", "Enter"},
         twenty, 5, {}, 13, "abcde"},
        {"a bad picture: B, A and five literals",
         "300X", 'C', "xyzzy12", 7, {"type qr", "Enter"},
         "qr", 6, {kEdge}, 13, " rzzy12"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        VirtualPc pc;
        ResetConsole(pc);
        std::vector<uint16_t> words = Words(c.keys);
        Edit edit = RunEdit(pc, c.picture, c.kind, c.text, c.width, words);
        ASSERT_TRUE(edit.Ended);
        // Keys are handed over one at a time, so a key left over means the call ended too early.
        EXPECT_EQ(edit.KeysTaken, words.size());
        EXPECT_EQ(edit.Result, c.result);
        EXPECT_EQ(pc.Tones(), c.tones);
        EXPECT_EQ(LastKey, c.lastKey);
        ASSERT_FALSE(edit.Before.empty());
        // The screen just before the key that ended the call, with the earlier keys already worked
        // in.
        const Snapshot& last = edit.Before.back();
        EXPECT_EQ(last.Column, c.cursorColumn);
        EXPECT_EQ(last.Row, kRow);
        if (!c.shown.empty()) {
            EXPECT_EQ(last.Cells.substr(kColumn - 1, c.shown.size()), c.shown);
            EXPECT_EQ(last.Attrs.substr(kColumn - 1, c.shown.size()),
                      std::string(c.shown.size(), static_cast<char>(kEditAttr)));
        }
        // Afterwards the field stands in the caller's attribute, the cursor
        // on its first cell in the shape it had.
        size_t drawn = c.kind == 'N' ? c.result.size() : std::min<size_t>(c.width, c.result.size());
        EXPECT_EQ(pc.Row(kRow).substr(kColumn - 1, drawn), c.result.substr(0, drawn));
        for (size_t i = 0; i < drawn; ++i)
            EXPECT_EQ(pc.Attr(static_cast<int>(kColumn + i), kRow), kAttr) << i;
        EXPECT_EQ(pc.machine.Screen.CursorColumn + 1, kColumn);
        EXPECT_EQ(pc.machine.Screen.CursorRow + 1, kRow);
        EXPECT_EQ(pc.machine.Screen.CursorStart, kHiddenStart);
    }
}

TEST_F(FieldEditor, ExitKeysEndTheEditAndKeepTheText) {
    for (const auto& exit : kExitKeys) {
        SCOPED_TRACE(exit.Name);
        VirtualPc pc;
        ResetConsole(pc);
        // The z typed first shows that each exit key, Esc included, hands back the edited text and
        // not the one passed in.
        Edit edit = RunEdit(pc, "5X", 'C', "abcde", 5, Words({"type z", exit.Name}));
        ASSERT_TRUE(edit.Ended);
        EXPECT_EQ(edit.Result, "zbcde");
        EXPECT_EQ(LastKey, exit.Code);
    }
}

TEST_F(FieldEditor, WritesStayOnTheFieldsRow) {
    // From column 5 the 80 characters would run to column 84. Only 76 fit, but the result still
    // has all 80.
    const std::string eighty(80, 'a');
    struct Case {
        const char* Name;
        std::string Picture, Text;
        uint8_t Width;
        std::string Shown;  // columns 5 to 80 of the field's row
    } cases[] = {
        {"a field longer than the row is cut at column 80", "80X", eighty, 80,
         std::string(76, 'a')},
        {"bell, backspace, line feed and carriage return show as blanks", "9X",
         "a\x07"
         "b\x08"
         "c\nd\re",
         9, "a b c d e" + std::string(67, '.')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        VirtualPc pc;
        ResetConsole(pc);
        // Dots everywhere tell a blank the editor wrote from a cell it never touched.
        for (auto& row : pc.machine.Screen.Cells)
            for (auto& cell : row) cell.Char = '.';
        std::string before = pc.Row(kRow + 1);
        Edit edit = RunEdit(pc, c.Picture, 'C', c.Text, c.Width, Words({"End", "Home", "Enter"}));
        ASSERT_TRUE(edit.Ended);
        EXPECT_EQ(edit.Result, c.Text);
        EXPECT_EQ(pc.Row(kRow).substr(kColumn - 1), c.Shown);
        // A line feed sent to the screen as such, or text running on past column 80, would have
        // changed this row.
        EXPECT_EQ(pc.Row(kRow + 1), before);
        EXPECT_EQ(pc.Row(kRow - 1), std::string(80, '.'));
    }
}

TEST_F(FieldEditor, InsertModeCarriesOverToTheNextFieldWithItsCursorShape) {
    VirtualPc pc;
    ResetConsole(pc);
    auto startLines = [](const Edit& edit) {
        std::vector<int> lines;
        for (const Snapshot& s : edit.Before) lines.push_back(s.StartLine);
        return lines;
    };
    Edit first = RunEdit(pc, "5X", 'C', "abcde", 5, Words({"Right", "Ins", "Enter"}));
    // Ins is the second key, so the change from 6 to 0 shows first in the snapshot before the
    // third.
    EXPECT_EQ(startLines(first), (std::vector<int>{6, 6, 0}));
    EXPECT_TRUE(InsertMode);
    EXPECT_EQ(pc.machine.Screen.CursorStart, kHiddenStart);

    // No ResetConsole comes in between, since the mode left on by the first call is what is
    // tested. The z is inserted and pushes the e out of the five cells.
    Edit second = RunEdit(pc, "5X", 'C', "abcde", 5, Words({"type z", "Enter"}));
    EXPECT_EQ(startLines(second), (std::vector<int>{0, 0}));
    EXPECT_EQ(second.Result, "zabcd");
    EXPECT_EQ(pc.machine.Screen.CursorStart, kHiddenStart);

    Edit third = RunEdit(pc, "5X", 'C', "abcde", 5, Words({"Ins", "type y", "Enter"}));
    EXPECT_EQ(startLines(third), (std::vector<int>{0, 6, 6}));
    EXPECT_EQ(third.Result, "ybcde");
    EXPECT_FALSE(InsertMode);
}

// Long random key sequences must never break the field: the cursor stays on
// an editable cell of the field, literals and the text's length survive
// every edit, and only an exit key (or any key in a one-character field)
// ends the call.
TEST_F(FieldEditor, RandomKeysKeepTheFieldWhole) {
    struct Field {
        const char* picture;
        std::string expanded;
        char kind;
        std::string text;
        uint8_t width;
    };
    const Field fields[] = {
        {"40U", std::string(40, 'U'), 'C', Pad("C:\\KESTRAL", 40) + "and beyond the field", 0},
        {"3X-4X", "XXX-XXXX", 'C', "ABC-DEFG", 0},
        {"(3#) 3#-4#", "(###) ###-####", 'C', "(555) 123-4567", 0},
        {"2A/2Z.", "AA/ZZ.", 'C', "ab/12.tail", 0},
        {" 5X", " XXXXX", 'C', "      ", 0},
        {"10S", std::string(10, 'S'), 'D', "word start", 0},
        {"4B-4X", "BBBB-XXXX", 'C', "abcd-efgh", 0},
        {"30L", std::string(30, 'L'), 'C', "the quick brown fox jumps over", 8},
        {"3U-20X", "UUU-" + std::string(20, 'X'), 'C', "ABC-twenty characters!!!", 10},
        {"X", "X", 'C', "a", 0},
        {"300X", "BAD PIC", 'C', "1234567", 7},
        {"5#.2#", "#####.##", 'N', "   12.34", 8},
        {"3#", "###", 'N', "  7", 0},
        {"#.3#", "#.###", 'N', "0.500", 5},
        {"#", "#", 'N', "5", 1},
    };
    // Letters of both cases, digits, a blank, punctuation that also stands as literals in the
    // pictures, and codes outside printable ASCII.
    const std::string typed = "aZq09 -./\\:()$,\x82\x84\xE1\x01";
    // Keys that do not end a field of more than one character. An exit key added here would end
    // text fields early and fail the check that all keys were taken.
    const char* const editing[] = {"Backspace", "Tab",        "Shift-Tab", "Left", "Right",
                                   "Home",      "End",        "Del",       "Ins",  "F5",
                                   "Ctrl-Left", "Ctrl-Right", "F11"};
    // The letters that stand for an editable cell; another character in an expanded picture is a
    // literal. In BAD PIC that leaves only B and A to edit.
    auto isPictureLetter = [](char c) {
        return std::string("#ABLSUXZ").find(c) != std::string::npos;
    };
    // With the fixed seed and a plain remainder in pick, each run gets the same keys; the
    // standard's distributions may differ between libraries. The trials share rng, so a field
    // added in the middle changes the keys of those after it.
    std::mt19937 rng(4101);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };

    for (const Field& f : fields) {
        const int length = static_cast<int>(f.expanded.size());
        const bool numeric = f.kind == 'N';
        // A numeric field is taken not to scroll, and a width of 0 or one that holds the whole
        // picture needs no scrolling either: 30L in 8 cells scrolls, BAD PIC in 7 does not.
        const bool scrolls = !numeric && f.width != 0 && f.width < length;
        const int visible = scrolls ? f.width : length;
        // Without scrolling and without B every cell of the text is on the
        // screen as it is in the field.
        const bool mirrored = !numeric && f.width == 0 && f.expanded.find('B') == std::string::npos;
        size_t editable = 0;
        for (char c : f.expanded) editable += isPictureLetter(c);

        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(std::string(f.picture) + " trial " + std::to_string(trial));
            std::vector<uint16_t> words;
            std::vector<KeyCode> exitCodes;  // 0 for a key that is no exit key
            auto add = [&](uint16_t word, KeyCode exitCode) {
                words.push_back(word);
                exitCodes.push_back(exitCode);
            };
            for (int k = 0; k < 200; ++k) {
                // Of the 100 values, 45 type a character and 54 press an editing key. The last one
                // is an exit key for a numeric field, which may refuse it and go on; in a text
                // field it would end the call, so there it becomes an editing key too.
                size_t r = pick(100);
                if (r < 45) {
                    add(BiosWordForChar(static_cast<uint8_t>(typed[pick(typed.size())])), 0);
                } else if (r < 99 || !numeric) {
                    add(WordFor(editing[pick(std::size(editing))]), 0);
                } else {
                    const auto& exit = kExitKeys[pick(std::size(kExitKeys))];
                    add(WordFor(exit.Name), exit.Code);
                }
            }
            if (numeric) {
                // A value the field takes, so the call can end.
                for (const char* name : {"Home", "F5", "1"}) add(WordFor(name), 0);
                add(WordFor("Enter"), KeyEnter);
            } else {
                const auto& exit = kExitKeys[pick(std::size(kExitKeys))];
                add(WordFor(exit.Name), exit.Code);
            }

            VirtualPc pc;
            ResetConsole(pc);
            // A sentinel around the field, the text where a caller shows it.
            WriteAt(View(std::string(80, '\xB1')), 0x07, 1, kRow);
            WriteAt(View(f.text), kAttr, kColumn, kRow);
            Edit edit = RunEdit(pc, f.picture, f.kind, f.text, f.width, words);
            ASSERT_TRUE(edit.Ended) << "still editing after every key";

            for (size_t k = 0; k < edit.Before.size(); ++k) {
                const Snapshot& s = edit.Before[k];
                SCOPED_TRACE("before key " + std::to_string(k));
                ASSERT_EQ(s.Row, kRow);
                ASSERT_GE(s.Column, kColumn);
                ASSERT_LT(s.Column, kColumn + visible);
                // In a scrolled field a screen column does not tell the picture position, so the
                // cursor can be checked against literals only without scrolling.
                if (!scrolls) {
                    ASSERT_TRUE(isPictureLetter(f.expanded[s.Column - kColumn]))
                        << "cursor on a literal at column " << s.Column;
                }
                if (!mirrored) continue;
                for (int p = 0; p < length; ++p) {
                    if (!isPictureLetter(f.expanded[p])) {
                        ASSERT_EQ(s.Cells[kColumn - 1 + p], f.expanded[p]) << "literal " << p + 1;
                    }
                }
                // The first cell behind the whole text, which may reach past the picture; an
                // insertion that made the text longer would overwrite it.
                ASSERT_EQ(s.Cells[kColumn - 1 + f.text.size()], '\xB1') << "the text grew";
            }

            const size_t taken = edit.KeysTaken;
            // The last key taken is the one that ended the call, and exitCodes runs beside words.
            // For a numeric field that may be well before the script's end.
            const KeyCode ending = exitCodes[taken - 1];
            if (length == 1 && !numeric) {
                // Any key but Ins ends a one-character text field, so the keys before the last
                // must all be Ins.
                for (size_t k = 0; k + 1 < taken; ++k)
                    EXPECT_EQ(words[k], WordFor("Ins")) << "ended by key " << k;
            } else if (!numeric) {
                EXPECT_EQ(taken, words.size());
            }
            // A one-character field is left out because an ordinary key may end it, with code 0.
            if (length != 1) {
                EXPECT_NE(ending, 0) << "ended by key " << taken - 1;
            }
            EXPECT_EQ(LastKey, ending);

            if (numeric) {
                ASSERT_EQ(edit.Result.size(), f.expanded.size());
                double value = 0;
                EXPECT_TRUE(ReadReal(View(edit.Result), &value)) << edit.Result;
                for (int p = 0; p < length; ++p) {
                    if (!isPictureLetter(f.expanded[p])) {
                        EXPECT_EQ(edit.Result[p], '.');
                    }
                }
            } else {
                // Neither the literals nor the text behind the field come back.
                EXPECT_EQ(edit.Result.size(), editable);
                // An ordinary key that ends a one-character field can change the cell after the
                // last snapshot, so only an ending by exit key is compared.
                if (mirrored && ending != 0) {
                    // What comes back is what the screen showed before the
                    // exit key.
                    std::string shown;
                    for (int p = 0; p < length; ++p)
                        if (isPictureLetter(f.expanded[p]))
                            shown += edit.Before.back().Cells[kColumn - 1 + p];
                    EXPECT_EQ(edit.Result, shown);
                }
            }
        }
    }
}

}  // namespace

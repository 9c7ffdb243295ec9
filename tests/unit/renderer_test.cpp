/*
 * Feeds the renderer's output to libvterm, a terminal in memory, and compares what that shows with
 * the screen image, cell by cell and cursor included. Long runs of seeded random changes check
 * that the picture is right; other tests take the raw bytes apart to check their cost, their
 * colour codes and the modes they switch. A renderer remembers what it last sent, so its output
 * makes sense only when written in order to one terminal, until Invalidate makes it draw the whole
 * screen again.
 */
#include "platform/host/frontend/terminal/renderer.h"

#include <gtest/gtest.h>

#include <vterm.h>
#include "tests/support/visible_bytes.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/host/common/cp437.h"

namespace {

constexpr int kRows = ScreenImage::Rows;
constexpr int kColumns = ScreenImage::Columns;

// ANSI colour number of each PC colour: black, blue, green, cyan, red,
// magenta, brown, light grey, then their bright twins.
constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Encodes one code point in one to three bytes, for comparison with the glyphs of Cp437Glyph.
// U+2550 gives E2 95 90. Code points from 0x10000 up would need a fourth byte and must not be
// passed.
std::string Utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// libvterm as the user's terminal.
class Terminal {
  public:
    // The callbacks are in place before the reset, so properties the reset reports arrive too.
    // Without the call that enables the alternate screen, libvterm refuses the switch to it and
    // AltScreen would stay false.
    Terminal() : vt_(vterm_new(kRows, kColumns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &Terminal::SetProperty;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    // Frees the screen and the state along with the terminal; screen_ is only borrowed from vt_.
    ~Terminal() { vterm_free(vt_); }
    // libvterm holds pointers to this object and to its callbacks_, and the destructor frees vt_.
    // A copy would get no callbacks and would free vt_ a second time.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    VTermScreenCell Cell(int row, int column) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }
    VTermPos Cursor() const {
        VTermPos pos;
        // The cursor position is kept by libvterm's state layer, not by its screen layer.
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    // The last values reported through SetProperty. They start as a fresh terminal has them, and
    // the test of LeaveSequence expects to find these values again.
    bool CursorVisible = true;
    bool CursorBlink = true;
    int CursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool AltScreen = false;
    int MouseMode = VTERM_PROP_MOUSE_NONE;

  private:
    // Static because libvterm takes a plain C function; the object comes back as the user pointer
    // given at registration.
    static int SetProperty(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Terminal*>(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE:
                self->CursorVisible = value->boolean;
                break;
            case VTERM_PROP_CURSORBLINK:
                self->CursorBlink = value->boolean;
                break;
            case VTERM_PROP_CURSORSHAPE:
                self->CursorShape = value->number;
                break;
            case VTERM_PROP_ALTSCREEN:
                self->AltScreen = value->boolean;
                break;
            case VTERM_PROP_MOUSE:
                self->MouseMode = value->number;
                break;
            default:
                break;
        }
        // libvterm keeps a new property value only if the callback returns nonzero, so the
        // properties ignored here must be accepted as well.
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
};

// The first difference between what the terminal shows and the image, or
// "" when it shows the image.
std::string Difference(const Terminal& terminal, const ScreenImage& image,
                       RendererOptions options) {
    char text[160];
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            VTermScreenCell cell = terminal.Cell(row, column);
            const ScreenCell& want = image.Cells[row][column];
            // libvterm reports an erased or untouched cell as character 0, which looks like a
            // space and is compared as one.
            std::string shown = cell.chars[0] == 0 ? " " : Utf8(cell.chars[0]);
            int background = want.Attr >> 4;
            bool blink = false;
            // Bit 7 of the attribute is either blink or the bright half of the background.
            // Attribute 0x9E means blinking on blue (PC colour 1, ANSI 4) without the option, and
            // a steady bright blue background (9, ANSI 12) with it.
            if (!options.BlinkAsBrightBackground) {
                blink = (background & 8) != 0;
                background &= 7;
            }
            // The colours must be set by number: a cell left in the terminal's default colours is
            // a difference, even if it would look the same.
            bool colours = VTERM_COLOR_IS_INDEXED(&cell.fg) && VTERM_COLOR_IS_INDEXED(&cell.bg) &&
                           cell.fg.indexed.idx == kAnsiOfPc[want.Attr & 15] &&
                           cell.bg.indexed.idx == kAnsiOfPc[background];
            // Bold must be off as well: bright text has to come from ANSI colours 8 to 15, not
            // from bold, which terminals show in different ways.
            if (shown != Cp437Glyph(want.Char) || !colours || cell.attrs.blink != blink ||
                cell.attrs.bold || cell.attrs.reverse || cell.attrs.underline) {
                std::snprintf(text, sizeof text,
                              "row %d column %d: want char %02X attr %02X, shown U+%04X fg %d bg "
                              "%d blink %d",
                              row, column, want.Char, want.Attr, cell.chars[0], cell.fg.indexed.idx,
                              cell.bg.indexed.idx, cell.attrs.blink);
                return text;
            }
        }
    }
    // A cursor placed outside the screen, such as on row kRows, counts as hidden, whatever its
    // scan lines are.
    bool visible =
        image.CursorVisible() && image.CursorRow < kRows && image.CursorColumn < kColumns;
    if (terminal.CursorVisible != visible) return visible ? "cursor hidden" : "cursor shown";
    // Place and shape of a hidden cursor are not compared, so the renderer is free to leave it
    // anywhere.
    if (!visible) return "";
    VTermPos pos = terminal.Cursor();
    if (pos.row != image.CursorRow || pos.col != image.CursorColumn) {
        std::snprintf(text, sizeof text, "cursor at %d,%d, want %d,%d", pos.row, pos.col,
                      image.CursorRow, image.CursorColumn);
        return text;
    }
    // A cursor that starts in the upper half of its scan lines is a block: 3-7 is one, as 6 <= 7,
    // while 6-7 is an underline, as 12 > 7. In both shapes it must not blink.
    bool block = image.CursorStart == 0 || image.CursorStart * 2 <= image.CursorEnd;
    int shape = block ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
    if (terminal.CursorShape != shape || terminal.CursorBlink) {
        std::snprintf(text, sizeof text, "cursor shape %d blink %d for scan lines %d-%d",
                      terminal.CursorShape, terminal.CursorBlink, image.CursorStart,
                      image.CursorEnd);
        return text;
    }
    return "";
}

// A source of random screens. The same seed gives the same screens in each run with one standard
// library; another library may draw other numbers, since the standard does not fix how
// uniform_int_distribution works.
class ImageMaker {
  public:
    explicit ImageMaker(uint32_t seed) : random_(seed) {}

    // Both ends are included, and low must not be above high.
    int In(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    uint8_t Byte() { return static_cast<uint8_t>(In(0, 255)); }
    ScreenCell Cell() { return {Byte(), Byte()}; }

    // Changes of the kinds a text-mode program makes: a few cells, a line of
    // text, a box, a scroll, a cleared screen, typing into a field, the
    // cursor alone.
    void Change(ScreenImage* image) {
        // Ten equal chances: scattered cells and typing have two each, the others one. The default
        // branch leaves the cells alone, for a change of the cursor only or of nothing at all.
        switch (In(0, 9)) {
            case 0:
                for (auto& row : image->Cells)
                    for (auto& cell : row) cell = Cell();
                break;
            case 1:
            case 2: {
                int count = In(1, 12);
                for (int i = 0; i < count; ++i)
                    image->Cells[In(0, kRows - 1)][In(0, kColumns - 1)] = Cell();
                break;
            }
            case 3: {
                int row = In(0, kRows - 1);
                int from = In(0, kColumns - 1);
                int to = In(from, kColumns - 1);
                uint8_t attr = Byte();
                for (int c = from; c <= to; ++c)
                    image->Cells[row][c] = {static_cast<uint8_t>(In(0x20, 0x7E)), attr};
                break;
            }
            case 4: {
                int top = In(0, kRows - 1), bottom = In(top, kRows - 1);
                int left = In(0, kColumns - 1), right = In(left, kColumns - 1);
                uint8_t attr = Byte();
                for (int r = top; r <= bottom; ++r)
                    for (int c = left; c <= right; ++c)
                        image->Cells[r][c] = {r == top || r == bottom   ? uint8_t{0xCD}
                                              : c == left || c == right ? uint8_t{0xBA}
                                                                        : uint8_t{' '},
                                              attr};
                break;
            }
            case 5:
                // Rows are copied from the top down, so each is read before it is overwritten. The
                // last row stays as it was and is then there twice.
                for (int r = 0; r + 1 < kRows; ++r)
                    for (int c = 0; c < kColumns; ++c) image->Cells[r][c] = image->Cells[r + 1][c];
                break;
            case 6: {
                ScreenCell blank{' ', Byte()};
                for (auto& row : image->Cells)
                    for (auto& cell : row) cell = blank;
                break;
            }
            case 7:
            case 8: {
                // The cursor may be on row kRows, one past the end, where it is hidden; the cell
                // typed must still be inside the screen.
                int row = std::min<int>(image->CursorRow, kRows - 1);
                // One time in four the cell is among the last four columns, because a terminal
                // that has just written its last column holds the cursor there until the next
                // character wraps.
                int column = In(0, 3) == 0 ? In(kColumns - 4, kColumns - 1) : In(0, kColumns - 1);
                image->Cells[row][column] = Cell();
                image->CursorRow = static_cast<uint8_t>(row);
                // Only the upper end is limited. Column 0 with -2 becomes 254 in the byte, which
                // is past the last column and so a hidden cursor.
                image->CursorColumn =
                    static_cast<uint8_t>(std::min(column + In(-2, 2), kColumns - 1));
                // Returns here so that the random cursor moves below do not undo the cursor that
                // belongs to the typing.
                return;
            }
            default:
                break;
        }
        if (In(0, 2) == 0) {
            // kRows is included on purpose of range: it is the first row off the screen, and such
            // a cursor must be hidden.
            image->CursorRow = static_cast<uint8_t>(In(0, kRows));
            image->CursorColumn = static_cast<uint8_t>(In(0, kColumns - 1));
        }
        if (In(0, 3) == 0) {
            // One time in four the start is 0x20, the value the tests below use to hide the
            // cursor. Start and end are drawn apart, so the end may come before the start.
            image->CursorStart = static_cast<uint8_t>(In(0, 3) == 0 ? 0x20 : In(0, 8));
            image->CursorEnd = static_cast<uint8_t>(In(0, 8));
        }
    }

  private:
    std::mt19937 random_;
};

// Renderer and terminal live through all 2000 frames, so a wrong idea of the terminal's pen,
// cursor or cells in one frame shows up in that frame or a later one. Both meanings of attribute
// bit 7 are run.
TEST(ScreenRenderer, AnyImageSequenceShowsInTheTerminal) {
    for (bool blinkAsBright : {false, true}) {
        RendererOptions options{blinkAsBright};
        ScreenRenderer renderer(options);
        Terminal terminal;
        terminal.Write(renderer.EnterSequence());
        ImageMaker maker(blinkAsBright ? 25 : 80);
        ScreenImage image;
        for (int frame = 0; frame < 2000; ++frame) {
            maker.Change(&image);
            // Happens at frames 396, 793 and so on, five times in a run, so a full redraw also has
            // to work over a screen that already has contents.
            if (frame % 397 == 396) renderer.Invalidate();
            std::string out;
            renderer.Render(image, &out);
            terminal.Write(out);
            // Stops at the first bad frame, since the frames after it build on a terminal that is
            // already wrong.
            ASSERT_EQ(Difference(terminal, image, options), "")
                << "frame " << frame << (blinkAsBright ? " with blink as bright background" : "");
        }
    }
}

// The first Render brings the renderer up to date with the image; the second one gets the same
// image and must add no bytes at all, not even for the cursor.
TEST(ScreenRenderer, UnchangedImageRendersNothing) {
    ImageMaker maker(7);
    ScreenImage image;
    ScreenRenderer renderer;
    for (int frame = 0; frame < 50; ++frame) {
        maker.Change(&image);
        std::string out;
        renderer.Render(image, &out);
        out.clear();
        renderer.Render(image, &out);
        ASSERT_EQ(Visible(out), "") << "frame " << frame;
    }
}

TEST(ScreenRenderer, InvalidateRedrawsEverything) {
    ImageMaker maker(11);
    ScreenImage image;
    maker.Change(&image);
    for (auto& row : image.Cells)
        for (auto& cell : row) cell = maker.Cell();
    // The first cell redrawn has the pen last used: a renderer that trusted
    // the terminal to still have it would send no colour for it.
    image.Cells[0][0].Attr = image.Cells[kRows - 1][kColumns - 1].Attr;
    ScreenRenderer renderer;
    std::string out;
    renderer.Render(image, &out);
    renderer.Invalidate();
    out.clear();
    renderer.Render(image, &out);

    // This terminal sees only the output after Invalidate, so any cell, colour or cursor setting
    // taken over from the first Render would be missing here.
    Terminal fresh;
    fresh.Write(out);
    EXPECT_EQ(Difference(fresh, image, {}), "");
}

// The control sequences in terminal output: parameters and final.
struct Csi {
    std::string Parameters;
    std::string Final;  // with any intermediate bytes before it
};

// Splits each sequence at its final byte: ESC [ ? 25 l gives "?25" and "l", and ESC [ 2 space q
// gives "2" and " q". A sequence cut off by the end of the bytes is still listed, with no final
// letter.
std::vector<Csi> CsisIn(const std::string& bytes) {
    std::vector<Csi> found;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        size_t end = i + 2;
        while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
        size_t final = end;
        while (final < bytes.size() && bytes[final] >= 0x20 && bytes[final] <= 0x2F) ++final;
        found.push_back({bytes.substr(i + 2, end - i - 2), bytes.substr(end, final + 1 - end)});
        // Goes on behind the final byte, so the contents of a sequence are not searched again.
        i = final;
    }
    return found;
}

struct Counts {
    int Moves = 0;
    int Sgrs = 0;
    int Other = 0;
};

// Sorts the sequences into colour changes (m), cursor moves (H, G, A to D) and the rest, which
// takes in erasing and mode switches. The length check on Final matters: find would match an empty
// string at position 0 and count a cut-off sequence as a move.
Counts CountControls(const std::string& bytes) {
    Counts counts;
    for (const Csi& csi : CsisIn(bytes)) {
        if (csi.Final == "m")
            ++counts.Sgrs;
        else if (csi.Final.size() == 1 &&
                 std::string("HGABCD").find(csi.Final) != std::string::npos)
            ++counts.Moves;
        else
            ++counts.Other;
    }
    // CR LF is one move, to the start of the next row.
    for (size_t i = 0; i < bytes.size(); ++i)
        counts.Moves += bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'));
    return counts;
}

// A program's typical update: one character typed into a field.
TEST(ScreenRenderer, OneCellChangeIsOneMoveAndAtMostOneSgr) {
    ImageMaker maker(3);
    for (int round = 0; round < 500; ++round) {
        ScreenImage image;
        for (auto& row : image.Cells)
            for (auto& cell : row) cell = maker.Cell();
        image.CursorRow = static_cast<uint8_t>(maker.In(0, kRows - 1));
        image.CursorColumn = static_cast<uint8_t>(maker.In(0, kColumns - 1));
        // With the option below, four rounds go through the four combinations of cursor shown or
        // hidden and blink or bright background.
        bool cursorShown = round % 2 == 0;
        image.CursorStart = cursorShown ? 6 : 0x20;
        ScreenRenderer renderer(RendererOptions{round % 4 < 2});
        std::string out;
        renderer.Render(image, &out);

        int row = maker.In(0, kRows - 1), column = maker.In(0, kColumns - 1);
        ScreenCell& cell = image.Cells[row][column];
        ScreenCell before = cell;
        // Draws again until the cell differs: an equal one would render as nothing, and the search
        // for its glyph below would fail.
        do cell = maker.Cell();
        while (cell == before);
        out.clear();
        renderer.Render(image, &out);

        std::string where = "cell " + std::to_string(row) + "," + std::to_string(column) +
                            " cursor " + std::to_string(image.CursorRow) + "," +
                            std::to_string(image.CursorColumn) + ": " + Visible(out);
        EXPECT_LT(out.size(), 32u) << where;
        Counts counts = CountControls(out);
        // A visible cursor may need a second move, from behind the new character back to its own
        // place. A hidden one can stay where the writing ended.
        EXPECT_LE(counts.Moves, cursorShown ? 2 : 1) << where;
        EXPECT_LE(counts.Sgrs, 1) << where;
        // Nothing else is allowed, so the cursor may not be hidden and shown again around so small
        // an update.
        EXPECT_EQ(counts.Other, 0) << where;
        EXPECT_NE(out.find(Cp437Glyph(cell.Char)), std::string::npos) << where;
    }
}

TEST(ScreenRenderer, FullScreenOfTextCostsLittleMoreThanItsCharacters) {
    ScreenImage image;
    image.CursorStart = 0x20;
    ScreenRenderer renderer;
    std::string out;
    // Gets the cost of the first drawing out of the way; only the change to a full screen of x is
    // measured.
    renderer.Render(image, &out);
    for (auto& row : image.Cells)
        for (auto& cell : row) cell = {'x', 0x1F};
    out.clear();
    renderer.Render(image, &out);
    // 25 rows of 80 one-byte characters make 2000, a CR LF between rows makes 2 * 24, and 16 bytes
    // are left for the first move and the one colour change.
    EXPECT_LE(out.size(), 2000u + 2 * 24 + 16) << Visible(out.substr(0, 200));
}

// Gives "none" if there is no colour sequence, to tell that from a sequence with empty parameters.
std::string FirstSgr(const std::string& bytes) {
    for (const Csi& csi : CsisIn(bytes))
        if (csi.Final == "m") return csi.Parameters;
    return "none";
}

// With From 0, a new renderer draws a screen of To and its first sequence must start with a reset.
// Otherwise the pen is known and only the changed parts may be sent: 0x1E to 0x4F turns text from
// yellow to white (97) and background from blue to red (41). From 0x87 to 0x07, the same bit goes
// away as blink off (25) or as a black background (40), depending on the option.
TEST(ScreenRenderer, AttributeToSgr) {
    const struct {
        uint8_t From;  // the attribute the terminal's pen has
        uint8_t To;
        bool BlinkAsBright;
        const char* Sgr;
    } rows[] = {
        // From an unknown pen (a fresh terminal).
        {0, 0x07, false, "0;37;40"},
        {0, 0x1F, false, "0;97;44"},
        {0, 0x4E, false, "0;93;41"},
        {0, 0x70, false, "0;30;47"},
        {0, 0x3A, false, "0;92;46"},
        {0, 0x25, false, "0;35;42"},
        {0, 0x06, false, "0;33;40"},
        {0, 0x59, false, "0;94;45"},
        {0, 0x8C, false, "0;91;40;5"},
        {0, 0x8C, true, "0;91;100"},
        {0, 0xF1, false, "0;34;47;5"},
        {0, 0xF1, true, "0;34;107"},
        // From a known pen: only what differs.
        {0x07, 0x0F, false, "97"},
        {0x07, 0x17, false, "44"},
        {0x07, 0x87, false, "5"},
        {0x87, 0x07, false, "25"},
        {0x87, 0x07, true, "40"},
        {0x1E, 0x4F, false, "97;41"},
        {0x70, 0x8F, false, "97;40;5"},
        {0x07, 0x87, true, "100"},
    };
    for (const auto& row : rows) {
        ScreenRenderer renderer(RendererOptions{row.BlinkAsBright});
        ScreenImage image;
        // Hides the cursor, as its place and shape are of no interest here.
        image.CursorStart = 0x20;
        std::string out;
        for (auto& line : image.Cells)
            for (auto& cell : line) cell.Attr = row.From != 0 ? row.From : row.To;
        // This output is dropped, but the renderer now holds From as its pen, and the one cell
        // changed afterwards makes it switch to To.
        if (row.From != 0) {
            renderer.Render(image, &out);
            out.clear();
            image.Cells[12][40].Attr = row.To;
        }
        renderer.Render(image, &out);
        // The casts to int are for the message: a uint8_t would be printed as a character.
        EXPECT_EQ(FirstSgr(out), row.Sgr)
            << std::hex << "from " << int{row.From} << " to " << int{row.To}
            << (row.BlinkAsBright ? " blink as bright" : "");
    }
}

// Lists the DEC private modes in order, with h for set and l for reset. Only the first number of a
// sequence is read, so each mode needs a sequence of its own to be seen.
std::vector<std::pair<int, char>> PrivateModes(const std::string& bytes) {
    std::vector<std::pair<int, char>> modes;
    for (const Csi& csi : CsisIn(bytes))
        if (csi.Parameters.starts_with("?") && (csi.Final == "h" || csi.Final == "l"))
            modes.emplace_back(std::stoi(csi.Parameters.substr(1)), csi.Final[0]);
    return modes;
}

TEST(ScreenRenderer, LeaveUndoesEveryModeOfEnterInReverse) {
    ScreenRenderer renderer;
    auto entered = PrivateModes(renderer.EnterSequence());
    auto left = PrivateModes(renderer.LeaveSequence());
    // Must hold before the loop, which uses the size of one list to index the other from its end.
    ASSERT_EQ(entered.size(), left.size());
    for (size_t i = 0; i < entered.size(); ++i) {
        // The first mode entered pairs with the last one left: the same number, with h and l
        // swapped.
        const auto& undo = left[left.size() - 1 - i];
        EXPECT_EQ(undo.first, entered[i].first) << "mode " << entered[i].first;
        EXPECT_NE(undo.second, entered[i].second) << "mode " << entered[i].first;
    }
}

TEST(ScreenRenderer, TerminalIsGivenBackAsItWas) {
    Terminal terminal;
    ScreenRenderer renderer;
    terminal.Write(renderer.EnterSequence());
    EXPECT_TRUE(terminal.AltScreen);
    EXPECT_EQ(terminal.MouseMode, VTERM_PROP_MOUSE_MOVE);

    ScreenImage image;
    // Attribute 0x9E leaves a bright, blinking, coloured pen behind, which LeaveSequence then has
    // to clear.
    image.Cells[0][0] = {'A', 0x9E};
    image.CursorStart = 7;
    std::string out;
    renderer.Render(image, &out);
    terminal.Write(out);
    ASSERT_EQ(Difference(terminal, image, {}), "");

    terminal.Write(renderer.LeaveSequence());
    EXPECT_FALSE(terminal.AltScreen);
    EXPECT_EQ(terminal.MouseMode, VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(terminal.CursorVisible);
    EXPECT_TRUE(terminal.CursorBlink);
    EXPECT_EQ(terminal.CursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
    // Written with no position or colour of its own: that it lands at 0,0 in the default colour
    // shows that cursor and pen were given back.
    terminal.Write("B");
    VTermScreenCell cell = terminal.Cell(0, 0);
    EXPECT_EQ(cell.chars[0], uint32_t{'B'});
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    EXPECT_FALSE(cell.attrs.blink);
    // The w's fill row 0 to its last column, so the z must wrap to the start of row 1. With
    // autowrap off it would overwrite the last w instead.
    terminal.Write("\r" + std::string(kColumns, 'w') + "z");
    EXPECT_EQ(terminal.Cell(1, 0).chars[0], uint32_t{'z'}) << "autowrap is back";
}

}  // namespace

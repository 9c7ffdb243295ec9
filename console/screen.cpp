/*
 * Draws text, boxes and shadows through WriteAt, and handles the speaker and the cursor's shape.
 * DrawBox builds a box row by row and may add a shadow one column to the right and one row below;
 * ClearBox blanks that larger area, so it fits boxes with or without a shadow. The cursor
 * functions share InsertMode and the stored shapes, which must be filled before ToggleInsertMode
 * is used.
 */
#include "console/screen.h"

#include "platform/platform.h"

CursorState StartupCursor;
CursorState NormalCursor;
CursorState InsertCursor;
CursorState HiddenCursor;
bool InsertMode = false;

namespace {

constexpr uint8_t kShadowSide = 0x08;
constexpr uint8_t kShadowBelow = 0x01;

// One character, written through WriteAt like every other cell of a box.
void WriteCharAt(uint8_t c, uint8_t attr, uint8_t column, uint8_t row) {
    WriteAt(TextView{&c, 1}, attr, column, row);
}

// A row of a box: first, Width - 2 middle characters (at most 78), last.
void WriteBoxRow(uint8_t first, uint8_t middle, uint8_t last, uint8_t attr, uint8_t left,
                 uint8_t row, uint8_t width) {
    uint8_t line[80];
    // A width below 2 still writes both edge characters; a width of 80 gives 78 inner cells and
    // fills the buffer exactly.
    uint8_t inner = width >= 2 ? static_cast<uint8_t>(width - 2) : 0;
    if (inner > 78) inner = 78;
    uint8_t n = 0;
    line[n++] = first;
    for (uint8_t i = 0; i < inner; ++i) line[n++] = middle;
    line[n++] = last;
    WriteAt(TextView{line, n}, attr, left, row);
}

}  // namespace

// Leaves the cursor on the text's first cell, not behind it, and the attribute set for later
// output.
void WriteAt(TextView text, uint8_t attr, uint8_t column, uint8_t row) {
    SetTextAttr(attr);
    GotoXY(column, row);
    WriteChars(text.Chars, text.Length);
    GotoXY(column, row);
}

void ClearScreen(uint8_t attr) {
    SetTextAttr(attr);
    ClrScr();
}

void DrawBox(uint8_t attr, uint8_t left, uint8_t top, uint8_t width, uint8_t height, bool framed,
             bool shadow) {
    const uint8_t blank = ' ';
    if (framed)
        WriteBoxRow(0xDA, 0xC4, 0xBF, attr, left, top, width);
    else
        WriteBoxRow(blank, blank, blank, attr, left, top, width);
    // Top and bottom rows are drawn separately, so a height of 3 gives one pass here.
    for (uint8_t r = 1; r + 1 < height; ++r) {
        uint8_t row = static_cast<uint8_t>(top + r);
        if (framed)
            WriteBoxRow(0xB3, blank, 0xB3, attr, left, row, width);
        else
            WriteBoxRow(blank, blank, blank, attr, left, row, width);
        // The side shadow starts one row below the top, which makes it look offset.
        if (shadow) WriteCharAt(blank, kShadowSide, static_cast<uint8_t>(left + width), row);
    }
    uint8_t bottom = static_cast<uint8_t>(top + height - 1);
    if (framed)
        WriteBoxRow(0xC0, 0xC4, 0xD9, attr, left, bottom, width);
    else
        WriteBoxRow(blank, blank, blank, attr, left, bottom, width);
    if (shadow) {
        WriteCharAt(blank, kShadowSide, static_cast<uint8_t>(left + width), bottom);
        uint8_t line[80];
        uint8_t n = width > 80 ? 80 : width;
        for (uint8_t i = 0; i < n; ++i) line[i] = blank;
        // For left 29, top 19, width 22 and height 3, the side shadow is column 51 on rows 20 and
        // 21, and this one covers columns 30 to 51 on row 22.
        WriteAt(TextView{line, n}, kShadowBelow, static_cast<uint8_t>(left + 1),
                static_cast<uint8_t>(top + height));
    }
}

void ClearBox(uint8_t attr, uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
    uint8_t line[81];
    // The extra column covers the side shadow: width 22 clears 23 cells.
    uint8_t n = width >= 80 ? 81 : static_cast<uint8_t>(width + 1);
    for (uint8_t i = 0; i < n; ++i) line[i] = ' ';
    // A byte counter would never pass a height of 255. A row below the
    // screen is not there to clear: the cursor would stay where it is and
    // the blanks would scroll the screen.
    for (uint16_t r = 0; r <= height && top + r <= 25; ++r)
        WriteAt(TextView{line, n}, attr, left, static_cast<uint8_t>(top + r));
}

void PlayTone(uint16_t frequency, double seconds) {
    SpeakerOn(frequency);
    double ms = seconds * 1000.0;
    // The limit is applied before the cast, since a double beyond the range of uint16_t has no
    // defined conversion. Under 1 ms there is no delay at all.
    if (ms >= 1.0) Delay(ms >= 65535.0 ? static_cast<uint16_t>(65535) : static_cast<uint16_t>(ms));
    SpeakerOff();
}

// Kinds above 3 are silent.
void Beep(uint8_t kind) {
    switch (kind) {
        case 0:
        case 1:
            PlayTone(897, 0.5);
            break;
        case 2:
            PlayTone(200, 0.05);
            break;
        case 3:
            PlayTone(3500, 0.025);
            break;
        default:
            break;
    }
}

void ReadCursorState(CursorState& state) {
    uint8_t page = BiosVideoPage();
    uint8_t row = 0;
    uint8_t column = 0;
    BiosReadCursor(page, &state.StartLine, &state.EndLine, &row, &column);
    // The BIOS counts rows and columns from 0, GotoXY from 1.
    state.Row = static_cast<uint8_t>(row + 1);
    state.Column = static_cast<uint8_t>(column + 1);
}

// Applies the two shape lines; Row and Column are not used, so the cursor does not move.
void SetCursorShape(const CursorState& state) {
    BiosSetCursorType(BiosVideoPage(), state.StartLine, state.EndLine);
}

// Flips the mode and copies just the shape lines into the caller's state, keeping its Row and
// Column. A caller that wants the shape without a change of mode flips InsertMode beforehand.
void ToggleInsertMode(CursorState& state) {
    InsertMode = !InsertMode;
    const CursorState& shape = InsertMode ? InsertCursor : NormalCursor;
    state.StartLine = shape.StartLine;
    state.EndLine = shape.EndLine;
    SetCursorShape(state);
}

// The video BIOS of the virtual PC: the current attribute, the cursor and
// teletype output on the machine's text page.
#include "platform/host/vpc/machine.h"
#include "platform/platform.h"

void SetTextAttr(uint8_t attr) {
    TheMachine().TextAttr = attr;
}

void GotoXY(uint8_t column, uint8_t row) {
    // Positions count from 1; one outside the screen, 0 included, leaves the cursor where it is.
    if (column < 1 || column > ScreenImage::Columns || row < 1 || row > ScreenImage::Rows) return;
    ScreenImage& s = TheMachine().Screen;
    // The screen image counts from 0, so column 1 is stored as 0, and WhereX adds the 1 again.
    s.CursorColumn = static_cast<uint8_t>(column - 1);
    s.CursorRow = static_cast<uint8_t>(row - 1);
}

uint8_t WhereX() {
    return static_cast<uint8_t>(TheMachine().Screen.CursorColumn + 1);
}
uint8_t WhereY() {
    return static_cast<uint8_t>(TheMachine().Screen.CursorRow + 1);
}
void ClrScr() {
    TheMachine().ClearScreen();
}
void ClrEol() {
    TheMachine().ClearToEndOfRow();
}

void WriteChars(const uint8_t* chars, uint16_t count) {
    Machine& m = TheMachine();
    // The characters go out one by one in order, and a count of 0 writes nothing.
    for (uint16_t i = 0; i < count; ++i) m.WriteTeletype(chars[i]);
}

uint8_t BiosVideoPage() {
    return 0;
}

// The page is ignored. Row and column are given from 0, so they are one less than WhereY and
// WhereX tell.
void BiosReadCursor(uint8_t, uint8_t* startLine, uint8_t* endLine, uint8_t* row, uint8_t* column) {
    const ScreenImage& s = TheMachine().Screen;
    *startLine = s.CursorStart;
    *endLine = s.CursorEnd;
    *row = s.CursorRow;
    *column = s.CursorColumn;
}

void BiosSetCursorType(uint8_t, uint8_t startLine, uint8_t endLine) {
    ScreenImage& s = TheMachine().Screen;
    // Both lines are kept as given, without a check, and BiosReadCursor hands the same values
    // back.
    s.CursorStart = startLine;
    s.CursorEnd = endLine;
}

// The console on the PC's own video BIOS: the current attribute, the
// cursor, and teletype output that writes each character in it.
#include "platform/dos/bios.h"
#include "platform/platform.h"
#include "platform/shared/teletype.h"

namespace {

// Turns console calls into INT 10h requests, mostly on the page that Page() remembers. The BIOS
// keeps the cursor, so positions are read back from it, while the attribute is kept here and
// colours later clears, scrolls and characters. GotoXY, WhereX and WhereY count from 1, the BIOS
// from 0.
uint8_t currentAttr = 0x07;
constexpr uint8_t kLastRow = TeletypeLastRow;
constexpr uint8_t kLastColumn = TeletypeLastColumn;

// The display page the program was started on, which need not be page 0;
// read once.
uint8_t Page() {
    static int page = -1;
    if (page < 0) {
        Registers r{0x0F00, 0, 0, 0, 0, 0, false};
        Int10(r);
        page = High(r.BX);
    }
    return static_cast<uint8_t>(page);
}

void CursorAt(uint8_t row, uint8_t column) {
    Registers r{0x0200, Word(Page(), 0), 0, Word(row, column), 0, 0, false};
    Int10(r);
}

void Cursor(uint8_t* row, uint8_t* column) {
    Registers r{0x0300, Word(Page(), 0), 0, 0, 0, 0, false};
    Int10(r);
    *row = High(r.DX);
    *column = Low(r.DX);
}

// AL = 1 moves the screen up one line, and BH gives the emptied bottom row the current attribute.
void ScrollUp() {
    Registers r{0x0601, Word(currentAttr, 0), 0, Word(kLastRow, kLastColumn), 0, 0, false};
    Int10(r);
}

}  // namespace

void SetTextAttr(uint8_t attr) {
    currentAttr = attr;
}

void GotoXY(uint8_t column, uint8_t row) {
    // A position off the 80 by 25 screen leaves the cursor where it is; 0 would otherwise wrap to
    // 255 below.
    if (column < 1 || column > 80 || row < 1 || row > 25) return;
    CursorAt(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
}

uint8_t WhereX() {
    uint8_t row = 0, column = 0;
    Cursor(&row, &column);
    return static_cast<uint8_t>(column + 1);
}

uint8_t WhereY() {
    uint8_t row = 0, column = 0;
    Cursor(&row, &column);
    return static_cast<uint8_t>(row + 1);
}

void ClrScr() {
    // AL = 0 blanks the whole window; function 06h leaves the cursor alone, so it is sent home
    // afterwards.
    Registers r{0x0600, Word(currentAttr, 0), 0, Word(kLastRow, kLastColumn), 0, 0, false};
    Int10(r);
    CursorAt(0, 0);
}

void ClrEol() {
    uint8_t row = 0, column = 0;
    Cursor(&row, &column);
    // Function 09h repeats the blank without moving the cursor: from column 70 it writes 10 cells,
    // 70 to 79.
    Registers r{0x0920, Word(Page(), currentAttr), static_cast<uint16_t>(80 - column), 0, 0, 0,
                false};
    Int10(r);
}

void WriteChars(const uint8_t* chars, uint16_t count) {
    struct Screen {
        void Bell() {
            Registers bell{0x0E07, Word(Page(), 0), 0, 0, 0, 0, false};
            Int10(bell);
        }
        // Function 09h writes at the cursor, which stands where the
        // teletype's own cursor is.
        void Put(uint8_t c) {
            Registers put{Word(0x09, c), Word(Page(), currentAttr), 1, 0, 0, 0, false};
            Int10(put);
        }
        void ScrollUp() { ::ScrollUp(); }
    } screen;
    uint8_t row = 0, column = 0;
    Cursor(&row, &column);
    // Function 09h does not advance the cursor, so a new row and column must reach the BIOS before
    // the next Put.
    for (uint16_t i = 0; i < count; ++i)
        if (Teletype(screen, chars[i], row, column)) CursorAt(row, column);
}

// Asks the BIOS on each call, unlike Page(), which keeps its first answer.
uint8_t BiosVideoPage() {
    Registers r{0x0F00, 0, 0, 0, 0, 0, false};
    Int10(r);
    return High(r.BX);
}

void BiosReadCursor(uint8_t page, uint8_t* startLine, uint8_t* endLine, uint8_t* row,
                    uint8_t* column) {
    Registers r{0x0300, Word(page, 0), 0, 0, 0, 0, false};
    Int10(r);
    *startLine = High(r.CX);
    *endLine = Low(r.CX);
    *row = High(r.DX);
    *column = Low(r.DX);
}

void BiosSetCursorType(uint8_t page, uint8_t startLine, uint8_t endLine) {
    Registers r{0x0100, Word(page, 0), Word(startLine, endLine), 0, 0, 0, false};
    Int10(r);
}

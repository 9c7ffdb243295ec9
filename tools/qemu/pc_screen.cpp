/*
 * Decodes raw bytes of PC memory into a ScreenImage, checking both sizes first so that short input
 * leaves the image unchanged.
 */
#include "tools/qemu/pc_screen.h"

bool ScreenFromMemory(const std::string& page, const std::string& bios, ScreenImage* out) {
    if (page.size() < 4000 || bios.size() < 256) return false;
    for (int r = 0; r < ScreenImage::Rows; ++r)
        for (int c = 0; c < ScreenImage::Columns; ++c) {
            // Each cell takes two bytes, character then attribute: with 80 columns, row 1, column
            // 2 starts at (80 + 2) * 2 = 164.
            size_t at = static_cast<size_t>((r * ScreenImage::Columns + c) * 2);
            out->Cells[r][c].Char = static_cast<uint8_t>(page[at]);
            out->Cells[r][c].Attr = static_cast<uint8_t>(page[at + 1]);
        }
    // Page 0's cursor at 50h (column, row); the shape at 60h (end line,
    // start line).
    out->CursorColumn = static_cast<uint8_t>(bios[0x50]);
    out->CursorRow = static_cast<uint8_t>(bios[0x51]);
    out->CursorEnd = static_cast<uint8_t>(bios[0x60]);
    out->CursorStart = static_cast<uint8_t>(bios[0x61]);
    return true;
}

// The virtual PC's text page as the front ends see it: 80 x 25 cells of a
// CP437 character and a PC attribute, and the hardware cursor.
#pragma once

#include <cstdint>

struct ScreenCell {
    uint8_t Char = ' ';
    uint8_t Attr = 0x07;
    bool operator==(const ScreenCell&) const = default;
};

struct ScreenImage {
    static constexpr int Rows = 25;
    static constexpr int Columns = 80;

    ScreenCell Cells[Rows][Columns];
    // 0-based, as the video BIOS keeps them.
    uint8_t CursorRow = 0;
    uint8_t CursorColumn = 0;
    // Scan lines of a colour text screen's cursor; bit 5 of the start line
    // hides it.
    uint8_t CursorStart = 6;
    uint8_t CursorEnd = 7;

    bool CursorVisible() const { return (CursorStart & 0x20) == 0 && CursorStart <= CursorEnd; }
    bool operator==(const ScreenImage&) const = default;
};

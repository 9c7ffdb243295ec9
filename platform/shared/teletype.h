// Teletype output over an 80 x 25 text page, as both homes do it. The page
// gives void Bell(), void Put(uint8_t c) at the cursor in the current
// attribute, and void ScrollUp() by one row. Freestanding.
#pragma once

#include <cstdint>

constexpr uint8_t TeletypeLastRow = 24;
constexpr uint8_t TeletypeLastColumn = 79;

// One character: 07h bell, 08h backspace (not past column 0), 0Ah line
// feed, 0Dh carriage return; after the last column the text goes on at
// column 0 of the next row; below the last row the page scrolls. The
// cursor is 0-based. The result tells whether the cursor may have moved.
template <class Page>
bool Teletype(Page& page, uint8_t c, uint8_t& row, uint8_t& column) {
    auto lineFeed = [&] {
        if (row < TeletypeLastRow)
            ++row;
        else
            page.ScrollUp();
    };
    switch (c) {
        case 7:
            page.Bell();
            return false;
        case 8:
            if (column > 0) --column;
            return true;
        case 10:
            lineFeed();
            return true;
        case 13:
            column = 0;
            return true;
        default:
            break;
    }
    page.Put(c);
    if (++column > TeletypeLastColumn) {
        column = 0;
        lineFeed();
    }
    return true;
}

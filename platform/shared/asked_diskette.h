// The diskette the installer's disk-swap prompt asks for, read off the
// screen, so that a script inserts whatever diskette the prompt names
// whatever the diskettes' layout. Each home reads its own screen through
// `at(row, column)`, the character of a cell (0-based). Freestanding.
#pragma once

#include <cstdint>

namespace asked_diskette {

// The number written at `column` of `row` followed by `tail` and `drive`;
// 0 when the text there is not that.
template <class CharAt>
int NumberBefore(CharAt& at, uint8_t row, uint8_t column, const char* tail, char drive) {
    int number = 0;
    uint8_t digits = 0;
    while (column < 80 && at(row, column) >= '0' && at(row, column) <= '9' && digits < 4) {
        number = number * 10 + (at(row, column) - '0');
        ++column;
        ++digits;
    }
    if (digits == 0) return 0;
    for (; *tail; ++tail, ++column)
        if (column >= 80 || at(row, column) != *tail) return 0;
    return column < 80 && at(row, column) == drive ? number : 0;
}

template <class CharAt>
bool TextAt(CharAt& at, uint8_t row, uint8_t column, const char* text, uint8_t* after) {
    for (; *text; ++text, ++column)
        if (column >= 80 || at(row, column) != *text) return false;
    *after = column;
    return true;
}

}  // namespace asked_diskette

// The diskette a prompt on the screen asks for in `drive` ('A'): N of
// "Place Disk N in Drive A", or N + 1 of "Remove Disk N from Drive A",
// since taking diskette N out is the first half of putting N + 1 in. 0
// when no prompt on the screen asks for one.
template <class CharAt>
int AskedDiskette(CharAt at, char drive) {
    for (uint8_t row = 0; row < 25; ++row)
        for (uint8_t column = 0; column < 80; ++column) {
            uint8_t after = 0;
            int n = 0;
            if (asked_diskette::TextAt(at, row, column, "Place Disk ", &after))
                n = asked_diskette::NumberBefore(at, row, after, " in Drive ", drive);
            else if (asked_diskette::TextAt(at, row, column, "Remove Disk ", &after) &&
                     (n = asked_diskette::NumberBefore(at, row, after, " from Drive ", drive)) > 0)
                ++n;
            if (n > 0) return n;
        }
    return 0;
}

// The picture of a field and the character sets its letters accept: what
// the field editor consults for each position, with no screen of its own.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

// A set of character codes, or of key codes, one bit for each of the 256.
struct CharSet {
    uint8_t Bits[32];

    constexpr bool Has(uint8_t c) const { return ((Bits[c >> 3] >> (c & 7)) & 1) != 0; }
};

// The picture letters that make a position editable: # A B L S U X Z.
extern const CharSet PictureChars;
// What # and Z take: blank, "-", "." and the digits (the blank only in a
// text field).
extern const CharSet NumericChars;
// What A takes: blank, ".", the letters and the accented letters of code
// page 437 (80h-A7h, with the currency signs that lie among them).
extern const CharSet LetterChars;
// What the word-wise cursor keys take for the letters of a word.
extern const CharSet WordChars;
// What makes the next position of an S field the start of a word.
extern const CharSet WordSeparators;
// The characters of a repeat count in a picture.
extern const CharSet DigitChars;
// The keys that end an edit: Enter and Esc as they are, the others only as
// extended keys: F1 to F10 but F5 (which clears the field), Shift-, Ctrl-
// and Alt-F1 to F10, Up, Down, PgUp, PgDn, and Ctrl with End, Home, PgUp
// and PgDn.
extern const CharSet ExitKeys;

// The picture with its repeat counts written out and its trailing blanks
// cut. A count of 256 or more makes the picture bad, and the field is then
// edited under "BAD PIC": a B, an A and five literals.
Text255 ExpandPicture(TextView picture);

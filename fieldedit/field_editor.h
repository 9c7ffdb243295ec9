// The field editor: one line of text edited in place on the screen under a
// picture, a pattern with one letter for each position of the field that
// says what may be typed there. A decimal number in a picture repeats the
// letter behind it ("40U" is forty positions that upper-case what is
// typed); a position whose letter is not a picture letter is a literal that
// shows itself and that the cursor jumps over.
#pragma once

#include <cstdint>

#include "console/input.h"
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

// How far Tab and Shift-Tab move the cursor.
constexpr int16_t TabStep = 6;

// A character or a value the field does not take.
void RefuseTone();
// A cursor move past an end of the field.
void EdgeTone();

// The picture with its repeat counts written out and its trailing blanks
// cut. A count of 256 or more makes the picture bad, and the field is then
// edited under "BAD PIC": a B, an A and five literals.
Text255 ExpandPicture(TextView picture);

// Edits text in place at column, row under picture. Kind 'C' is a text
// field, whose result is the characters of its editable positions closed up
// over the literals; 'N' a numeric field, which is left only with a value
// that reads as a number and fits the picture, and returns it right-aligned
// with the picture's decimals. Any other kind is a text field in which
// Backspace only moves the cursor and # and Z refuse the blank. Width is the
// number of screen columns the field shows, scrolling sideways when the
// field is longer (0 shows the whole text and never scrolls); attr is the
// attribute the field is drawn in once the edit ends (0 for ChoiceAttr).
// The key that ended the edit is left in LastKey, 0 when a one-character
// text field ended on an ordinary key; InsertMode is kept for the next call.
void EditField(uint8_t column, uint8_t row, Text255& text, uint8_t kind, TextView picture,
               uint8_t width, uint8_t attr);

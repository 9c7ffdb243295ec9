// The field editor: one line of text edited in place on the screen under a
// picture, a pattern with one letter for each position of the field that
// says what may be typed there. A decimal number in a picture repeats the
// letter behind it ("40U" is forty positions that upper-case what is
// typed); a position whose letter is not a picture letter is a literal that
// shows itself and that the cursor jumps over.
#pragma once

#include <cstdint>

#include "console/input.h"
#include "fieldedit/picture.h"
#include "text/counted_string.h"

// How far Tab and Shift-Tab move the cursor.
constexpr int16_t TabStep = 6;

// A character or a value the field does not take.
void RefuseTone();
// A cursor move past an end of the field.
void EdgeTone();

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

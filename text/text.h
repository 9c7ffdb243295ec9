// The text utilities every subsystem leans on: blank handling, layout to a
// width, case conversion through the national tables of code page 437, and
// conversion between numbers and text. Texts come in as views and go out as
// new 255-character counted strings; a result that would be longer is cut.
// The blank is character 32 only: tabs and other control characters are
// ordinary characters here.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

// Set by the console's GetKey when the last key read was an extended key,
// whose code is a scan code and not a character. False until then.
extern bool ExtendedKey;

// The upper- and lower-case form of every character of code page 437. Not
// inverses: accented small letters without a capital of their own upper-case
// to the plain capital, which lower-cases to the plain small letter.
extern const uint8_t UpperTable[256];
extern const uint8_t LowerTable[256];

// True when the text holds nothing but blanks, the empty text included.
bool IsBlank(TextView text);
Text255 TrimRight(TextView text);
Text255 TrimLeft(TextView text);
// Removes every blank, inside the text as well as at its ends.
Text255 StripBlanks(TextView text);
// The first and the last position (from 1) of c in the text; 0 when it is
// not there.
uint8_t CharPos(TextView text, uint8_t c);
uint8_t LastCharPos(TextView text, uint8_t c);

// Pads with blanks to the width: after the text when padRight is true, before
// it otherwise. Never shortens the text; a width above 255 counts as 255.
Text255 PadText(TextView text, int16_t width, bool padRight);
// Centres in the width; when the blanks do not split evenly, the extra one
// goes on the right.
Text255 CenterText(TextView text, int16_t width);
// Makes the target count copies of c: empty for a count of 0 or less, at
// most 255 characters.
void RepeatChar(Text255& target, int16_t count, uint8_t c);

// These two serve key codes as they are typed: while ExtendedKey is set the
// code is a scan code and comes back unchanged.
uint8_t UpperChar(uint8_t c);
uint8_t LowerChar(uint8_t c);
// Upper-cases every character; clears ExtendedKey, which stays cleared.
Text255 UpperText(TextView text);

// Reads a signed 32-bit number, blanks anywhere ignored: an optional sign,
// then decimal digits (magnitude at most 2147483647) or "$" and up to 32 bits
// of hexadecimal taken as a two's-complement pattern. Anything else gives 0.
int32_t TextToLong(TextView text);
// Decimal, right-aligned in at least the width.
Text255 LongToText(int32_t value, int16_t width);

// Reads a real, blanks anywhere ignored: an optional sign, digits with an
// optional point (digits on at least one side of it), and an optional
// exponent ("E" or "e", optional sign, digits). Reports whether the text was
// such a number; an empty text is not, nor is one too large for a real. An
// invalid text sets the value to 0.
bool ReadReal(TextView text, double* value);
// ReadReal's value, 0 for any text that is not a number.
double TextToReal(TextView text);
// Fixed point with exactly that many decimals (no point for 0), rounded half
// away from zero, right-aligned in at least the width. A value that rounds
// to zero carries no minus sign.
Text255 RealToText(double value, int16_t width, int16_t decimals);

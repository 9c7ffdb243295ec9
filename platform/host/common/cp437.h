// Code page 437, the character set of the PC's text screen, as the Unicode a
// terminal shows and sends.
#pragma once

#include <cstdint>
#include <string_view>

// The glyph of a CP437 byte as UTF-8. 01h-1Fh and 7Fh are the graphics the
// video adapter draws for them (the smiling faces, card suits, arrows, the
// house), not control codes; 00h draws as a blank.
std::string_view Cp437Glyph(uint8_t c);

// The CP437 byte that shows `codePoint`, or -1 when the code page has none.
int Cp437FromUnicode(uint32_t codePoint);

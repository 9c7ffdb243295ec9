// Reading a text file a line at a time, as both homes do it over their own
// byte source. Freestanding.
#pragma once

#include <cstdint>

// A Ctrl-Z is the end of a text file and is not read past.
constexpr uint8_t TextFileEnd = 0x1A;

// Whether the next byte (-1 when the file has none) ends the text.
inline bool AtTextEnd(int next) {
    return next < 0 || next == TextFileEnd;
}

// Reads one line into a counted buffer: CR, LF or CR LF end it, a Ctrl-Z
// ends the file; what does not fit the buffer is skipped. The source gives
// int Peek() (the next byte, -1 at the end) and void Skip().
template <class Source>
void ReadTextLine(Source& source, uint8_t* out, uint8_t capacity) {
    uint8_t n = 0;
    int c;
    while ((c = source.Peek()) >= 0 && c != '\r' && c != '\n' && c != TextFileEnd) {
        if (n < capacity) out[1 + n++] = static_cast<uint8_t>(c);
        source.Skip();
    }
    if (c == '\r') {
        source.Skip();
        c = source.Peek();
    }
    if (c == '\n') source.Skip();
    out[0] = n;
}

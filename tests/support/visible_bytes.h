// Terminal bytes made readable in a failing test's message.
#pragma once

#include <cstdio>
#include <string>

// Spells out ESC and keeps printable ASCII; other bytes become two hex digits in angle brackets,
// read as unsigned so that 0xE9 gives E9.
inline std::string Visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        if (c == 0x1B) {
            out += "ESC ";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        }
    }
    return out;
}

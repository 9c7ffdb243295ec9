// A console bitmap font (PSF version 1 or 2, plain or gzip-compressed), read
// into the 256 glyphs of code page 437 through the font's Unicode table, so
// a font laid out in another order still draws the PC's characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Cp437Font {
    int Width = 0;   // pixels; at most 32
    int Height = 0;  // pixels; at most 64
    // Per CP437 code, Height rows of Width bits, the leftmost pixel in the
    // top bit of the row's first byte.
    std::vector<uint8_t> Bits;
    int RowBytes() const { return (Width + 7) / 8; }
    bool Pixel(uint8_t code, int x, int y) const {
        const uint8_t* row = &Bits[(static_cast<size_t>(code) * Height + y) * RowBytes()];
        return (row[x / 8] >> (7 - x % 8)) & 1;
    }
};

// Reads a font from the bytes of a PSF file (already uncompressed). False
// with a reason when the bytes are no PSF font this can use.
bool ParsePsfFont(const std::vector<uint8_t>& bytes, Cp437Font* font, std::string* error);

// Reads a PSF file, gzip-compressed or not.
bool LoadPsfFont(const std::string& path, Cp437Font* font, std::string* error);

// The console fonts of Debian's console-data package that hold the PC's
// 8 x 16 glyphs, in order of preference; KESTRAL_FONT names another.
std::vector<std::string> Cp437FontPaths();

// The first of Cp437FontPaths that loads; false with a message naming the
// places looked at when none does.
bool LoadCp437Font(Cp437Font* font, std::string* error);

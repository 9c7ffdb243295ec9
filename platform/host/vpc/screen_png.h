// The screen as a picture: each cell drawn with a code page 437 bitmap font
// in the PC's sixteen colours, the cursor as the scan lines the BIOS sets,
// blinking text in its shown phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/vpc/psf_font.h"
#include "platform/host/vpc/screen_image.h"

struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;  // rows top down, three bytes a pixel
};

RgbImage DrawScreen(const ScreenImage& screen, const Cp437Font& font);

// PNG bytes of an image; false with the reason when libpng refuses.
bool EncodePng(const RgbImage& image, std::vector<uint8_t>* png, std::string* error);

// Draws with the first console font found and writes the file; false
// with "PATH: reason".
bool WriteScreenPng(const ScreenImage& screen, const std::string& path, std::string* error);

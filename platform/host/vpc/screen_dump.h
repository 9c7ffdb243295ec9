// The screen as text: what --dump writes and what a script's expect reads.
#pragma once

#include <string>

#include "platform/host/vpc/screen_image.h"

// 25 lines of 80 characters, CP437 glyphs as UTF-8, each ending in "\n".
std::string ScreenText(const ScreenImage& screen);
// 25 lines of 80 two-digit hex attributes separated by blanks.
std::string ScreenAttrText(const ScreenImage& screen);
// Writes both to files; false when a file cannot be written.
bool WriteDump(const ScreenImage& screen, const std::string& textPath, const std::string& attrPath);
// Whether a row of the screen shows `text` (UTF-8), looked for in code
// page 437 as the screen keeps it; a NUL cell reads as a blank.
bool ScreenShowsText(const ScreenImage& screen, const std::string& text);

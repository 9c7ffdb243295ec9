// The screen as a web page: one self-contained file, no scripts, the 80 x 25
// cells in their PC colours with blink and the cursor, the text selectable
// and copied as the Unicode of its CP437 glyphs.
#pragma once

#include <string>

#include "platform/host/vpc/screen_image.h"

std::string ScreenHtml(const ScreenImage& screen);

// The PC's screen as read from its memory: the colour text page at B800:0000
// and the video BIOS's cursor in its data area.
#pragma once

#include <string>

#include "platform/host/vpc/screen_image.h"

// `page`: the 4,000 bytes at B8000h; `bios`: the 256 bytes at 400h. False
// when either is short.
bool ScreenFromMemory(const std::string& page, const std::string& bios, ScreenImage* out);

// Windows described by five bytes, and the message line on row 25.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

struct WindowSpec {
    uint8_t Attr;
    uint8_t Left;
    uint8_t Top;
    uint8_t Width;
    uint8_t Height;
};
static_assert(sizeof(WindowSpec) == 5, "a window is five bytes");

void ShowMessage(TextView text, uint8_t attr);
void OpenWindow(WindowSpec window, bool framed, bool shadow);
void WriteInWindow(WindowSpec window, TextView text, uint8_t attr, uint8_t column, uint8_t row);
void CloseWindow(WindowSpec window, uint8_t attr);

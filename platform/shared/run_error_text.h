// The text of the fatal-error stop, as both homes write it:
// "Runtime error <code> at SSSS:OOOO." Freestanding.
#pragma once

#include <cstdint>

// Room for the longest report and a closing zero.
constexpr uint8_t RunErrorTextCapacity = 40;

// Writes the report (no line end) and a closing zero into out; the length
// without the zero.
uint8_t FormatRunError(uint8_t code, uint16_t segment, uint16_t offset,
                       char (&out)[RunErrorTextCapacity]);

// Leads the user through a change of diskettes, recognising each diskette
// by a file on it: no key confirms, Esc cancels.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

// True once the insertion file is found, false after Esc.
bool DiskSwapPrompt(uint8_t drive, uint8_t diskNumber, TextView removalFile, TextView insertionFile,
                    uint8_t boxAttr, uint8_t clearAttr);

// Start-up detection: where the program lives, whether the keyboard BIOS has
// the enhanced services, the cursor's shapes, and the mouse.
#pragma once

#include "text/counted_string.h"

extern CountedString<79> ProgramPath;
extern CountedString<67> ProgramDir;

void ConsoleStartup();

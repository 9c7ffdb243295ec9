// INT 21h on the virtual PC: the machine's own handler, which does what DOS
// does for the console functions a program (or a hook passing a call on)
// asks of it, and the vector that starts out pointing at it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// The machine's own handler, which the vector holds until a hook replaces
// it.
void MachineInt21(DosCall& call);

// What a program's INT 21h instruction does: the call goes to whatever the
// vector holds at this moment.
void CallDosVector(DosCall& call);
// Function 40h through the vector, in as many calls as the count needs.
void WriteDosHandle(uint16_t handle, const uint8_t* bytes, size_t count);

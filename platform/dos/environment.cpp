// What DOS tells a program about itself (INT 21h and the environment
// block): the version, the program's own name and the environment.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

uint16_t DosVersion() {
    Registers r{0x3000, 0, 0, 0, 0, 0, false};
    Int21(r);
    return r.AX;
}

void DosProgramName(uint8_t* out, uint8_t capacity) {
    // Behind the environment's strings and their closing empty one: a word
    // count, then the program's full name (DOS 3.0 and later).
    uint16_t env = EnvironmentSegment();
    uint16_t at = 0;
    while (FarPeek(env, at) != 0) at = PastString(env, at);
    CopyFarString(env, static_cast<uint16_t>(at + 3), out, capacity);
}

void DosGetEnv(const uint8_t* name, uint8_t nameLength, uint8_t* out, uint8_t capacity) {
    uint16_t env = EnvironmentSegment();
    out[0] = 0;
    for (uint16_t at = 0; FarPeek(env, at) != 0; at = PastString(env, at)) {
        uint8_t i = 0;
        while (i < nameLength && FarPeek(env, static_cast<uint16_t>(at + i)) == name[i]) ++i;
        if (i == nameLength && FarPeek(env, static_cast<uint16_t>(at + i)) == '=') {
            CopyFarString(env, static_cast<uint16_t>(at + i + 1), out, capacity);
            return;
        }
    }
}

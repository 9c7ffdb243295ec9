// DOS's own services (INT 21h) for the DOS build.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

namespace {

void PutCounted(uint8_t* out, uint8_t capacity, const uint8_t* chars, uint16_t length) {
    uint8_t n = length > capacity ? capacity : static_cast<uint8_t>(length);
    for (uint8_t i = 0; i < n; ++i) out[1 + i] = chars[i];
    out[0] = n;
}

uint8_t CurrentDrive() {
    Registers r{0x1900, 0, 0, 0, 0, 0, false};
    Int21(r);
    return static_cast<uint8_t>(Low(r.AX) + 1);
}

}  // namespace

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

void DosGetDir(uint8_t drive, uint8_t* out, uint8_t capacity) {
    uint8_t letter = static_cast<uint8_t>('A' - 1 + (drive == 0 ? CurrentDrive() : drive));
    uint8_t text[3 + 64] = {letter, ':', '\\'};
    uint16_t n = 3;
    Registers r{
        0x4700, 0,    0, drive, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text + 3)),
        0,      false};
    Int21(r);
    // A directory that cannot be read reads as the root.
    if (!r.Carry)
        while (n < sizeof text && text[n] != 0) ++n;
    PutCounted(out, capacity, text, n);
}

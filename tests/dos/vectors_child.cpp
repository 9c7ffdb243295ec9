// A child for the critical-error check: notes its INT 23h and 24h vectors
// in VECTORS.TXT, as SSSS:OOOO SSSS:OOOO.
#include <cstdint>

#include "platform/dos/bios.h"
#include "platform/dos/vectors.h"

namespace {

// Writes four digits, highest first and without a terminator, and returns the position behind
// them: 0x1A2B gives 1, A, 2, B.
uint8_t* PutHex(uint16_t v, uint8_t* out) {
    for (int i = 12; i >= 0; i -= 4)
        *out++ = static_cast<uint8_t>("0123456789ABCDEF"[(v >> i) & 15]);
    return out;
}

}  // namespace

extern "C" int main() {
    uint16_t v23[2], v24[2];
    GetVector(0x23, v23);
    GetVector(0x24, v24);
    uint8_t line[21];
    // Element 1 holds the segment and element 0 the offset, so they are printed in reverse order.
    uint8_t* p = PutHex(v23[1], line);
    *p++ = ':';
    p = PutHex(v23[0], p);
    *p++ = ' ';
    p = PutHex(v24[1], p);
    *p++ = ':';
    PutHex(v24[0], p);
    Registers create{
        0x3C00, 0, 0,    static_cast<uint16_t>(reinterpret_cast<uintptr_t>("VECTORS.TXT")),
        0,      0, false};
    Int21(create);
    // The 19 bytes are four groups of four digits and three separators; AX still holds the handle
    // from the create call.
    Registers write{
        0x4000, create.AX, 19,   static_cast<uint16_t>(reinterpret_cast<uintptr_t>(line)),
        0,      0,         false};
    Int21(write);
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);
    return 0;
}

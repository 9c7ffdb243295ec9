// The mouse driver (INT 33h) and its vector.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

// Reads the INT 33h vector's offset from low memory and passes the other requests to the driver in
// registers, function number in AX.
uint16_t MouseVectorOffset() {
    // A vector takes four bytes, offset word first, so 33h lies at 0000:00CC.
    return FarPeekWord(0, 0x33 * 4);
}

uint16_t MouseReset() {
    Registers r{0x0000, 0, 0, 0, 0, 0, false};
    Int33(r);
    return r.AX;
}

void MouseStatus(uint16_t* buttons, uint16_t* x, uint16_t* y) {
    Registers r{0x0003, 0, 0, 0, 0, 0, false};
    Int33(r);
    *buttons = r.BX;
    *x = r.CX;
    *y = r.DX;
}

void MouseSetPosition(uint16_t x, uint16_t y) {
    Registers r{0x0004, 0, x, y, 0, 0, false};
    Int33(r);
}

void MouseSetMickeys(uint16_t horizontal, uint16_t vertical) {
    Registers r{0x000F, 0, horizontal, vertical, 0, 0, false};
    Int33(r);
}

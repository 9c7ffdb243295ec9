// The keyboard BIOS (INT 16h).
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

bool ConKeyPressed() {
    // Function 01h: the zero flag clear means a keystroke is waiting.
    uint16_t ax = 0x0100;
    uint8_t empty = 0;
    asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=m"(empty) : : "memory", "cc");
    return empty == 0;
}

uint8_t ConReadKey() {
    // A character, or 0 and then the scan code on the next read.
    static int pendingScan = -1;
    if (pendingScan >= 0) {
        uint8_t scan = static_cast<uint8_t>(pendingScan);
        pendingScan = -1;
        return scan;
    }
    Registers r{0x0000, 0, 0, 0, 0, 0, false};
    Int16(r);
    if (Low(r.AX) == 0) pendingScan = High(r.AX);
    return Low(r.AX);
}

uint8_t BiosShiftFlags() {
    Registers r{0x0200, 0, 0, 0, 0, 0, false};
    Int16(r);
    return Low(r.AX);
}

uint8_t BiosEnhancedShiftFlags(uint8_t al) {
    Registers r{Word(0x12, al), 0, 0, 0, 0, 0, false};
    Int16(r);
    return Low(r.AX);
}

uint16_t BiosReadKeyEnhanced() {
    Registers r{0x1000, 0, 0, 0, 0, 0, false};
    Int16(r);
    return r.AX;
}

bool BiosKeyWaitingEnhanced() {
    uint16_t ax = 0x1100;
    uint8_t empty = 0;
    asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=m"(empty) : : "memory", "cc");
    return empty == 0;
}

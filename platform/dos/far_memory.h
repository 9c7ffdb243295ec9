// Bytes outside the program's own segment: the environment, the BIOS data
// area, the interrupt vectors.
#pragma once

#include <cstdint>

inline uint8_t FarPeek(uint16_t segment, uint16_t offset) {
    uint8_t value = 0;
    asm volatile(
        "pushw %%es\n\t"
        "movw %1, %%es\n\t"
        "movb %%es:(%%bx), %0\n\t"
        "popw %%es"
        : "=q"(value)
        : "r"(segment), "b"(offset)
        : "memory");
    return value;
}

inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(FarPeek(segment, offset) |
                                 (FarPeek(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

// The segment the program runs in: for a .COM image its PSP's.
inline uint16_t OwnSegment() {
    uint16_t segment = 0;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

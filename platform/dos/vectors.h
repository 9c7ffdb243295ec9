// Interrupt vectors through DOS (INT 21h functions 35h and 25h), as far
// pointers: offset first, then segment.
#pragma once

#include <cstdint>

inline void GetVector(uint8_t number, uint16_t vector[2]) {
    uint16_t offset = 0;
    uint16_t segment = 0;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory", "cc");
    vector[0] = offset;
    vector[1] = segment;
}

// DOS takes the new vector in DS:DX; DS goes back to the program's after.
inline void SetVector(uint8_t number, uint16_t offset, uint16_t segment) {
    asm volatile(
        "pushw %%ds\n\t"
        "movw %1, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        :
        : "a"(static_cast<uint16_t>(0x2500 | number)), "r"(segment), "d"(offset)
        : "memory", "cc");
}

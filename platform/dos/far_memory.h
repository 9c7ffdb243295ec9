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

inline void FarPoke(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile(
        "pushw %%es\n\t"
        "movw %0, %%es\n\t"
        "movb %1, %%es:(%%bx)\n\t"
        "popw %%es"
        :
        : "r"(segment), "q"(value), "b"(offset)
        : "memory");
}

// The program's code segment, which interrupt vectors point into.
inline uint16_t CodeSegment() {
    uint16_t segment = 0;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// The segment of the program's data, its stack and every near pointer.
inline uint16_t DataSegment() {
    uint16_t segment = 0;
    asm volatile("movw %%ds, %0" : "=r"(segment));
    return segment;
}

// The PSP, as the start-up found it (for a .COM image the one segment).
extern "C" uint16_t kestral_psp;
inline uint16_t PspSegment() {
    return kestral_psp;
}

// The environment the program was given: its segment word at 2Ch of the
// PSP, then NAME=VALUE strings, each ending in a zero, and an empty one.
inline uint16_t EnvironmentSegment() {
    return FarPeekWord(PspSegment(), 0x2C);
}

// The offset just behind the zero that ends the string at `at`.
inline uint16_t PastString(uint16_t segment, uint16_t at) {
    while (FarPeek(segment, at) != 0) ++at;
    return static_cast<uint16_t>(at + 1);
}

// The zero-ended string at `at` into a counted buffer, cut to its capacity.
inline void CopyFarString(uint16_t segment, uint16_t at, uint8_t* out, uint8_t capacity) {
    uint8_t n = 0;
    while (n < capacity && FarPeek(segment, static_cast<uint16_t>(at + n)) != 0) {
        out[1 + n] = FarPeek(segment, static_cast<uint16_t>(at + n));
        ++n;
    }
    out[0] = n;
}

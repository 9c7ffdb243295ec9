// Calls into the PC's firmware and DOS from the DOS build: the registers
// in, the registers out, the carry flag.
#pragma once

#include <cstdint>

struct Registers {
    uint16_t AX, BX, CX, DX, SI, DI;
    bool Carry;
};

void Int10(Registers& r);
void Int16(Registers& r);
void Int21(Registers& r);
void Int15(Registers& r);
void Int33(Registers& r);

inline uint8_t High(uint16_t w) {
    return static_cast<uint8_t>(w >> 8);
}
inline uint8_t Low(uint16_t w) {
    return static_cast<uint8_t>(w & 0xFF);
}
inline uint16_t Word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

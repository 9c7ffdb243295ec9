// Waiting and the speaker on the PC's own hardware: the BIOS wait service,
// and the timer's channel 2 gated to the speaker.
#include "platform/dos/bios.h"
#include "platform/platform.h"

namespace {

uint8_t In(uint16_t port) {
    uint8_t value = 0;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void Out(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

}  // namespace

void Delay(uint16_t milliseconds) {
    // INT 15h function 86h waits CX:DX microseconds.
    uint32_t micro = static_cast<uint32_t>(milliseconds) * 1000u;
    Registers r{0x8600, 0,    static_cast<uint16_t>(micro >> 16), static_cast<uint16_t>(micro), 0,
                0,      false};
    Int15(r);
}

void SpeakerOn(uint16_t hertz) {
    if (hertz < 19) hertz = 19;  // the timer's divisor holds 16 bits
    uint16_t divisor = static_cast<uint16_t>(1193182u / hertz);
    Out(0x43, 0xB6);
    Out(0x42, static_cast<uint8_t>(divisor));
    Out(0x42, static_cast<uint8_t>(divisor >> 8));
    Out(0x61, static_cast<uint8_t>(In(0x61) | 3));
}

void SpeakerOff() {
    Out(0x61, static_cast<uint8_t>(In(0x61) & ~3));
}

void IdleHint() {
    // Releases the time slice under Windows, OS/2 and DOSBox.
    uint16_t ax = 0x1680;
    asm volatile("int $0x2F" : "+a"(ax) : : "memory", "cc");
}

// Waiting and the speaker on the PC's own hardware: the BIOS wait service,
// and the timer's channel 2 gated to the speaker.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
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

// The BIOS's count of timer ticks since midnight, about 18.2 a second.
uint16_t Ticks() {
    return FarPeekWord(0x40, 0x6C);
}

void ReleaseTimeSlice() {
    // Windows, OS/2 and DOSBox give the time to others.
    uint16_t ax = 0x1680;
    asm volatile("int $0x2F" : "+a"(ax) : : "memory", "cc");
}

}  // namespace

void Delay(uint16_t milliseconds) {
    // INT 15h function 86h waits CX:DX microseconds. The PC/XT BIOS lacks
    // it and a busy one refuses it, both with the carry set: then the
    // wait counts timer ticks, 1,193,182 / 65,536 a second, rounded up.
    uint32_t micro = static_cast<uint32_t>(milliseconds) * 1000u;
    Registers r{0x8600, 0,    static_cast<uint16_t>(micro >> 16), static_cast<uint16_t>(micro), 0,
                0,      false};
    Int15(r);
    if (!r.Carry || milliseconds == 0) return;
    auto ticks =
        static_cast<uint16_t>((static_cast<uint32_t>(milliseconds) * 1193u + 65535u) >> 16);
    uint16_t start = Ticks();
    while (static_cast<uint16_t>(Ticks() - start) < ticks) ReleaseTimeSlice();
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
    // Only the time slice: no DOS console call. The keyboard reads take a
    // Ctrl-Break's 0000h word and a Ctrl-C themselves (keyboard.cpp); a
    // console call here would let DOS race them for the same key, and DOS
    // echoes "^C" over the screen when it wins.
    ReleaseTimeSlice();
}

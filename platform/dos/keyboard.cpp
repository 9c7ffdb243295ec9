// The keyboard BIOS (INT 16h).
//
// The installer reads the keyboard through the BIOS alone, so DOS never
// sees a Ctrl-Break or a Ctrl-C typed at its prompts: the BIOS leaves the
// word 0000h in the buffer for a Ctrl-Break (and notes it in its break
// flag), and Ctrl-C is character 03h, both of which DOS takes for a break
// only when its own console functions read them. Taken for keys here they
// would be lost, so every test and read takes them out of the buffer and
// raises the break as DOS would for the program in front: INT 23h.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

namespace {

bool IsBreak(uint16_t word) {
    return word == 0 || Low(word) == 0x03;
}

void RaiseBreak() {
    // Bit 7 of 0040:0071 is the BIOS's note of a Ctrl-Break; it is acted
    // on now.
    FarPoke(0x40, 0x71, static_cast<uint8_t>(FarPeek(0x40, 0x71) & 0x7F));
    // The installer's handler ends the run; one that returns lets the
    // program go on as if no key had come.
    asm volatile("int $0x23" : : : "memory", "cc");
}

// Functions 01h and 11h: the zero flag clear means a keystroke is waiting,
// its word in AX. A break waiting is taken (with the matching read, 00h
// or 10h) and raised, and the buffer looked at again.
bool KeyWaiting(uint8_t test) {
    while (true) {
        uint16_t ax = Word(test, 0);
        uint8_t empty = 0;
        asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=m"(empty) : : "memory", "cc");
        if (empty != 0) return false;
        if (!IsBreak(ax)) return true;
        Registers r{Word(static_cast<uint8_t>(test - 1), 0), 0, 0, 0, 0, 0, false};
        Int16(r);
        RaiseBreak();
    }
}

// Functions 00h and 10h, which wait for a keystroke; a break is raised and
// the wait goes on.
uint16_t ReadKey(uint8_t read) {
    while (true) {
        Registers r{Word(read, 0), 0, 0, 0, 0, 0, false};
        Int16(r);
        if (!IsBreak(r.AX)) return r.AX;
        RaiseBreak();
    }
}

}  // namespace

bool ConKeyPressed() {
    return KeyWaiting(0x01);
}

uint8_t ConReadKey() {
    // A character, or 0 and then the scan code on the next read.
    static int pendingScan = -1;
    if (pendingScan >= 0) {
        uint8_t scan = static_cast<uint8_t>(pendingScan);
        pendingScan = -1;
        return scan;
    }
    uint16_t word = ReadKey(0x00);
    if (Low(word) == 0) pendingScan = High(word);
    return Low(word);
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
    return ReadKey(0x10);
}

bool BiosKeyWaitingEnhanced() {
    return KeyWaiting(0x11);
}

// Programs run from the DOS build (INT 21h functions 4B00h and 4Dh), and
// the INT 21h vector as the runner sees it. The vector is the program's
// own until the trampoline that binds it to the real one exists: a child's
// calls then reach DOS directly, its output shown where DOS writes it.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

namespace {

DosVector vector21 = nullptr;

// DOS's own handler: the call made as the interrupt it is.
void CallDos(DosCall& call) {
    Registers r{call.AX, call.BX, call.CX, call.DX, 0, 0, false};
    if ((call.AX >> 8) == 0x09 || (call.AX >> 8) == 0x40)
        r.DX = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(call.Data));
    Int21(r);
    call.AX = r.AX;
    call.BX = r.BX;
    call.CX = r.CX;
    call.DX = r.DX;
    call.Carry = r.Carry;
}

// Where the stack is kept across the run of a child: DOS 2 gives back no
// register but CS and IP.
[[gnu::used]] uint16_t savedSs asm("kestral_saved_ss");
[[gnu::used]] uint16_t savedSp asm("kestral_saved_sp");

}  // namespace

DosVector DosGetIntVec21() {
    return vector21;
}
void DosSetIntVec21(DosVector vector) {
    vector21 = vector;
}

void DosChainCall(DosVector vector, DosCall& call) {
    if (vector)
        vector(call);
    else
        CallDos(call);
}

uint8_t DosExec(const uint8_t* path, uint8_t pathLength, const uint8_t* commandLine,
                uint8_t commandLength) {
    char name[80];
    uint8_t n = pathLength > 79 ? 79 : pathLength;
    for (uint8_t i = 0; i < n; ++i) name[i] = static_cast<char>(path[i]);
    name[n] = 0;
    // The command tail: its length, the text with a leading blank, CR.
    uint8_t tail[128];
    uint8_t t = commandLength > 125 ? 125 : commandLength;
    tail[0] = static_cast<uint8_t>(t + 1);
    tail[1] = ' ';
    for (uint8_t i = 0; i < t; ++i) tail[2 + i] = commandLine[i];
    tail[2 + t] = '\r';
    uint16_t segment = OwnSegment();
    uint16_t block[7] = {0,       static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)),
                         segment, 0x5C,
                         segment, 0x6C,
                         segment};
    uint16_t ax = 0x4B00;
    uint8_t carry = 0;
    asm volatile(
        "pushw %%bp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%ss, %%cs:kestral_saved_ss\n\t"
        "movw %%sp, %%cs:kestral_saved_sp\n\t"
        "int $0x21\n\t"
        "cli\n\t"
        "movw %%cs:kestral_saved_ss, %%ss\n\t"
        "movw %%cs:kestral_saved_sp, %%sp\n\t"
        "sti\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popw %%bp\n\t"
        "setc %1"
        : "+a"(ax), "=m"(carry)
        : "d"(name), "b"(block)
        : "cx", "si", "di", "memory", "cc");
    return carry ? static_cast<uint8_t>(ax) : 0;
}

uint16_t DosChildReturnWord() {
    Registers r{0x4D00, 0, 0, 0, 0, 0, false};
    Int21(r);
    return r.AX;
}

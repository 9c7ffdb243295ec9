// The end of the program in the DOS build: the exit-procedure chain, the
// normal end, the fatal-error stop, and the restart.
#include "platform/dos/bios.h"
#include "platform/platform.h"

namespace {

ExitProcedure exitProc = nullptr;

// Each procedure puts back the one registered before it, so the chain
// runs until nobody puts one back.
void RunExitProcedures() {
    while (exitProc) {
        ExitProcedure procedure = exitProc;
        exitProc = nullptr;
        procedure();
    }
}

[[noreturn]] void Terminate(uint8_t code) {
    Registers r{static_cast<uint16_t>(0x4C00 | code), 0, 0, 0, 0, 0, false};
    Int21(r);
    __builtin_unreachable();
}

void Write(const char* text, uint16_t length) {
    Registers r{0x4000, 1, length, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text)),
                0,      0, false};
    Int21(r);
}

void Hex4(uint16_t value, char* out) {
    const char digits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i) {
        out[i] = digits[value & 15];
        value = static_cast<uint16_t>(value >> 4);
    }
}

}  // namespace

ExitProcedure GetExitProc() {
    return exitProc;
}
void SetExitProc(ExitProcedure procedure) {
    exitProc = procedure;
}

void NoteRunEnd(const uint8_t*, uint8_t) {}

void DosHalt(uint8_t code) {
    RunExitProcedures();
    Terminate(code);
}

__attribute__((noinline)) void DosRunError(uint8_t code) {
    // The location is the caller's offset in the program's one segment.
    auto offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    uint16_t segment = 0;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    RunExitProcedures();
    char text[40] = "\r\nRuntime error ";
    uint16_t n = 16;
    char digits[3];
    int count = 0;
    uint8_t v = code;
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v = static_cast<uint8_t>(v / 10);
    } while (v);
    while (count) text[n++] = digits[--count];
    const char at[] = " at ";
    for (char c : at)
        if (c) text[n++] = c;
    Hex4(segment, text + n);
    n = static_cast<uint16_t>(n + 4);
    text[n++] = ':';
    Hex4(offset, text + n);
    n = static_cast<uint16_t>(n + 4);
    text[n++] = '.';
    Write(text, n);
    Terminate(code);
}

void RestartComputer() {
    // The processor's reset entry: the BIOS starts the machine again.
    asm volatile("ljmp $0xFFFF, $0x0000");
    __builtin_unreachable();
}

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

#ifdef KESTRAL_STACK_PROBE
// A test build notes how deep each stack was used: the start-up filled
// both with 5Ah, and the bytes still holding it from the bottom up were
// never reached. The figures go to C:\PROBE.TXT.
extern "C" const uint8_t __hook_stack_bottom[], __hook_stack_top[], __stack_bottom[], __stack_top[];

uint16_t Used(const uint8_t* bottom, const uint8_t* top) {
    const uint8_t* p = bottom;
    while (p < top && *p == 0x5A) ++p;
    return static_cast<uint16_t>(top - p);
}

char* Decimal(uint16_t value, char* out) {
    char digits[5];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

void WriteProbe() {
    char text[40] = "STACK ";
    char* p = Decimal(Used(__stack_bottom, __stack_top), text + 6);
    const char hook[] = "\r\nHOOK ";
    for (char c : hook)
        if (c) *p++ = c;
    p = Decimal(Used(__hook_stack_bottom, __hook_stack_top), p);
    *p++ = '\r';
    *p++ = '\n';
    static const char name[] = "C:\\PROBE.TXT";
    Registers create{0x3C00, 0, 0,    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)),
                     0,      0, false};
    Int21(create);
    if (create.Carry) return;
    Registers write{0x4000,
                    create.AX,
                    static_cast<uint16_t>(p - text),
                    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text)),
                    0,
                    0,
                    false};
    Int21(write);
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);
}
#endif

[[noreturn]] void Terminate(uint8_t code) {
#ifdef KESTRAL_STACK_PROBE
    WriteProbe();
#endif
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
    // A disk cache may still hold what was just written (CONFIG.SYS): DOS
    // writes its buffers out first (function 0Dh). Then the processor's
    // reset entry: the BIOS starts the machine again.
    Registers flush{0x0D00, 0, 0, 0, 0, 0, false};
    Int21(flush);
    asm volatile("ljmp $0xFFFF, $0x0000");
    __builtin_unreachable();
}

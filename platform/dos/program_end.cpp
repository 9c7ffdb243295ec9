// The end of the program in the DOS build: the exit-procedure chain, the
// normal end and the fatal-error stop.
#include "platform/dos/bios.h"
#include "platform/platform.h"
#include "platform/shared/exit_chain.h"
#include "platform/shared/run_error_text.h"

namespace {

ExitProcedure exitProc = nullptr;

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

}  // namespace

ExitProcedure GetExitProc() {
    return exitProc;
}
void SetExitProc(ExitProcedure procedure) {
    exitProc = procedure;
}

void DosHalt(uint8_t code) {
    RunExitChain(exitProc);
    Terminate(code);
}

__attribute__((noinline)) void DosRunError(uint8_t code) {
    // The location is the caller's offset in the program's one segment.
    auto offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    uint16_t segment = 0;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    RunExitChain(exitProc);
    // The report on a fresh line, in one write.
    char text[RunErrorTextCapacity];
    uint8_t n = FormatRunError(code, segment, offset, text);
    char line[2 + RunErrorTextCapacity] = {'\r', '\n'};
    for (uint8_t i = 0; i < n; ++i) line[2 + i] = text[i];
    Write(line, static_cast<uint16_t>(n + 2));
    Terminate(code);
}

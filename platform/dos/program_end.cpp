// The end of the program in the DOS build: the exit-procedure chain, the
// normal end and the fatal-error stop.
#include "platform/dos/bios.h"
#include "platform/platform.h"
#include "platform/shared/exit_chain.h"
#include "platform/shared/run_error_text.h"

// The cursor found at start-up put back (handlers.cpp, which the
// installer's start-up brings; a program without it has none to restore).
extern "C" [[gnu::weak]] void kestral_restore_cursor();

namespace {

ExitProcedure exitProc = nullptr;

#ifdef KESTRAL_STACK_PROBE
// A test build notes how deep each stack was used: the start-up filled
// both with 5Ah, and the bytes still holding it from the bottom up were
// never reached. The figures go to C:\PROBE.BIN.
extern "C" const uint8_t __hook_stack_bottom[], __hook_stack_top[], __stack_bottom[], __stack_top[];

uint16_t Used(const uint8_t* bottom, const uint8_t* top) {
    const uint8_t* p = bottom;
    while (p < top && *p == 0x5A) ++p;
    return static_cast<uint16_t>(top - p);
}

// Two little-endian words, the program's stack then the hook's, and the
// CR LF every written line ends with: the figures as the program holds
// them, no code spent on writing them out.
void WriteProbe() {
    static const uint8_t name[] = "C:\\PROBE.BIN";
    uint16_t used[2] = {Used(__stack_bottom, __stack_top),
                        Used(__hook_stack_bottom, __hook_stack_top)};
    uint8_t handle = 0;
    if (DosCreateText(name, sizeof name - 1, &handle) != 0) return;
    DosWriteLine(handle, reinterpret_cast<const uint8_t*>(used), sizeof used);
    DosCloseText(handle);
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

}  // namespace

ExitProcedure GetExitProc() {
    return exitProc;
}
void SetExitProc(ExitProcedure procedure) {
    exitProc = procedure;
}

void NoteRunEnd(const uint8_t*, uint8_t) {}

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
    // The installer's screens hide the cursor; this end skips the shutdown
    // that shows it again.
    if (kestral_restore_cursor) kestral_restore_cursor();
    Terminate(code);
}

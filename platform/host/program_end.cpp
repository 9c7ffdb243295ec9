// The end of the program on the virtual PC: the exit-procedure chain, the
// normal end and the fatal-error stop.
#include <string>

#include "platform/host/vpc/machine.h"
#include "platform/platform.h"
#include "platform/shared/run_error_text.h"

ExitProcedure GetExitProc() {
    return TheMachine().ExitProc;
}
void SetExitProc(ExitProcedure procedure) {
    TheMachine().ExitProc = procedure;
}

void NoteRunEnd(const uint8_t* reason, uint8_t length) {
    TheMachine().Log().Add("end " + std::string(reinterpret_cast<const char*>(reason), length));
}

void DosHalt(uint8_t code) {
    TheMachine().Halt(StopKind::Exit, code);
}

extern "C" const char __executable_start;

__attribute__((noinline)) void DosRunError(uint8_t code) {
    Machine& m = TheMachine();
    // The location is the caller's place in the program image, written as
    // segment and offset the way a DOS user would read it.
    auto offset = reinterpret_cast<uintptr_t>(__builtin_return_address(0)) -
                  reinterpret_cast<uintptr_t>(&__executable_start);
    char text[RunErrorTextCapacity];
    FormatRunError(code, static_cast<uint16_t>((offset >> 16) & 0xFFFF),
                   static_cast<uint16_t>(offset & 0xFFFF), text);
    // The exit procedures run first, as the stop's own order is; the report
    // follows on a fresh line.
    m.RunExitProcedures();
    m.WriteTeletype(13);
    m.WriteTeletype(10);
    for (const char* p = text; *p; ++p) m.WriteTeletype(static_cast<uint8_t>(*p));
    m.StopMessage = text;
    m.Log().Add(std::string("runerror ") + std::to_string(code));
    m.Halt(StopKind::RunError, code);
}

// Runs under DOS: Delay on a BIOS without the wait service (INT 15h
// function 86h answered with the carry set, as the PC/XT BIOS does) waits
// on the timer ticks at 0040:006C instead of returning at once.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/vectors.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"

extern "C" {
void no_wait15();
extern uint16_t no_wait15_prior[2];
extern uint16_t no_wait15_refused;
}

using namespace dos_check;

extern "C" int main() {
    GetVector(0x15, no_wait15_prior);
    SetVector(0x15, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&no_wait15)), CodeSegment());
    // 200 ms are 3.64 ticks: at least 4 tick changes.
    uint16_t start = FarPeekWord(0x40, 0x6C);
    Delay(200);
    auto ticks = static_cast<uint16_t>(FarPeekWord(0x40, 0x6C) - start);
    SetVector(0x15, no_wait15_prior[0], no_wait15_prior[1]);
    Check("the BIOS refused the wait", no_wait15_refused, 1);
    Check("at least 4 ticks passed", ticks >= 4, 1);
    return Done();
}

// The restart in the DOS build.
#include "platform/dos/bios.h"
#include "platform/platform.h"

void RestartComputer() {
    // A disk cache may still hold what was just written (CONFIG.SYS): DOS
    // writes its buffers out first (function 0Dh). Then the processor's
    // reset entry: the BIOS starts the machine again.
    Registers flush{0x0D00, 0, 0, 0, 0, 0, false};
    Int21(flush);
    asm volatile("ljmp $0xFFFF, $0x0000");
    __builtin_unreachable();
}

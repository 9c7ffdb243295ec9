// The restart in the DOS build.
#include "platform/platform.h"

void RestartComputer() {
    // The processor's reset entry: the BIOS starts the machine again.
    asm volatile("ljmp $0xFFFF, $0x0000");
    __builtin_unreachable();
}

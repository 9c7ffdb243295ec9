// Prints the BIOS tick count (18.2 a second, at 0040:006Ch) on the
// standard output, so that a batch file can time the program it runs
// between two of these by the emulated clock rather than the host's.
#include <cstdint>

#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"

extern "C" int main() {
    uint32_t ticks = FarPeekWord(0x40, 0x6C) | static_cast<uint32_t>(FarPeekWord(0x40, 0x6E)) << 16;
    char digits[12];
    char text[14];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + ticks % 10);
        ticks /= 10;
    } while (ticks);
    int n = 0;
    while (count) text[n++] = digits[--count];
    text[n++] = '\r';
    text[n++] = '\n';
    Registers say{0x4000,
                  1,
                  static_cast<uint16_t>(n),
                  static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text)),
                  0,
                  0,
                  false};
    Int21(say);
    return 0;
}

// A child for the runner's check under DOS that ends with the high half of
// every 32-bit register set, and FS and GS pointing elsewhere: what a
// program built for a 386 (a DOS extender's stub) may well leave behind.
// DOS hands none of it back, so its parent must keep its own.
#include <cstdint>

extern "C" int main() {
    asm volatile(
        "movw $0xB800, %%ax\n\t"
        "movw %%ax, %%fs\n\t"
        "movw $0xF000, %%ax\n\t"
        "movw %%ax, %%gs\n\t"
        "movl $0xDEAD0000, %%ebx\n\t"
        "movl $0xBEEF0000, %%ecx\n\t"
        "movl $0xCAFE0000, %%edx\n\t"
        "movl $0xFACE0000, %%esi\n\t"
        "movl $0xD00D0000, %%edi\n\t"
        "movl $0x51DE0000, %%ebp\n\t"
        "orl $0x7E570000, %%esp\n\t"
        "movl $0xA5A54C04, %%eax\n\t"
        "int $0x21"
        :
        :
        : "memory");
    __builtin_unreachable();
}

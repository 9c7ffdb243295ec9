/*
 * Defines the interrupt calls the DOS build uses, each loading six registers from the caller's
 * structure and storing them back with the resulting carry.
 */
#include "platform/dos/bios.h"

// One function per interrupt: the number is part of the instruction.
#define KESTRAL_INT(name, number)                                                              \
    void name(Registers& r) {                                                                  \
        uint8_t carry = 0;                                                                     \
        asm volatile("pushw %%bp\n\tint $" #number "\n\tpopw %%bp\n\tsetc %6"                  \
                     : "+a"(r.AX), "+b"(r.BX), "+c"(r.CX), "+d"(r.DX), "+S"(r.SI), "+D"(r.DI), \
                       "=m"(carry)                                                             \
                     :                                                                         \
                     : "memory", "cc");                                                        \
        r.Carry = carry != 0;                                                                  \
    }

// BP is saved because some BIOS services change it. POP leaves the flags alone, so SETC still sees
// the handler's carry, and by then the stack is level again for addressing the carry variable.
KESTRAL_INT(Int10, 0x10)
KESTRAL_INT(Int15, 0x15)
KESTRAL_INT(Int16, 0x16)
KESTRAL_INT(Int21, 0x21)
KESTRAL_INT(Int33, 0x33)

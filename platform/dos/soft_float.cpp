// The routines the compiler calls for each operation on a double when it
// builds for no coprocessor: a double passes as its 8 bytes on the stack
// and comes back in EDX:EAX, as a 64-bit integer does.
#include "platform/dos/soft_double.h"

using soft_double::Bits;

extern "C" {

Bits __adddf3(Bits a, Bits b) {
    return soft_double::Add(a, b);
}
Bits __subdf3(Bits a, Bits b) {
    return soft_double::Subtract(a, b);
}
Bits __muldf3(Bits a, Bits b) {
    return soft_double::Multiply(a, b);
}
Bits __divdf3(Bits a, Bits b) {
    return soft_double::Divide(a, b);
}
Bits __floatsidf(int32_t i) {
    return soft_double::FromInt32(i);
}
uint32_t __fixunsdfsi(Bits a) {
    return soft_double::ToUint32(a);
}

// Each comparison answers so that the compiler's test against 0 is false
// for a NaN.
int32_t __eqdf2(Bits a, Bits b) {
    return soft_double::Compare(a, b, 1);
}
int32_t __nedf2(Bits a, Bits b) {
    return soft_double::Compare(a, b, 1);
}
int32_t __ltdf2(Bits a, Bits b) {
    return soft_double::Compare(a, b, 1);
}
int32_t __ledf2(Bits a, Bits b) {
    return soft_double::Compare(a, b, 1);
}
int32_t __gtdf2(Bits a, Bits b) {
    return soft_double::Compare(a, b, -1);
}
int32_t __gedf2(Bits a, Bits b) {
    return soft_double::Compare(a, b, -1);
}
}

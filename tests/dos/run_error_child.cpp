// A child for the critical-error check: starts as the installer does
// (its handlers installed, the cursor it found noted), hides the cursor as
// the installer's screens do, and stops on a fatal error.
#include <cstdint>

#include "platform/platform.h"

extern "C" void kestral_install_handlers();

extern "C" int main() {
    kestral_install_handlers();
    BiosSetCursorType(BiosVideoPage(), 0x36, 0x07);
    DosRunError(204);
}

// Installs the INT 23h and INT 24h entries of handlers.S at start-up, and
// gives a child DOS's own INT 23h in place of the installer's: DOS copies
// the vectors into the child's PSP when it starts it, so a break ends the
// child as DOS ends a program, and the installer sees the child's
// termination type. The child keeps the installer's INT 24h: a critical
// error in a child (the command interpreter copying an archive from a
// diskette taken out) fails its request at once, as the installer's own
// do, and never puts the shell's Abort, Retry question on the screen of
// an installation nobody may be watching.
#include <cstdint>

#include "platform/dos/far_memory.h"
#include "platform/dos/vectors.h"
#include "platform/platform.h"

extern "C" {
void kestral_int23();
void kestral_int24();
}

namespace {

uint16_t dos23[2];
// The cursor's scan lines as the program found them.
uint16_t cursorShape = 0x0607;

uint16_t Offset(void (*entry)()) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));
}

void OwnVectors() {
    SetVector(0x23, Offset(&kestral_int23), CodeSegment());
    SetVector(0x24, Offset(&kestral_int24), CodeSegment());
}

}  // namespace

extern "C" void kestral_install_handlers() {
    uint8_t start = 0, end = 0, row = 0, column = 0;
    BiosReadCursor(BiosVideoPage(), &start, &end, &row, &column);
    cursorShape = static_cast<uint16_t>(start << 8 | end);
    GetVector(0x23, dos23);
    uint16_t version = DosVersion();
    uint8_t major = static_cast<uint8_t>(version);
    uint8_t minor = static_cast<uint8_t>(version >> 8);
    uint8_t failAllowed = major > 3 || (major == 3 && minor >= 10) ? 1 : 0;
    asm volatile("movb %0, %%cs:kestral_fail_allowed" : : "q"(failAllowed) : "memory");
    OwnVectors();
}

extern "C" void kestral_child_vectors(bool forChild) {
    if (!forChild) {
        OwnVectors();
        return;
    }
    SetVector(0x23, dos23[0], dos23[1]);
}

// The ends that bypass the installer's own shutdown (a break, the
// fatal-error stop) put back the cursor the user had at the prompt.
extern "C" void kestral_restore_cursor() {
    BiosSetCursorType(BiosVideoPage(), static_cast<uint8_t>(cursorShape >> 8),
                      static_cast<uint8_t>(cursorShape));
}

extern "C" [[noreturn]] void kestral_on_break() {
    kestral_restore_cursor();
    DosHalt(255);
}

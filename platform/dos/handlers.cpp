// Installs the INT 23h and INT 24h entries of handlers.S at start-up, and
// gives a child DOS's own in their place: DOS copies the vectors into the
// child's PSP when it starts it, so the child's breaks and critical errors
// are handled as DOS handles them, and the installer sees the child's
// termination type.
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
uint16_t dos24[2];

uint16_t Offset(void (*entry)()) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));
}

void OwnVectors() {
    SetVector(0x23, Offset(&kestral_int23), CodeSegment());
    SetVector(0x24, Offset(&kestral_int24), CodeSegment());
}

}  // namespace

extern "C" void kestral_install_handlers() {
    GetVector(0x23, dos23);
    GetVector(0x24, dos24);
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
    SetVector(0x24, dos24[0], dos24[1]);
}

extern "C" [[noreturn]] void kestral_on_break() {
    DosHalt(255);
}

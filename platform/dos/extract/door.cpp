// The extractor's services through INT 21h. Names go to DOS as they are:
// ASCIIZ in the program's one segment.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/extract_door.h"

namespace {

uint16_t Offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

uint8_t Call(Registers& r) {
    Int21(r);
    return r.Carry ? Low(r.AX) : 0;
}

}  // namespace

uint8_t ExtOpenArchive(uint16_t* handle) {
    // DOS 3 and later put the program's full name behind the environment's
    // strings: an empty string ends them, then a word (the count of strings
    // that follow, 1), then the name.
    const uint16_t env = EnvironmentSegment();
    uint16_t at = 0;
    while (FarPeek(env, at) != 0) at = PastString(env, at);
    at = static_cast<uint16_t>(at + 3);
    static char name[128];
    uint8_t n = 0;
    while (n < sizeof name - 1 && FarPeek(env, static_cast<uint16_t>(at + n)) != 0) {
        name[n] = static_cast<char>(FarPeek(env, static_cast<uint16_t>(at + n)));
        ++n;
    }
    name[n] = 0;
    Registers r{0x3D00, 0, 0, Offset(name), 0, 0, false};
    uint8_t error = Call(r);
    *handle = r.AX;
    return error;
}

uint8_t ExtRead(uint16_t handle, void* buffer, uint16_t length, uint16_t* got) {
    Registers r{0x3F00, handle, length, Offset(buffer), 0, 0, false};
    uint8_t error = Call(r);
    *got = error ? 0 : r.AX;
    return error;
}

uint8_t ExtSeek(uint16_t handle, uint32_t offset, uint32_t* position) {
    const bool toEnd = offset == 0xFFFFFFFF;
    if (toEnd) offset = 0;
    Registers r{static_cast<uint16_t>(toEnd ? 0x4202 : 0x4200),
                handle,
                static_cast<uint16_t>(offset >> 16),
                static_cast<uint16_t>(offset),
                0,
                0,
                false};
    uint8_t error = Call(r);
    *position = static_cast<uint32_t>(r.DX) << 16 | r.AX;
    return error;
}

uint8_t ExtCreate(const char* name, uint16_t* handle) {
    Registers r{0x3C00, 0, 0, Offset(name), 0, 0, false};
    uint8_t error = Call(r);
    // DOS refuses to create over a read-only file, and some versions over
    // a hidden or system one: those are cleared and the create tried again.
    uint8_t attributes = 0;
    if (error == 5 && ExtGetAttributes(name, &attributes) == 0 && (attributes & 0x07) &&
        ExtSetAttributes(name, 0) == 0) {
        r = Registers{0x3C00, 0, 0, Offset(name), 0, 0, false};
        error = Call(r);
    }
    *handle = r.AX;
    return error;
}

uint8_t ExtWrite(uint16_t handle, const void* bytes, uint16_t length, uint16_t* written) {
    // A full disk is no error to DOS: it writes what fits and says how much.
    Registers r{0x4000, handle, length, Offset(bytes), 0, 0, false};
    uint8_t error = Call(r);
    *written = error ? 0 : r.AX;
    return error;
}

uint8_t ExtSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    Registers r{0x5701, handle, time, date, 0, 0, false};
    return Call(r);
}

uint8_t ExtClose(uint16_t handle) {
    Registers r{0x3E00, handle, 0, 0, 0, 0, false};
    return Call(r);
}

void ExtDiscard(uint16_t handle, const char* name) {
    ExtClose(handle);
    ExtRemove(name);
}

uint8_t ExtOpenJoin(const char* name, uint16_t* handle) {
    Registers r{0x3D02, 0, 0, Offset(name), 0, 0, false};
    uint8_t error = Call(r);
    *handle = r.AX;
    return error;
}

uint8_t ExtRemove(const char* name) {
    Registers r{0x4100, 0, 0, Offset(name), 0, 0, false};
    return Call(r);
}

uint8_t ExtRename(const char* from, const char* to) {
    // DOS renames onto no file that is there: the old one goes first, its
    // read-only attribute cleared. ES is DS in the stub's one segment.
    uint8_t attributes = 0;
    if (ExtGetAttributes(to, &attributes) == 0) {
        if (attributes & 0x07) ExtSetAttributes(to, 0);
        ExtRemove(to);
    }
    Registers r{0x5600, 0, 0, Offset(from), 0, Offset(to), false};
    return Call(r);
}

uint8_t ExtMakeDir(const char* name) {
    Registers r{0x3900, 0, 0, Offset(name), 0, 0, false};
    return Call(r);
}

uint8_t ExtGetAttributes(const char* name, uint8_t* attributes) {
    Registers r{0x4300, 0, 0, Offset(name), 0, 0, false};
    uint8_t error = Call(r);
    *attributes = Low(r.CX);
    return error;
}

uint8_t ExtSetAttributes(const char* name, uint8_t attributes) {
    Registers r{0x4301, 0, attributes, Offset(name), 0, 0, false};
    return Call(r);
}

void ExtSay(const char* text, uint16_t length) {
    Registers r{0x4000, 1, length, Offset(text), 0, 0, false};
    Int21(r);
}

uint8_t ExtReadKey() {
    // Function 08h reads the standard input without echo, so a key typed
    // by the installer's hook, or a redirected file, answers.
    Registers r{0x0800, 0, 0, 0, 0, 0, false};
    Int21(r);
    return Low(r.AX);
}

// The key feeder: runs a program under DOS and types keys into it as a
// person would, each once the program has been waiting for a keystroke a
// while, and keeps the screen as it stood at each of those moments
// (SCREENn.BIN, the 4,000 bytes of the text page), and at the end.
//
//   KEYFEED program-name key-word...    (words in hex, AH scan code, AL char)
//
// The word FFFF is no key: in its place the feeder raises INT 23h, as DOS
// does when it meets a Ctrl-Break. At the end C:\RETURN.TXT holds the
// program's return word, the cursor's scan lines and the paragraphs of
// memory the feeder holds, in hex.
#include <cstdint>

#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/vectors.h"
#include "platform/platform.h"

extern "C" void kf_int16();
extern "C" uint16_t kf_old[2];

namespace {

uint16_t keys[32];
uint8_t keyCount = 0;
uint8_t nextKey = 0;
uint16_t empty = 0;
// Tests for a keystroke that found none, in a row, before the next key is
// typed: more than a wait loop takes in a moment, fewer than a prompt
// waits.
constexpr uint16_t kPatience = 40;

void Save(const char* name, const uint8_t* bytes, uint16_t count) {
    Registers create{0x3C00, 0, 0,    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)),
                     0,      0, false};
    Int21(create);
    if (create.Carry) return;
    Registers write{
        0x4000, create.AX, count, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes)),
        0,      0,         false};
    Int21(write);
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);
}

void PutHex(uint16_t value, uint8_t* out) {
    for (int i = 3; i >= 0; --i) {
        uint8_t d = static_cast<uint8_t>(value & 15);
        out[i] = static_cast<uint8_t>(d < 10 ? '0' + d : 'A' + d - 10);
        value = static_cast<uint16_t>(value >> 4);
    }
}

void SaveScreen(uint8_t n) {
    // On C:'s root, wherever the program has made its current directory.
    char name[] = "C:\\SCREEN0.BIN";
    name[9] = static_cast<char>('0' + n % 10);
    if (n >= 10) name[8] = static_cast<char>('A' + n / 10 - 1);
    static uint8_t page[4000];
    for (uint16_t i = 0; i < 4000; ++i) page[i] = FarPeek(0xB800, i);
    Registers create{0x3C00, 0, 0,    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)),
                     0,      0, false};
    Int21(create);
    if (create.Carry) return;
    Registers write{
        0x4000, create.AX, 4000, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(page)),
        0,      0,         false};
    Int21(write);
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);
}

uint16_t Hex(const uint8_t* p, uint8_t n) {
    uint16_t v = 0;
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        v = static_cast<uint16_t>(v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10));
    }
    return v;
}

}  // namespace

extern "C" void kf_on_empty() {
    if (++empty < kPatience || nextKey >= keyCount) return;
    empty = 0;
    SaveScreen(nextKey);
    uint16_t key = keys[nextKey++];
    if (key == 0xFFFF) {
        asm volatile("int $0x23" : : : "memory", "cc");
        return;
    }
    Registers type{0x0500, 0, key, 0, 0, 0, false};
    Int16(type);
}

extern "C" int main() {
    // The command tail at 80h of the PSP: the program, then the keys.
    uint8_t tail[128];
    for (uint16_t i = 0; i < 128; ++i)
        tail[i] = FarPeek(PspSegment(), static_cast<uint16_t>(0x80 + i));
    uint8_t length = tail[0] > 126 ? 126 : tail[0];
    const uint8_t* p = tail + 1;
    const uint8_t* end = p + length;
    while (p < end && *p == ' ') ++p;
    uint8_t program[64];
    uint8_t n = 0;
    while (p < end && *p != ' ' && n < 63) program[n++] = *p++;
    while (p < end && keyCount < 32) {
        while (p < end && *p == ' ') ++p;
        if (end - p >= 4) keys[keyCount++] = Hex(p, 4);
        p += 4;
    }
    GetVector(0x16, kf_old);
    SetVector(0x16, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kf_int16)), CodeSegment());
    uint8_t rc = DosExec(program, n, nullptr, 0);
    SetVector(0x16, kf_old[0], kf_old[1]);
    SaveScreen(nextKey);
    uint16_t word = DosChildReturnWord();
    Registers cursor{0x0300, 0, 0, 0, 0, 0, false};
    Int10(cursor);
    // And the paragraphs the feeder itself holds (its block, its copy of
    // the environment, their two control blocks), which a PC without it
    // would have free for the program and its children.
    uint16_t own = FarPeekWord(static_cast<uint16_t>(PspSegment() - 1), 3);
    uint16_t env = FarPeekWord(static_cast<uint16_t>(EnvironmentSegment() - 1), 3);
    uint8_t line[16] = {0, 0, 0, 0, ' ', 0, 0, 0, 0, ' ', 0, 0, 0, 0, '\r', '\n'};
    PutHex(word, line);
    PutHex(cursor.CX, line + 5);
    PutHex(static_cast<uint16_t>(own + env + 2), line + 10);
    Save("C:\\RETURN.TXT", line, sizeof line);
    return rc ? 200 + rc : static_cast<uint8_t>(word);
}

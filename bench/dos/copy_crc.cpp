// What a stored file's extraction cannot beat on DOS: IN.BIN copied to
// OUT.BIN in 32 KiB reads and writes, each piece run through a CRC-32 of a
// 256-entry table, a byte at a time. The CRC goes to the standard output.
#include <cstdint>

#include "platform/dos/bios.h"

namespace {

uint16_t Offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

uint32_t table[256];
uint8_t buffer[32768];

}  // namespace

extern "C" int main() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (c & 1 ? 0xEDB88320u : 0);
        table[i] = c;
    }
    Registers open{0x3D00, 0, 0, Offset("IN.BIN"), 0, 0, false};
    Int21(open);
    if (open.Carry) return 1;
    Registers create{0x3C00, 0, 0, Offset("OUT.BIN"), 0, 0, false};
    Int21(create);
    if (create.Carry) return 1;
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        Registers read{0x3F00, open.AX, sizeof buffer, Offset(buffer), 0, 0, false};
        Int21(read);
        if (read.Carry || read.AX == 0) break;
        for (uint16_t i = 0; i < read.AX; ++i) crc = (crc >> 8) ^ table[(crc ^ buffer[i]) & 0xFF];
        Registers write{0x4000, create.AX, read.AX, Offset(buffer), 0, 0, false};
        Int21(write);
    }
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);
    crc = ~crc;
    char text[10];
    for (int i = 0; i < 8; ++i) text[i] = "0123456789ABCDEF"[(crc >> (28 - 4 * i)) & 15];
    text[8] = '\r';
    text[9] = '\n';
    Registers say{0x4000, 1, 10, Offset(text), 0, 0, false};
    Int21(say);
    return 0;
}

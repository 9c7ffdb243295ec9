// A distribution archive for the DOS build's whole installation in DOSBox:
// it "unpacks" one file into the current directory and says so through
// function 40h, as a self-extracting archive writes its progress. It
// notes in C:\CHILDMEM.TXT how much conventional memory it was given: a
// .COM program gets the largest free block.
#include <cstdint>

#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"

namespace {

uint16_t Offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

extern "C" int main() {
    static const char line[] = "Unpacking the archive\r\n";
    Registers say{0x4000, 1, sizeof line - 1, Offset(line), 0, 0, false};
    Int21(say);
    Registers create{0x3C00, 0, 0, Offset("UNPACKED.TXT"), 0, 0, false};
    Int21(create);
    Registers write{0x4000, create.AX, 5, Offset("hello"), 0, 0, false};
    Int21(write);
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);

    // Its start-up gave back all but 64 KB, which joined the free memory
    // behind it: its own block and the largest free one (INT 21h function
    // 48h for FFFFh paragraphs fails and tells) make what it was given.
    Registers largest{0x4800, 0xFFFF, 0, 0, 0, 0, false};
    Int21(largest);
    uint32_t paragraphs = FarPeekWord(static_cast<uint16_t>(PspSegment() - 1), 3);
    uint32_t bytes = (paragraphs + largest.BX) * 16u;
    char text[12];
    int n = 0;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + bytes % 10);
        bytes /= 10;
    } while (bytes);
    while (count) text[n++] = digits[--count];
    text[n++] = '\r';
    text[n++] = '\n';
    Registers note{0x3C00, 0, 0, Offset("C:\\CHILDMEM.TXT"), 0, 0, false};
    Int21(note);
    Registers put{0x4000, note.AX, static_cast<uint16_t>(n), Offset(text), 0, 0, false};
    Int21(put);
    Registers done{0x3E00, note.AX, 0, 0, 0, 0, false};
    Int21(done);
    return 0;
}

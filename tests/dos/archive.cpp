// A distribution archive for the DOS build's whole installation in DOSBox:
// it "unpacks" one file into the current directory and says so through
// function 40h, as a self-extracting archive writes its progress.
#include <cstdint>

#include "platform/dos/bios.h"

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
    return 0;
}

// A child program for the runner's check under DOS: progress lines through
// function 40h, a text through 09h, a single-key read through 08h whose
// answer it keeps in KEY.TXT, and the exit code 3.
#include <cstdint>

#include "platform/dos/bios.h"

namespace {

uint16_t Offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

void Out(const char* text, uint16_t length) {
    Registers r{0x4000, 1, length, Offset(text), 0, 0, false};
    Int21(r);
}

}  // namespace

extern "C" int main() {
    Out("Unpacking part 1\r\n", 18);
    Out("Unpacking part 2\r\n", 18);
    Registers key{0x0800, 0, 0, 0, 0, 0, false};
    Int21(key);
    char answer = static_cast<char>(key.AX & 0xFF);
    Registers create{0x3C00, 0, 0, Offset("KEY.TXT"), 0, 0, false};
    Int21(create);
    Registers write{0x4000, create.AX, 1, Offset(&answer), 0, 0, false};
    Int21(write);
    Registers close{0x3E00, create.AX, 0, 0, 0, 0, false};
    Int21(close);
    Registers text{0x0900, 0, 0, Offset("Nearly done$"), 0, 0, false};
    Int21(text);
    return 3;
}

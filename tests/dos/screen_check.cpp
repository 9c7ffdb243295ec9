// Runs under DOS: the screen primitives on the PC's own video BIOS, read
// back from the text page at B800:0000.
#include "console/screen.h"
#include "console/window.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

void Write(const char* text, unsigned short length) {
    unsigned short written = 0;
    asm volatile("int $0x21"
                 : "=a"(written)
                 : "a"(static_cast<unsigned short>(0x4000)), "b"(static_cast<unsigned short>(1)),
                   "c"(length), "d"(text)
                 : "memory", "cc");
}

// Character in the low byte, attribute in the high byte.
uint16_t Cell(int column, int row) {
    uint16_t offset = static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2);
    uint16_t value = 0;
    asm volatile(
        "pushw %%es\n\t"
        "mov $0xB800, %%ax\n\t"
        "mov %%ax, %%es\n\t"
        "mov %%es:(%%bx), %%ax\n\t"
        "popw %%es"
        : "=&a"(value)
        : "b"(offset)
        : "memory");
    return value;
}

int failures = 0;

void Check(const char* name, uint16_t got, uint16_t want) {
    bool same = got == want;
    if (!same) ++failures;
    Text255 line = MakeText(Lit(same ? "PASS " : "FAIL "));
    line += Lit(name);
    line += Lit(": ");
    line += LongToText(got, 1);
    line += Lit("\r\n");
    Write(reinterpret_cast<const char*>(line.Chars), line.Length());
}

}  // namespace

extern "C" int main() {
    ClearScreen(0x1F);
    Check("cleared", Cell(80, 25), 0x1F20);
    DrawBox(0x70, 10, 5, 20, 3, true, true);
    Check("top-left corner", Cell(10, 5), 0x70DA);
    Check("top line", Cell(11, 5), 0x70C4);
    Check("top-right corner", Cell(29, 5), 0x70BF);
    Check("side", Cell(10, 6), 0x70B3);
    Check("inside", Cell(15, 6), 0x7020);
    Check("no shadow beside the top", Cell(30, 5), 0x1F20);
    Check("shadow beside", Cell(30, 6), 0x0820);
    Check("shadow below", Cell(11, 8), 0x0120);
    Check("shadow corner", Cell(30, 8), 0x0120);
    Check("no shadow below the first column", Cell(10, 8), 0x1F20);
    WriteAt(Lit("abc"), 0x4E, 40, 12);
    Check("text", Cell(41, 12), 0x4E62);
    Check("cursor back on the first character", static_cast<uint16_t>(WhereX() * 100 + WhereY()),
          4012);
    ShowMessage(Lit("  words  "), 0x4F);
    Check("message centred", Cell(2 + 36, 25), 0x4F77);
    Check("message line ends at 79", Cell(79, 25), 0x4F20);
    Check("column 80 untouched", Cell(80, 25), 0x1F20);
    ClearBox(0x1F, 10, 5, 20, 3);
    Check("box cleared", Cell(30, 8), 0x1F20);
    ClearScreen(0x07);
    Write("DONE\r\n", 6);
    return failures;
}

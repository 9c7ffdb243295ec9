// Runs under DOS: the screen primitives on the PC's own video BIOS, read
// back from the text page at B800:0000.
#include "console/screen.h"
#include "console/window.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "text/text.h"

namespace {

// Character in the low byte, attribute in the high byte.
uint16_t Cell(int column, int row) {
    return FarPeekWord(0xB800, static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2));
}

}  // namespace

using namespace dos_check;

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
    return Done();
}

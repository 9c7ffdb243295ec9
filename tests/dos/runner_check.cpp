// Runs under DOS: a child run with the hook on the real INT 21h vector,
// through the entry in hook21.S.
// Its output lands on row 12 from column 2, its single-key read gets "Y",
// and its exit code comes back. A child that ends with every 32-bit
// register's high half set, and FS and GS changed, leaves the installer
// going on as before.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"
#include "runner/runner.h"
#include "tests/dos/check_report.h"
#include "text/text.h"

namespace {

Text255 Row(int row, int from, int to) {
    Text255 t;
    t.Clear();
    for (int c = from; c <= to; ++c)
        t += FarPeek(0xB800, static_cast<uint16_t>(((row - 1) * 80 + (c - 1)) * 2));
    return t;
}

Text255 KeyFile() {
    Text255 t;
    t.Clear();
    Registers open{0x3D00, 0, 0,    static_cast<uint16_t>(reinterpret_cast<uintptr_t>("KEY.TXT")),
                   0,      0, false};
    Int21(open);
    if (open.Carry) return t;
    uint8_t c = 0;
    Registers read{0x3F00, open.AX, 1,    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&c)),
                   0,      0,       false};
    Int21(read);
    if (!read.Carry && read.AX == 1) t += c;
    Registers close{0x3E00, open.AX, 0, 0, 0, 0, false};
    Int21(close);
    return t;
}

uint32_t SegmentPair() {
    uint16_t fs = 0, gs = 0;
    asm volatile("movw %%fs, %0\n\tmovw %%gs, %1" : "=r"(fs), "=r"(gs));
    return static_cast<uint32_t>(fs) << 16 | gs;
}

// Values live across the run, in whatever registers the compiler keeps
// them: each must come back whole.
[[gnu::noinline]] int32_t KeptAcross(volatile int32_t* seed) {
    int32_t a = *seed, b = a * 3, c = a ^ 0x5A5A0000, d = a + 0x10000;
    int16_t result = RunProgram(2, 12, Lit("REGS.COM"));
    dos_check::Check("the registers child's return word", result, 4);
    return (a ^ 0x12345678) + (b ^ 0x0F0F0000) + (c - 0x01010000) + (d ^ 0x7FFF0000);
}

}  // namespace

using namespace dos_check;

extern "C" int main() {
    RunnerInit();
    ClrScr();
    SetTextAttr(0x1F);
    int16_t result = RunProgram(2, 12, Lit("CHILD.COM"));
    Check("return word", result, 3);
    Check("the key read got", KeyFile(), Lit("Y"));
    // Each line ended in CR LF, so the text that came last starts the row
    // afresh: the progress lines stood there one over the other before it.
    Check("row 12", Row(12, 1, 20), Lit(" Nearly done        "));
    Check("vector back", DosGetIntVec21() == PriorVector, 1);
    volatile int32_t seed = 0x00C0FFEE;
    uint32_t segments = SegmentPair();
    int32_t want = (seed ^ 0x12345678) + ((seed * 3) ^ 0x0F0F0000) +
                   ((seed ^ 0x5A5A0000) - 0x01010000) + ((seed + 0x10000) ^ 0x7FFF0000);
    Check("values kept across the registers child", KeptAcross(&seed) == want, 1);
    Check("FS and GS kept", SegmentPair() == segments, 1);
    Check("a missing program", RunProgram(2, 12, Lit("NOSUCH.COM")), 2);
    RunnerExit();
    return Done();
}

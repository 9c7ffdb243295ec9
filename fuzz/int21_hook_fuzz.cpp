// The runner's view of a child's INT 21h calls: any sequence of calls, as
// the hook gets them while a child runs. Properties: a call the hook does
// not handle reaches the prior handler untouched; only an unechoed
// single-key read (08h) is answered, with Y; the child's output stays on
// the output line's row as long as it fits the line and holds no control
// character that moves the cursor (the hook writes longer output whole, as
// DOS would, so it may run on below).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "runner/runner.h"

namespace {

constexpr uint8_t kMark = 0xB0;
constexpr int16_t kRow = 12;

struct Passed {
    uint16_t AX, BX, CX, DX;
};
std::vector<Passed> passedOn;

void Prior(DosCall& call) {
    passedOn.push_back({call.AX, call.BX, call.CX, call.DX});
    // What DOS would give back for a read: never the hook's answer.
    call.AX = static_cast<uint16_t>((call.AX & 0xFF00) | 'n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzPc pc;
    for (auto& line : pc.machine.Screen.Cells)
        for (auto& cell : line) cell = ScreenCell{kMark, 0x07};
    passedOn.clear();
    RunnerInit();
    PriorVector = Prior;
    AnswerChar = 'Y';
    int16_t start = static_cast<int16_t>(1 + data[0] % 60);
    OutputLine = ChildOutputLine{start, kRow, 0};
    InstallDosHook();
    ++data;
    --size;

    static const uint8_t functions[] = {0x01, 0x02, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                        0x0B, 0x0C, 0x3F, 0x40, 0x40, 0x4C, 0x44};
    bool contained = true;
    std::vector<uint8_t> text;
    while (size >= 3) {
        uint8_t function = functions[data[0] % sizeof functions];
        uint16_t bx = data[0] & 0x80 ? 2 : 1;
        uint16_t value = data[1];
        size_t n = data[2] % 90;
        data += 3;
        size -= 3;
        if (n > size) n = size;
        text.assign(data, data + n);
        data += n;
        size -= n;
        if (function == 0x09) text.push_back('$');
        if (function == 0x40) value = static_cast<uint16_t>(n);

        // Whether the call can leave the row: a write longer than the line
        // or one with a control character.
        size_t shown = function == 0x40 ? n : 0;
        if (function == 0x09)
            while (text[shown] != '$') ++shown;
        bool handledOutput = function == 0x02 || function == 0x09 || (function == 0x40 && bx == 1);
        if (function == 0x09 || (function == 0x40 && bx == 1)) {
            for (size_t i = 0; i < shown; ++i)
                if (text[i] < 0x20) contained = false;
            // 09h places the cursor on the line; 40h follows on from it.
            int32_t column = start + OutputLine.Offset;
            if (function == 0x40 && OutputLine.Offset != 0) {
                if (pc.machine.Screen.CursorRow != kRow - 1) contained = false;
                column = pc.machine.Screen.CursorColumn + 1;
            }
            if (column + static_cast<int32_t>(shown) > 81) contained = false;
        }
        DosCall call{
            static_cast<uint16_t>(function << 8 | 0x33), bx, value, value, text.data(), true};
        size_t before = passedOn.size();
        FUZZ_CHECK(DosGetIntVec21() == &DosCallHook, "the hook is not on the vector");
        DosCallHook(call);
        bool handled = handledOutput || function == 0x08;
        if (handled) {
            FUZZ_CHECK(passedOn.size() == before, "function %02Xh went on as well", function);
            FUZZ_CHECK(!call.Carry);
        } else {
            FUZZ_CHECK(passedOn.size() == before + 1, "function %02Xh was not passed on", function);
            const Passed& p = passedOn.back();
            FUZZ_CHECK(
                p.AX == (function << 8 | 0x33) && p.BX == bx && p.CX == value && p.DX == value,
                "function %02Xh reached DOS changed", function);
        }
        if (function == 0x08)
            FUZZ_CHECK(call.AX == 'Y', "the single-key read got %04Xh", call.AX);
        else
            FUZZ_CHECK((call.AX & 0xFF) != 'Y', "function %02Xh was answered Y", function);
        if (!contained) continue;
        for (int r = 0; r < 25; ++r) {
            if (r == kRow - 1) continue;
            for (int c = 0; c < 80; ++c)
                FUZZ_CHECK(pc.machine.Screen.Cells[r][c].Char == kMark,
                           "function %02Xh wrote row %d column %d", function, r + 1, c + 1);
        }
    }
    RunnerExit();
    return 0;
}

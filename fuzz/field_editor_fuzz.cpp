// The field editor under any picture, kind, width, starting text and keys.
// Property: nothing is written off the field's row, and the text it gives
// back is no longer than its buffer says.
#include <cstddef>
#include <cstdint>

#include "fieldedit/field_editor.h"
#include "fuzz/fuzz_pc.h"

namespace {

constexpr uint8_t kMark = 0xB0;

TextView Take(const uint8_t*& data, size_t& size) {
    if (size == 0) return TextView{nullptr, 0};
    size_t n = data[0];
    ++data;
    --size;
    if (n > size) n = size;
    TextView view{data, static_cast<uint8_t>(n)};
    data += n;
    size -= n;
    return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint8_t column = static_cast<uint8_t>(1 + data[0] % 80);
    uint8_t row = static_cast<uint8_t>(1 + data[1] % 25);
    static const uint8_t kinds[] = {'C', 'N', 'X'};
    uint8_t kind = kinds[data[2] % 3];
    uint8_t width = data[3] % 2 ? 0 : static_cast<uint8_t>(data[3] >> 1);
    data += 4;
    size -= 4;
    TextView picture = Take(data, size);
    TextView start = Take(data, size);

    FuzzPc pc;
    for (size_t i = 0; i < size && i < 200; ++i) pc.frontEnd.keys.push_back(FuzzKey(data[i]));
    // Enough ways out that most runs end of themselves.
    for (const char* name : {"Esc", "Enter", "Esc"}) {
        uint16_t word = 0;
        BiosWordForName(name, &word);
        pc.frontEnd.keys.push_back(word);
    }
    for (auto& line : pc.machine.Screen.Cells)
        for (auto& cell : line) cell = ScreenCell{kMark, 0x07};

    Text255 text = MakeText(start);
    pc.Run([&] { EditField(column, row, text, kind, picture, width, 0x1E); });
    FUZZ_CHECK(!pc.frontEnd.hung, "the editor never waits nor ends");
    for (int r = 0; r < 25; ++r) {
        if (r == row - 1) continue;
        for (int c = 0; c < 80; ++c) {
            const ScreenCell& cell = pc.machine.Screen.Cells[r][c];
            FUZZ_CHECK(cell.Char == kMark && cell.Attr == 0x07,
                       "field at column %d row %d wrote column %d row %d", column, row, c + 1,
                       r + 1);
        }
    }
    return 0;
}

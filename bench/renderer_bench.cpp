// What drawing the virtual PC's screen in a terminal costs: bytes written per
// render (the "bytes" counter; over a slow link this is what the user waits
// for) and the time per render.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/host/frontend/terminal/renderer.h"

namespace {

constexpr int kRows = ScreenImage::Rows;
constexpr int kColumns = ScreenImage::Columns;

// An installer's screen: a blue desktop with a title bar, a grey dialog in a
// double frame, a status line.
ScreenImage InstallerScreen() {
    ScreenImage image;
    const char* text = "Setup copies the program files to your hard disk. ";
    int n = 0;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            ScreenCell& cell = image.Cells[r][c];
            cell = {static_cast<uint8_t>(text[n++ % 50]), 0x1F};
            if (r == 0 || r == kRows - 1) cell.Attr = 0x70;
            if (r >= 6 && r <= 16 && c >= 15 && c <= 64) {
                bool top = r == 6, bottom = r == 16, left = c == 15, right = c == 64;
                cell.Attr = 0x70;
                if ((top || bottom) && (left || right))
                    cell.Char = top ? (left ? 0xC9 : 0xBB) : (left ? 0xC8 : 0xBC);
                else if (top || bottom)
                    cell.Char = 0xCD;
                else if (left || right)
                    cell.Char = 0xBA;
            }
        }
    }
    image.CursorRow = 12;
    image.CursorColumn = 30;
    return image;
}

// The same screen with every cell's character and attribute changed.
ScreenImage EveryCellChanged(const ScreenImage& image) {
    ScreenImage other = image;
    for (auto& row : other.Cells) {
        for (auto& cell : row) {
            cell.Char = static_cast<uint8_t>(cell.Char == 'x' ? 'y' : 'x');
            cell.Attr = static_cast<uint8_t>(cell.Attr ^ 0x44);
        }
    }
    return other;
}

void Report(benchmark::State& state, size_t bytes) {
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// Renders the two images in turn, each a change from the other.
void Alternate(benchmark::State& state, const ScreenImage& first, const ScreenImage& second) {
    const ScreenImage* images[2] = {&first, &second};
    ScreenRenderer renderer;
    std::string out;
    renderer.Render(second, &out);
    size_t bytes = 0;
    int next = 0;
    for (auto _ : state) {
        out.clear();
        renderer.Render(*images[next], &out);
        bytes += out.size();
        next ^= 1;
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, bytes);
}

void FullScreenChange(benchmark::State& state) {
    Alternate(state, InstallerScreen(), EveryCellChanged(InstallerScreen()));
}
BENCHMARK(FullScreenChange);

// A character typed into a field: one cell, and the cursor one further.
void OneCellChange(benchmark::State& state) {
    ScreenImage typed = InstallerScreen();
    typed.Cells[12][30] = {'k', 0x70};
    typed.CursorColumn = 31;
    Alternate(state, InstallerScreen(), typed);
}
BENCHMARK(OneCellChange);

// A cell far from the cursor, in another colour: a clock or a progress
// figure.
void OneCellChangeElsewhere(benchmark::State& state) {
    ScreenImage changed = InstallerScreen();
    changed.Cells[3][70] = {0xDB, 0xCE};
    Alternate(state, InstallerScreen(), changed);
}
BENCHMARK(OneCellChangeElsewhere);

// After the terminal was disturbed: everything again, from an unknown pen
// and cursor.
void FullRedraw(benchmark::State& state) {
    ScreenImage image = InstallerScreen();
    ScreenRenderer renderer;
    std::string out;
    size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        renderer.Invalidate();
        renderer.Render(image, &out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, bytes);
}
BENCHMARK(FullRedraw);

// What polling costs when the program changed nothing.
void Unchanged(benchmark::State& state) {
    ScreenImage image = InstallerScreen();
    ScreenRenderer renderer;
    std::string out;
    renderer.Render(image, &out);
    size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        renderer.Render(image, &out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, bytes);
}
BENCHMARK(Unchanged);

}  // namespace

BENCHMARK_MAIN();

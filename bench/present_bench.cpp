// Cost of presenting the grid on a terminal: time and bytes for a full
// frame, a pull-down-sized change and a one-cell change.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "platform/tty/tty_output.h"

namespace {

// What xterm-256color's entry offers.
TtyCaps benchCaps() {
    // The capabilities are set by hand, so the byte counts don't depend on the terminal the
    // benchmark runs in.
    TtyCaps caps;
    caps.colours = 256;
    caps.utf8 = true;
    caps.cursorShapes = true;
    caps.backColourErase = caps.repeat = caps.eraseChars = caps.eraseLine = true;
    caps.columnAddress = caps.rowAddress = true;
    return caps;
}

// A main-screen-like grid: title bar, shaded background, a boxed area.
void mainScreen(uint8_t* cells) {
    for (int i = 0; i < 2000; ++i) {
        int row = i / 80;
        // Each cell is two bytes, character then attribute; 2000 cells make 80 columns by 25 rows.
        cells[i * 2] = row == 0 ? ' ' : 0xB0;
        cells[i * 2 + 1] = row == 0 ? 0x2F : 0x03;
    }
    for (int row = 5; row < 15; ++row)
        for (int col = 10; col < 70; ++col) {
            int i = row * 80 + col;
            // Neighbours differ (row 5 starts P, Q, R), so the box has no runs of one character,
            // unlike the shade around it.
            cells[i * 2] = static_cast<uint8_t>('A' + (row + col) % 26);
            cells[i * 2 + 1] = 0x1F;
        }
}

// A pull-down: a framed box of 20 columns by 10 rows under the menu bar.
void pullDown(uint8_t* cells, bool open) {
    for (int row = 1; row < 11; ++row)
        for (int col = 4; col < 24; ++col) {
            int i = row * 80 + col;
            bool edge = row == 1 || row == 10 || col == 4 || col == 23;
            // Both states differ in all 200 cells of the rectangle, so every round has the same
            // number of changed cells.
            cells[i * 2] = open ? (edge ? 0xCD : 'x') : 0xB0;
            cells[i * 2 + 1] = open ? 0x1F : 0x03;
        }
}

void BM_FullFrame(benchmark::State& state) {
    TtyRenderer r;
    ttyRendererInit(r, benchCaps(), 80, 25);
    static uint8_t cells[4000];
    // The array is static and keeps what an earlier call left in it, so it is filled again before
    // measuring.
    mainScreen(cells);
    size_t bytes = 0;
    for (auto _ : state) {
        // Without this, later rounds would present an unchanged grid instead of a full frame.
        ttyRendererInvalidate(r);
        bytes = ttyRenderFrame(r, cells, 1, 1, 0x2020).size();
        benchmark::DoNotOptimize(r.buffer.get());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullFrame);

void BM_PullDownChange(benchmark::State& state) {
    TtyRenderer r;
    ttyRendererInit(r, benchCaps(), 80, 25);
    static uint8_t cells[4000];
    mainScreen(cells);
    // The first frame is drawn outside the timed loop, leaving only the changes to measure.
    ttyRenderFrame(r, cells, 1, 1, 0x2020);
    bool open = false;
    size_t bytes = 0;
    for (auto _ : state) {
        open = !open;
        pullDown(cells, open);
        bytes = ttyRenderFrame(r, cells, 1, 1, 0x2020).size();
        benchmark::DoNotOptimize(r.buffer.get());
    }
    // This is the last round's size, not a sum: an opening after an odd number of rounds, a
    // closing after an even one.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PullDownChange);

void BM_OneCellChange(benchmark::State& state) {
    TtyRenderer r;
    ttyRendererInit(r, benchCaps(), 80, 25);
    static uint8_t cells[4000];
    mainScreen(cells);
    ttyRenderFrame(r, cells, 1, 1, 0x2020);
    int n = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // The letter moves on each round, z wrapping to a, so the cell always changes.
        cells[(12 * 80 + 40) * 2] = static_cast<uint8_t>('a' + (n++ % 26));
        // The cursor sits on the changed cell: column 40 and row 12 counted from 0 are passed as
        // 41 and 13.
        bytes = ttyRenderFrame(r, cells, 41, 13, 0x0607).size();
        benchmark::DoNotOptimize(r.buffer.get());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OneCellChange);

} // namespace

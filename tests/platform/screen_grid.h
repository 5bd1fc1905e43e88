// A grid of cells for the renderer's tests, drawn on as a program would:
// filled areas, text, boxes of single or double lines. Cells off the grid
// are dropped.
#pragma once

#include <cstdint>

struct Grid {
    uint8_t cells[4000];
    explicit Grid(uint8_t ch = ' ', uint8_t attr = 0x07) { fill(1, 1, 80, 25, ch, attr); }
    void put(int col, int row, uint8_t ch, uint8_t attr) {
        if (col < 1 || col > 80 || row < 1 || row > 25) return;
        cells[((row - 1) * 80 + col - 1) * 2] = ch;
        cells[((row - 1) * 80 + col - 1) * 2 + 1] = attr;
    }
    void fill(int left, int top, int right, int bottom, uint8_t ch, uint8_t attr) {
        for (int row = top; row <= bottom; ++row)
            for (int col = left; col <= right; ++col)
                put(col, row, ch, attr);
    }
    void text(int col, int row, const char* s, uint8_t attr) {
        for (; *s; ++s)
            put(col++, row, static_cast<uint8_t>(*s), attr);
    }
    // A frame of double (0xC9...) or single (0xDA...) lines, blank inside.
    void box(int left, int top, int right, int bottom, bool dbl, uint8_t attr) {
        fill(left, top, right, bottom, ' ', attr);
        uint8_t h = dbl ? 0xCD : 0xC4, v = dbl ? 0xBA : 0xB3;
        fill(left, top, right, top, h, attr);
        fill(left, bottom, right, bottom, h, attr);
        fill(left, top, left, bottom, v, attr);
        fill(right, top, right, bottom, v, attr);
        put(left, top, dbl ? 0xC9 : 0xDA, attr);
        put(right, top, dbl ? 0xBB : 0xBF, attr);
        put(left, bottom, dbl ? 0xC8 : 0xC0, attr);
        put(right, bottom, dbl ? 0xBC : 0xD9, attr);
    }
};

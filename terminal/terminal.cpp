// The grid, the write position, the style stack and the cursor shape words.
#include "terminal/terminal.h"

#include <cstdio>
#include <cstring>

const Palette monochromePalette = {0x07, 0x07, 0x70, 0x07, 0x70, 0x70, 0x70, 0x70};
const Palette colourPalette = {0x07, 0x3F, 0x2F, 0x07, 0x1F, 0x4F, 0x5F, 0x5F};

uint8_t screenCells[screenCellCount * 2];
int16_t cursorCol = 1;
int16_t cursorRow = 1;
int16_t visibleCursorCol = 1;
int16_t visibleCursorRow = 1;
uint16_t currentAttr = 7;
Palette palette = {0x07, 0x07, 0x70, 0x07, 0x70, 0x70, 0x70, 0x70};
uint16_t savedCursorShape = 0x0607;
uint16_t cursorShape = 0x0607;
bool monochromeAdapter = false;
uint16_t styleStack[styleStackDepth];
int styleDepth = 0;

namespace {

const TerminalDevice* device = nullptr;

// Byte offset of a cell, as the linear grid gives it: a column past 80
// lands on the next row.
int cellOffset(int col, int row) {
    return (row - 1) * 160 + (col - 1) * 2;
}

void storeCell(int offset, uint8_t ch, uint8_t attr) {
    if (offset < 0 || offset >= screenCellCount * 2) return; // outside the 2000 cells: dropped
    screenCells[offset] = ch;
    screenCells[offset + 1] = attr;
}

int clampTo(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void fillRect(int left, int top, int right, int bottom, uint8_t ch, uint8_t attr) {
    left = clampTo(left, 1, screenCols);
    right = clampTo(right, 1, screenCols);
    top = clampTo(top, 1, screenRows);
    bottom = clampTo(bottom, 1, screenRows);
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            storeCell(cellOffset(col, row), ch, attr);
}

} // namespace

void termAttachDevice(const TerminalDevice* d) {
    device = d;
}
const TerminalDevice* termDevice() {
    return device;
}

void termInit() {
    savedCursorShape = device ? device->startupCursorShape() : 0x0607;
    cursorShape = savedCursorShape;
    monochromeAdapter = device ? device->isMonochrome() : false;
    std::memcpy(palette, monochromeAdapter ? monochromePalette : colourPalette, sizeof palette);
    currentAttr = 7;
    styleDepth = 0;
}

void termGoto(int16_t col, int16_t row) {
    cursorCol = col;
    cursorRow = row;
    visibleCursorCol = col;
    visibleCursorRow = row;
}

void termPutChar(uint8_t ch) {
    storeCell(cellOffset(cursorCol, cursorRow), ch, static_cast<uint8_t>(currentAttr));
    ++cursorCol;
}

void termPutString(const char* text) {
    for (const char* p = text; *p; ++p)
        termPutChar(static_cast<uint8_t>(*p));
}

void termPutPadded(const char* text, int16_t width) {
    const char* p = text;
    for (int i = 0; i < width; ++i) {
        if (*p)
            termPutChar(static_cast<uint8_t>(*p++));
        else
            termPutChar(' ');
    }
}

void termSetStyle(int16_t style) {
    if (style >= 0) {
        if (styleDepth < styleStackDepth) styleStack[styleDepth++] = currentAttr;
        currentAttr = palette[style & 7];
    } else if (styleDepth > 0) {
        currentAttr = styleStack[--styleDepth];
    } else {
        currentAttr = palette[0];
    }
}

void termClearWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    fillRect(left, top, right, bottom, ' ', static_cast<uint8_t>(currentAttr));
}

void termClearScreen() {
    fillRect(1, 1, screenCols, screenRows, ' ', 7);
    if (device && device->screenCleared) device->screenCleared();
}

void termFillBackground() {
    bool mono = device ? device->isMonochrome() : monochromeAdapter;
    fillRect(1, 2, screenCols, screenRows, 176, mono ? 7 : 3);
}

void termSaveRect(uint8_t* buffer, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            int off = cellOffset(col, row);
            bool inside = off >= 0 && off < screenCellCount * 2;
            *buffer++ = inside ? screenCells[off] : ' ';
            *buffer++ = inside ? screenCells[off + 1] : 7;
        }
}

void termRestoreRect(const uint8_t* buffer, int16_t left, int16_t top, int16_t right,
                     int16_t bottom) {
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            storeCell(cellOffset(col, row), buffer[0], buffer[1]);
            buffer += 2;
        }
}

uint16_t termGetCursorShape() {
    return cursorShape;
}
void termSetCursorShape(uint16_t shape) {
    cursorShape = shape;
}
void termCursorNormal() {
    cursorShape = savedCursorShape;
}
void termCursorBlock() {
    cursorShape = static_cast<uint16_t>(0x0200 | (savedCursorShape & 0xFF));
}
void termCursorHidden() {
    cursorShape = 0x2020;
}

void termSuspend() {
    termPresent();
    if (device) device->suspend();
}

void termResume() {
    if (device) device->resume();
}

void termShutdown() {
    if (!device) return;
    termPresent();
    const TerminalDevice* d = device;
    device = nullptr;
    d->shutdown();
}

void termPresent() {
    if (device) device->present(screenCells, visibleCursorCol, visibleCursorRow, cursorShape);
}

namespace {

void consoleScroll() {
    std::memmove(screenCells, screenCells + 160, (screenRows - 1) * 160);
    for (int col = 1; col <= screenCols; ++col)
        storeCell(cellOffset(col, screenRows), ' ', 7);
}

void consoleNewLine() {
    visibleCursorCol = 1;
    if (visibleCursorRow >= screenRows)
        consoleScroll();
    else
        ++visibleCursorRow;
}

} // namespace

void termWriteConsole(std::string_view text) {
    if (!device) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    for (char c : text) {
        if (c == '\n') {
            consoleNewLine();
        } else if (c == '\r') {
            visibleCursorCol = 1;
        } else {
            if (visibleCursorCol > screenCols) consoleNewLine();
            int off = cellOffset(visibleCursorCol, visibleCursorRow);
            if (off >= 0 && off < screenCellCount * 2)
                screenCells[off] = static_cast<uint8_t>(c); // the cell keeps its attribute
            ++visibleCursorCol;
        }
    }
    if (visibleCursorCol > screenCols) consoleNewLine();
    termPresent();
}

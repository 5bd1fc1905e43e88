// The grid, the write position, the style stack and the cursor shape words.
#include "terminal/terminal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

const Palette monochromePalette = {0x07, 0x07, 0x70, 0x07, 0x70, 0x70, 0x70, 0x70};
const Palette colourPalette = {0x07, 0x3F, 0x2F, 0x07, 0x1F, 0x4F, 0x5F, 0x5F};

uint8_t screenCells[gridBytes];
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
// Console messages written since the screen was last cleared: still in
// sight when the program ends.
std::string messageShowing;

// Byte offset of a cell on the grid.
int cellOffset(int col, int row) {
    return (row - 1) * gridRowBytes + (col - 1) * 2;
}

bool onGrid(int col, int row) {
    return col >= 1 && col <= screenCols && row >= 1 && row <= screenRows;
}

// A cell off the grid is dropped: nothing wraps onto the next row.
void storeCell(int col, int row, uint8_t ch, uint8_t attr) {
    if (!onGrid(col, row)) return;
    int offset = cellOffset(col, row);
    screenCells[offset] = ch;
    screenCells[offset + 1] = attr;
}

// The part of a rectangle on the grid; false when no cell of it is.
struct GridRect {
    int left, top, right, bottom;
};
bool clipToGrid(int16_t left, int16_t top, int16_t right, int16_t bottom, GridRect& r) {
    r.left = left < 1 ? 1 : left;
    r.top = top < 1 ? 1 : top;
    r.right = right > screenCols ? screenCols : right;
    r.bottom = bottom > screenRows ? screenRows : bottom;
    return r.left <= r.right && r.top <= r.bottom;
}

// `count` cells from (col, row) on, all on the grid, set to one character
// and attribute.
void fillCells(int col, int row, int count, uint8_t ch, uint8_t attr) {
    uint8_t* cell = screenCells + cellOffset(col, row);
    for (int i = 0; i < count; ++i, cell += 2) {
        cell[0] = ch;
        cell[1] = attr;
    }
}

void fillRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t ch, uint8_t attr) {
    GridRect r;
    if (!clipToGrid(left, top, right, bottom, r)) return;
    for (int row = r.top; row <= r.bottom; ++row)
        fillCells(r.left, row, r.right - r.left + 1, ch, attr);
}

// Writes `count` cells from the write position on in the current attribute,
// the characters of `text` or, without it, blanks, and moves the write
// position past them; only those that land on the grid are kept. As
// termPutChar would, one at a time.
void putCells(const char* text, size_t count) {
    auto attr = static_cast<uint8_t>(currentAttr);
    // The write position counts in 16 bits: past that many cells it wraps
    // round as one step at a time would take it.
    if (count > INT16_MAX) {
        for (size_t i = 0; i < count; ++i)
            termPutChar(text ? static_cast<uint8_t>(text[i]) : uint8_t{' '});
        return;
    }
    int col = cursorCol;
    int end = col + static_cast<int>(count); // one past the last
    int from = std::max(col, 1), to = std::min(end - 1, int{screenCols});
    if (cursorRow >= 1 && cursorRow <= screenRows && from <= to) {
        if (!text) {
            fillCells(from, cursorRow, to - from + 1, ' ', attr);
        } else {
            uint8_t* cell = screenCells + cellOffset(from, cursorRow);
            const char* p = text + (from - col);
            if constexpr (std::endian::native == std::endian::little) {
                // Four characters at a time, spread into four cells.
                uint64_t attrs = uint64_t{attr} * 0x0100010001000100;
                for (; from + 3 <= to; from += 4, p += 4, cell += 8) {
                    uint32_t four;
                    std::memcpy(&four, p, sizeof four);
                    uint64_t w = four;
                    w = (w | (w << 16)) & 0x0000FFFF0000FFFF;
                    w = (w | (w << 8)) & 0x00FF00FF00FF00FF;
                    w |= attrs;
                    std::memcpy(cell, &w, sizeof w);
                }
            }
            for (; from <= to; ++from, ++p, cell += 2) {
                cell[0] = static_cast<uint8_t>(*p);
                cell[1] = attr;
            }
        }
    }
    cursorCol = static_cast<int16_t>(end);
}

} // namespace

void termAttachDevice(const TerminalDevice* d) {
    device = d;
}
const TerminalDevice* termDevice() {
    return device;
}

int16_t termRowsShown() {
    int rows = device && device->gridRowsShown ? device->gridRowsShown() : screenRows;
    return static_cast<int16_t>(std::clamp(rows, 0, int{screenRows}));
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
    storeCell(cursorCol, cursorRow, ch, static_cast<uint8_t>(currentAttr));
    ++cursorCol;
}

void termPutString(const char* text) {
    putCells(text, std::strlen(text));
}

void termPutPadded(const char* text, int16_t width) {
    if (width <= 0) return;
    size_t shown = strnlen(text, static_cast<size_t>(width));
    putCells(text, shown);
    putCells(nullptr, static_cast<size_t>(width) - shown);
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
    messageShowing.clear();
    if (device && device->screenCleared) device->screenCleared();
}

void termFillBackground() {
    bool mono = device ? device->isMonochrome() : monochromeAdapter;
    fillRect(1, 2, screenCols, screenRows, 176, mono ? 7 : 3);
}

int rectBytes(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    GridRect r;
    if (!clipToGrid(left, top, right, bottom, r)) return 0;
    return (r.right - r.left + 1) * (r.bottom - r.top + 1) * 2;
}

void termSaveRect(uint8_t* buffer, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    GridRect r;
    if (!clipToGrid(left, top, right, bottom, r)) return;
    size_t rowBytes = static_cast<size_t>(r.right - r.left + 1) * 2;
    for (int row = r.top; row <= r.bottom; ++row, buffer += rowBytes)
        std::memcpy(buffer, screenCells + cellOffset(r.left, row), rowBytes);
}

void termRestoreRect(const uint8_t* buffer, int16_t left, int16_t top, int16_t right,
                     int16_t bottom) {
    GridRect r;
    if (!clipToGrid(left, top, right, bottom, r)) return;
    size_t rowBytes = static_cast<size_t>(r.right - r.left + 1) * 2;
    for (int row = r.top; row <= r.bottom; ++row, buffer += rowBytes)
        std::memcpy(screenCells + cellOffset(r.left, row), buffer, rowBytes);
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
    messageShowing.clear();
    termPresent();
    if (device) device->suspend();
}

void termResume() {
    if (device) device->resume();
}

void termShutdown() {
    if (!device) return;
    const TerminalDevice* d = device;
    bool leavesScreen = d->ownScreen && d->ownScreen();
    // A last frame on a screen of the program's own that is left now would
    // never be seen: it is not drawn.
    if (!leavesScreen) termPresent();
    device = nullptr;
    d->shutdown();
    // The message the program ends with stays in sight.
    if (leavesScreen && !messageShowing.empty()) termWriteConsole(messageShowing);
    messageShowing.clear();
}

void termPresent() {
    if (device) device->present(screenCells, visibleCursorCol, visibleCursorRow, cursorShape);
}

namespace {

void consoleScroll() {
    std::memmove(screenCells, screenCells + gridRowBytes, (screenRows - 1) * gridRowBytes);
    for (int col = 1; col <= screenCols; ++col)
        storeCell(col, screenRows, ' ', 7);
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
    messageShowing.append(text);
    for (char c : text) {
        if (c == '\n') {
            consoleNewLine();
        } else if (c == '\r') {
            visibleCursorCol = 1;
        } else {
            if (visibleCursorCol > screenCols) consoleNewLine();
            if (onGrid(visibleCursorCol, visibleCursorRow)) // the cell keeps its attribute
                screenCells[cellOffset(visibleCursorCol, visibleCursorRow)] =
                    static_cast<uint8_t>(c);
            ++visibleCursorCol;
        }
    }
    if (visibleCursorCol > screenCols) consoleNewLine();
    termPresent();
}

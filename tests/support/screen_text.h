// Reading the terminal layer's grid back in tests: a row as text (code page
// 437 codes as bytes) and a cell's character and attribute.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/terminal.h"

inline std::string rowText(int row, int fromCol = 1, int toCol = screenCols) {
    std::string s;
    for (int col = fromCol; col <= toCol; ++col)
        s.push_back(static_cast<char>(screenCells[(row - 1) * 160 + (col - 1) * 2]));
    return s;
}

inline uint8_t charAt(int col, int row) {
    return screenCells[(row - 1) * 160 + (col - 1) * 2];
}

inline uint8_t attrAt(int col, int row) {
    return screenCells[(row - 1) * 160 + (col - 1) * 2 + 1];
}

// The PC text screen every layer draws on: 80 columns by 25 rows of cells,
// each two bytes, its code page 437 character and its attribute, row by row
// from the top-left cell.
#pragma once

constexpr int gridCols = 80;
constexpr int gridRows = 25;
constexpr int gridCellCount = gridCols * gridRows;
constexpr int gridRowBytes = gridCols * 2;
constexpr int gridBytes = gridCellCount * 2;

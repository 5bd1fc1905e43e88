// The grid operations: padded writes, the write position against the visible
// cursor, the style stack, clearing, the background, save and restore, and
// the cursor shape words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/memory_device.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

// These tests drive the terminal functions against an in-memory device and check the global grid
// screenCells, which holds a character byte then an attribute byte for each cell of 25 rows of 80.
// Columns and rows count from 1. The functions share global state, chiefly cursorCol, currentAttr
// and the style stack, so start resets the device, attaches it, runs termInit and zeroes the grid,
// in that order. Tests that need both adapters call start again for each. The broader tests
// compare whole-grid copies, so a stray write anywhere fails them.
struct GridTest : ::testing::Test {
    void SetUp() override { start(false); }
    void start(bool mono) {
        memoryDeviceReset(mono);
        termAttachDevice(&memoryDevice);
        termInit();
        // With every cell zeroed, a character that reads as 0 is one no write has touched; the
        // padded-write test depends on that.
        std::memset(screenCells, 0, sizeof screenCells);
    }
};

TEST_F(GridTest, PaddedWritesFillExactlyTheWidth) {
    termGoto(1, 1);
    currentAttr = 0x1F;
    termPutPadded("", 5);
    // rowText takes the row first and then the first and last column, while charAt and attrAt take
    // column then row.
    EXPECT_EQ(rowText(1, 1, 5), "     ");
    EXPECT_EQ(attrAt(5, 1), 0x1F);
    EXPECT_EQ(cursorCol, 6);
    termPutPadded("abcdef", 3);
    // The explicit length of 4 keeps the null in the expected string. Columns 6 to 8 hold the text
    // cut to width 3, and column 9 must still be the untouched 0.
    EXPECT_EQ(rowText(1, 6, 9), std::string("abc\0", 4));
    EXPECT_EQ(cursorCol, 9);
    termPutPadded("xyz", 0);
    EXPECT_EQ(cursorCol, 9);
    EXPECT_EQ(charAt(9, 1), 0);
}

TEST_F(GridTest, PutsMoveTheWritePositionButNotTheVisibleCursor) {
    termGoto(10, 5);
    termPutString("abc");
    // termGoto sets both positions to column 10. The three puts take cursorCol to 13 but leave the
    // visible cursor behind, so the next character lands in column 13.
    EXPECT_EQ(visibleCursorCol, 10);
    EXPECT_EQ(visibleCursorRow, 5);
    termPutChar('d');
    EXPECT_EQ(charAt(13, 5), 'd');
    EXPECT_EQ(cursorCol, 14);
}

// A grid where every cell differs from its neighbours.
std::vector<uint8_t> patternGrid() {
    // The character repeats every 26 cells and the attribute every 13. The cell one row down is 80
    // further on, and 80 leaves 2 by either count, so a shift by one row shows up as clearly as a
    // shift by one column.
    for (int i = 0; i < screenCellCount; ++i) {
        screenCells[2 * i] = static_cast<uint8_t>('a' + i % 26);
        screenCells[2 * i + 1] = static_cast<uint8_t>(1 + i % 13);
    }
    // The live grid stays filled; the caller gets a separate copy that it can edit into the
    // expected result.
    return std::vector<uint8_t>(screenCells, screenCells + sizeof screenCells);
}

void setCell(std::vector<uint8_t>& grid, int col, int row, uint8_t ch, uint8_t attr) {
    // A row is 80 cells of two bytes, hence 160. Column 79 of row 25 is at 24 * 160 + 78 * 2 =
    // 3996, with its attribute at 3997.
    grid[(row - 1) * 160 + (col - 1) * 2] = ch;
    grid[(row - 1) * 160 + (col - 1) * 2 + 1] = attr;
}

std::vector<uint8_t> grid() {
    return std::vector<uint8_t>(screenCells, screenCells + sizeof screenCells);
}

TEST_F(GridTest, WritesOffTheGridAreDroppedAndNothingWrapsOntoTheNextRow) {
    std::vector<uint8_t> expected = patternGrid();
    currentAttr = 0x1F;
    termGoto(80, 1);
    termPutString("ab"); // b would be column 81
    setCell(expected, 80, 1, 'a', 0x1F);
    termGoto(79, 25);
    // x and y take columns 79 and 80; z and the one padding space would be columns 81 and 82 and
    // are dropped.
    termPutPadded("xyz", 4);
    setCell(expected, 79, 25, 'x', 0x1F);
    setCell(expected, 80, 25, 'y', 0x1F);
    termGoto(-2, 7);
    termPutString("abcde"); // columns -2..2
    setCell(expected, 1, 7, 'd', 0x1F);
    setCell(expected, 2, 7, 'e', 0x1F);
    termGoto(1, 0);
    termPutChar('q');
    termGoto(1, 26);
    termPutChar('q');
    // Eleven characters from 32767 carry the 16-bit column round to -32758. None of the columns
    // passed on the way lies in 1 to 80, so the row stays as it was.
    termGoto(INT16_MAX, 3);
    termPutString("overflowing");
    EXPECT_EQ(grid(), expected);
    EXPECT_EQ(cursorCol, static_cast<int16_t>(INT16_MAX + 11)); // puts still advance
}

// A string or a padded write leaves the grid and the write position as
// writing its characters one at a time does, wherever it starts: on the
// grid, across either edge, off it, on a row off it, and long enough for the
// write position to wrap round.
TEST_F(GridTest, StringWritesActAsOneCharacterAtATime) {
    struct Start {
        int16_t col, row;
    };
    const Start starts[] = {{1, 1},         {40, 12},       {75, 25},          {80, 3}, {81, 3},
                            {0, 5},         {-7, 5},        {-200, 9},         {1, 0},  {1, 26},
                            {INT16_MAX, 2}, {INT16_MIN, 4}, {INT16_MIN + 3, 4}};
    // More than 65536 characters take the 16-bit column full circle, so cells are written twice
    // and the later character must win. From column 1, index 0 puts 'a' there and index 65536
    // replaces it with 'L'.
    std::string longText(70000, 'L');
    // Lower-case marks among the 'L's make a string copied from the wrong offset visible; the
    // marks themselves repeat only after 7 * 26 = 182 characters.
    for (size_t i = 0; i < longText.size(); i += 7)
        longText[i] = static_cast<char>('a' + i % 26);
    const size_t lengths[] = {0, 1, 3, 79, 80, 81, 300, 32767, 32768, 65540, 70000};
    for (const Start& start : starts)
        for (size_t length : lengths) {
            std::string text = longText.substr(0, length);
            for (int padded = 0; padded < 2; ++padded) {
                // The width leaves five spaces of padding, except near the 16-bit limit: length
                // 32767 gives width 32767 and no padding. Longer texts have no width that would
                // hold them, so the padded round skips them.
                auto width = static_cast<int16_t>(std::min<size_t>(length + 5, INT16_MAX));
                if (padded && length > INT16_MAX) continue;
                SCOPED_TRACE(std::to_string(start.col) + "," + std::to_string(start.row) + " " +
                             std::to_string(length) + (padded ? " padded" : ""));
                std::memset(screenCells, 0, sizeof screenCells);
                currentAttr = 0x1E;
                termGoto(start.col, start.row);
                for (char c : text)
                    termPutChar(static_cast<uint8_t>(c));
                for (int i = static_cast<int>(length); padded && i < width; ++i)
                    termPutChar(' ');
                std::vector<uint8_t> oneByOne = grid();
                // cursorCol is shared with the second run, so the end column has to be kept before
                // termGoto moves it.
                int16_t endCol = cursorCol;
                std::memset(screenCells, 0, sizeof screenCells);
                termGoto(start.col, start.row);
                if (padded)
                    termPutPadded(text.c_str(), width);
                else
                    termPutString(text.c_str());
                EXPECT_EQ(cursorCol, endCol);
                ASSERT_EQ(grid(), oneByOne);
            }
        }
}

// Each rectangle operation acts on the part of its rectangle on the grid:
// a clear changes exactly those cells, the save area holds exactly those,
// and save, clear, restore gives back the grid it started from.
TEST_F(GridTest, RectangleOperationsActOnTheirPartOnTheGridOnly) {
    struct Case {
        const char* name;
        int16_t left, top, right, bottom;
        // The number of cells left after cutting the rectangle to columns 1 to 80 and rows 1 to
        // 25. Columns 78 to 85 on rows 5 to 9 keep 3 columns and 5 rows, so 15.
        int onGridCells;
    } cases[] = {
        {"inside", 10, 5, 12, 6, 6},
        {"whole grid", 1, 1, 80, 25, 2000},
        {"past the right edge", 78, 5, 85, 9, 3 * 5},
        {"wholly right", 85, 5, 90, 9, 0},
        {"past the left edge", -30, 5, 2, 9, 2 * 5},
        {"wholly left", -30, 5, 0, 9, 0},
        {"past the top", 5, -3, 6, 1, 2},
        {"wholly above", 5, -3, 6, 0, 0},
        {"past the bottom", 5, 24, 6, 30, 2 * 2},
        {"wholly below", 5, 26, 6, 30, 0},
        {"top-left corner", -5, -5, 1, 1, 1},
        {"top-right corner", 80, -5, 90, 1, 1},
        {"bottom-left corner", -5, 25, 1, 40, 1},
        {"bottom-right corner", 79, 24, 99, 99, 4},
        {"wholly beyond a corner", 81, 26, 90, 30, 0},
        {"everything", INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX, 2000},
        {"inverted", 12, 5, 10, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> before = patternGrid();
        // This must hold before the save, because the buffer below is sized from the table and
        // termSaveRect is given no length.
        ASSERT_EQ(rectBytes(c.left, c.top, c.right, c.bottom), c.onGridCells * 2);
        // The extra byte is a guard, and it also keeps the vector non-empty for rectangles with no
        // cell on the grid.
        std::vector<uint8_t> area(static_cast<size_t>(c.onGridCells) * 2 + 1, 0xEE);
        termSaveRect(area.data(), c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(area.back(), 0xEE); // nothing beyond the area's size

        // Neither a space nor 0x70 occurs in the pattern, so a cell that was not cleared cannot
        // pass for one that was.
        currentAttr = 0x70;
        termClearWindow(c.left, c.top, c.right, c.bottom);
        int cleared = 0;
        for (int row = 1; row <= screenRows; ++row)
            for (int col = 1; col <= screenCols; ++col) {
                // The corners are inclusive. For the inverted case no column is both at least 12
                // and at most 10, so every cell counts as outside.
                bool inside = col >= c.left && col <= c.right && row >= c.top && row <= c.bottom;
                size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
                if (inside) {
                    EXPECT_EQ(charAt(col, row), ' ');
                    EXPECT_EQ(attrAt(col, row), 0x70);
                    ++cleared;
                } else {
                    ASSERT_EQ(charAt(col, row), before[at]) << col << "," << row;
                    ASSERT_EQ(attrAt(col, row), before[at + 1]) << col << "," << row;
                }
            }
        // The count comes from the coordinates alone, which checks the table's figure
        // independently of rectBytes.
        EXPECT_EQ(cleared, c.onGridCells);

        // The area holds only the cells on the grid, so the restore needs the same coordinates as
        // the save to put each one back in its place.
        termRestoreRect(area.data(), c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(grid(), before);
    }
}

TEST_F(GridTest, PopOnEmptyStackGivesPaletteZeroOnBothAdapters) {
    for (bool mono : {false, true}) {
        start(mono);
        // A value other than 7 shows that the pop itself sets the attribute.
        currentAttr = 0x4F;
        termSetStyle(-1);
        EXPECT_EQ(currentAttr, 7);
    }
}

TEST_F(GridTest, StyleStackOverflowKeepsTheFirstTwentyAndChangesTheAttribute) {
    // Twenty-one pushes with distinct attributes in force before each.
    std::vector<uint16_t> before;
    for (int i = 0; i < 21; ++i) {
        currentAttr = static_cast<uint16_t>(0x100 + i);
        before.push_back(currentAttr);
        termSetStyle(static_cast<int16_t>(1 + i % 7));
    }
    // The last push has i = 20 and style 1 + 20 % 7 = 7. The stack is already full, yet the new
    // style still takes effect.
    EXPECT_EQ(currentAttr, palette[1 + 20 % 7]);
    termSetStyle(-1);
    EXPECT_EQ(currentAttr, before[19]); // the 21st push saved nothing
    // The pop above used one entry and these 19 use the rest, so the next one finds the stack
    // empty.
    for (int i = 18; i >= 0; --i) {
        termSetStyle(-1);
        EXPECT_EQ(currentAttr, before[i]);
    }
    termSetStyle(-1);
    EXPECT_EQ(currentAttr, palette[0]);
}

TEST_F(GridTest, ClearScreenUsesAttribute7AndLeavesTheCursor) {
    termGoto(7, 9);
    currentAttr = 0x1F;
    termClearScreen();
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(charAt(col, row), ' ');
            ASSERT_EQ(attrAt(col, row), 7);
        }
    EXPECT_EQ(cursorCol, 7);
    EXPECT_EQ(visibleCursorRow, 9);
}

TEST_F(GridTest, ClearWindowUsesTheCurrentAttributeInsideTheRectangleOnly) {
    termClearScreen();
    currentAttr = 0x2F;
    // Both corners belong to the rectangle: columns 3 to 5 and rows 2 to 4. The last three checks
    // probe just right of it, below it and left of it.
    termClearWindow(3, 2, 5, 4);
    EXPECT_EQ(attrAt(3, 2), 0x2F);
    EXPECT_EQ(attrAt(5, 4), 0x2F);
    EXPECT_EQ(attrAt(6, 4), 7);
    EXPECT_EQ(attrAt(3, 5), 7);
    EXPECT_EQ(attrAt(2, 2), 7);
}

TEST_F(GridTest, BackgroundFillsRows2To25ByAdapter) {
    for (bool mono : {false, true}) {
        start(mono);
        termGoto(1, 1);
        termPutChar('x');
        termFillBackground();
        EXPECT_EQ(charAt(1, 1), 'x');
        int shaded = 0;
        for (int row = 2; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col)
                if (charAt(col, row) == 176 && attrAt(col, row) == (mono ? 7 : 3)) ++shaded;
        // 24 rows of 80 cells; row 1 is left out and keeps its 'x'.
        EXPECT_EQ(shaded, 1920);
    }
}

TEST_F(GridTest, SaveRectIsRowByRowCharacterThenAttribute) {
    termGoto(10, 5);
    currentAttr = 0x11;
    termPutString("abc");
    termGoto(10, 6);
    currentAttr = 0x22;
    termPutString("def");
    uint8_t buf[12];
    ASSERT_EQ(rectBytes(10, 5, 12, 6), 12);
    termSaveRect(buf, 10, 5, 12, 6);
    const uint8_t expected[12] = {'a', 0x11, 'b', 0x11, 'c', 0x11, 'd', 0x22, 'e', 0x22, 'f', 0x22};
    EXPECT_EQ(std::memcmp(buf, expected, 12), 0);
    // Wiping the grid first means the text found afterwards can only have come from the buffer.
    termClearScreen();
    termRestoreRect(buf, 10, 5, 12, 6);
    EXPECT_EQ(rowText(5, 10, 12), "abc");
    EXPECT_EQ(attrAt(12, 6), 0x22);
}

TEST_F(GridTest, CursorShapeWords) {
    EXPECT_EQ(savedCursorShape, 0x0607);
    termCursorBlock();
    EXPECT_EQ(termGetCursorShape(), 0x0207);
    termCursorHidden();
    EXPECT_EQ(termGetCursorShape(), 0x2020);
    termCursorNormal();
    EXPECT_EQ(termGetCursorShape(), 0x0607);
    termSetCursorShape(0x0D0E);
    EXPECT_EQ(termGetCursorShape(), 0x0D0E);
}

// The colours of a PC text attribute as a user reads them: foreground on
// background, the bright forms of the eight for foregrounds 8..15.
std::string colourOf(uint8_t attr) {
    static const char* const names[] = {"black", "blue",    "green", "cyan",
                                        "red",   "magenta", "brown", "light grey"};
    // The low four bits are the foreground and the next three the background; the top bit is
    // ignored. 0x1F gives 15 on 1, "bright white on blue".
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    // 15 is handled apart because the general rule would call it "bright light grey".
    std::string fore = fg == 15  ? "bright white"
                       : fg >= 8 ? std::string("bright ") + names[fg - 8]
                                 : names[fg];
    return fore + " on " + names[bg];
}

// What a character written in each style looks like on each adapter: the
// colour screen's eight styles, and the monochrome screen's plain and
// reversed text.
TEST_F(GridTest, EachStyleShowsItsColoursOnEachAdapter) {
    struct Row {
        StyleIndex style;
        const char* colour;     // on a colour adapter
        const char* monochrome; // on a monochrome one
    };
    const Row rows[] = {
        {0, "light grey on black", "light grey on black"},   // normal text
        {1, "bright white on cyan", "light grey on black"},  // a highlighted item
        {2, "bright white on green", "black on light grey"}, // the menu bar, titles
        {3, "light grey on black", "light grey on black"},   // fields
        {4, "bright white on blue", "black on light grey"},  // pull-downs, popups
        {5, "bright white on red", "black on light grey"},
        {6, "bright white on magenta", "black on light grey"},
        {7, "bright white on magenta", "black on light grey"},
    };
    for (bool mono : {false, true}) {
        start(mono);
        EXPECT_EQ(monochromeAdapter, mono);
        for (const Row& r : rows) {
            // Each style gets its own column, so style 0 writes column 1 and style 7 column 8.
            termGoto(static_cast<int16_t>(1 + r.style), 1);
            termSetStyle(r.style);
            termPutChar('x');
            // The pop undoes the push from termSetStyle, so the stack is no deeper for the next
            // style.
            termSetStyle(-1);
            EXPECT_EQ(colourOf(attrAt(1 + r.style, 1)), mono ? r.monochrome : r.colour)
                << "style " << r.style << (mono ? " on monochrome" : " on colour");
        }
    }
}

TEST_F(GridTest, ConsoleMessagesGoIntoTheGridAtTheVisibleCursorAndArePresented) {
    termClearScreen();
    termGoto(1, 3);
    // Two newlines take the cursor from row 3 to row 5, and the two letters leave it in column 3.
    // The present counted below comes without any key being read.
    termWriteConsole("\n\nhi");
    EXPECT_EQ(rowText(5, 1, 2), "hi");
    EXPECT_EQ(visibleCursorCol, 3);
    EXPECT_EQ(memoryDeviceState.presents, 1);
    termGoto(79, 25);
    // Unlike the puts, console text wraps: a and b fill columns 79 and 80, then c needs a new row,
    // so the grid scrolls and the old row 25 becomes row 24.
    termWriteConsole("abc");
    EXPECT_EQ(rowText(24, 79, 80), "ab"); // scrolled up by one
    EXPECT_EQ(charAt(1, 25), 'c');
}

} // namespace

// The grid operations: padded writes, the write position against the visible
// cursor, the style stack, clearing, the background, save and restore, and
// the cursor shape words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory_device.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

struct GridTest : ::testing::Test {
    void SetUp() override { start(false); }
    void start(bool mono) {
        memoryDeviceReset(mono);
        termAttachDevice(&memoryDevice);
        termInit();
        std::memset(screenCells, 0, sizeof screenCells);
    }
};

TEST_F(GridTest, PaddedWritesFillExactlyTheWidth) {
    termGoto(1, 1);
    currentAttr = 0x1F;
    termPutPadded("", 5);
    EXPECT_EQ(rowText(1, 1, 5), "     ");
    EXPECT_EQ(attrAt(5, 1), 0x1F);
    EXPECT_EQ(cursorCol, 6);
    termPutPadded("abcdef", 3);
    EXPECT_EQ(rowText(1, 6, 9), std::string("abc\0", 4));
    EXPECT_EQ(cursorCol, 9);
    termPutPadded("xyz", 0);
    EXPECT_EQ(cursorCol, 9);
    EXPECT_EQ(charAt(9, 1), 0);
}

TEST_F(GridTest, PutsMoveTheWritePositionButNotTheVisibleCursor) {
    termGoto(10, 5);
    termPutString("abc");
    EXPECT_EQ(visibleCursorCol, 10);
    EXPECT_EQ(visibleCursorRow, 5);
    termPutChar('d');
    EXPECT_EQ(charAt(13, 5), 'd');
    EXPECT_EQ(cursorCol, 14);
}

TEST_F(GridTest, WritesPastColumn80WrapAndWritesOffTheGridAreDropped) {
    termGoto(80, 1);
    termPutString("ab");
    EXPECT_EQ(charAt(80, 1), 'a');
    EXPECT_EQ(charAt(1, 2), 'b');
    termGoto(80, 25);
    termPutString("xyz"); // only the first lands on the grid
    EXPECT_EQ(charAt(80, 25), 'x');
    termGoto(1, 0);
    termPutChar('q'); // before the grid
    termGoto(1, 30);
    termPutChar('q');
}

TEST_F(GridTest, PopOnEmptyStackGivesPaletteZeroOnBothAdapters) {
    for (bool mono : {false, true}) {
        start(mono);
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
    EXPECT_EQ(currentAttr, palette[1 + 20 % 7]);
    termSetStyle(-1);
    EXPECT_EQ(currentAttr, before[19]); // the 21st push saved nothing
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

TEST_F(GridTest, PalettesByAdapter) {
    EXPECT_EQ(std::memcmp(palette, colourPalette, sizeof palette), 0);
    start(true);
    EXPECT_EQ(std::memcmp(palette, monochromePalette, sizeof palette), 0);
    EXPECT_TRUE(monochromeAdapter);
}

TEST_F(GridTest, ConsoleMessagesGoIntoTheGridAtTheVisibleCursorAndArePresented) {
    termClearScreen();
    termGoto(1, 3);
    termWriteConsole("\n\nhi");
    EXPECT_EQ(rowText(5, 1, 2), "hi");
    EXPECT_EQ(visibleCursorCol, 3);
    EXPECT_EQ(memoryDeviceState.presents, 1);
    termGoto(79, 25);
    termWriteConsole("abc");
    EXPECT_EQ(rowText(24, 79, 80), "ab"); // scrolled up by one
    EXPECT_EQ(charAt(1, 25), 'c');
}

} // namespace

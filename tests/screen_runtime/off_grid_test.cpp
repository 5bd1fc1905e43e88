// Popups and pull-downs placed partly or wholly off the 80x25 grid: while
// open they change only their cells on the grid, their save area holds only
// those, and after closing the screen is exactly what it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_builder.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

void patternGrid() {
    for (int i = 0; i < screenCellCount; ++i) {
        screenCells[2 * i] = static_cast<uint8_t>('A' + i % 26);
        screenCells[2 * i + 1] = static_cast<uint8_t>(i % 7 + 1);
    }
}

struct Box {
    int left, top, right, bottom;
    bool contains(int col, int row) const {
        return col >= left && col <= right && row >= top && row <= bottom;
    }
    int cellsOnGrid() const {
        int w = std::min(right, 80) - std::max(left, 1) + 1;
        int h = std::min(bottom, 25) - std::max(top, 1) + 1;
        return w > 0 && h > 0 ? w * h : 0;
    }
};

// The cells outside `box` that differ from `before`, as "col,row" words.
std::string changedOutside(const std::vector<uint8_t>& before, const Box& box) {
    std::string changed;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
            if (box.contains(col, row)) continue;
            if (screenCells[at] != before[at] || screenCells[at + 1] != before[at + 1])
                changed += std::to_string(col) + "," + std::to_string(row) + " ";
        }
    return changed;
}

std::vector<size_t> asked;
uint8_t* recordingHeap(size_t bytes) {
    asked.push_back(bytes);
    return new (std::nothrow) uint8_t[bytes];
}

struct OffGridTest : ::testing::Test {
    void SetUp() override {
        startRuntimeTest();
        asked.clear();
        saveAreaHeap = recordingHeap;
    }
    void TearDown() override { saveAreaHeap = defaultHeap; }
    uint8_t* (*defaultHeap)(size_t) = saveAreaHeap;
};

struct Placement {
    const char* name;
    Box box;
};

const Placement popupPlacements[] = {
    {"WhollyRight", {85, 5, 95, 9}},
    {"PartlyRight", {70, 5, 95, 9}},
    {"WhollyLeft", {-30, 5, -20, 9}},
    {"PartlyLeft", {-30, 5, 10, 9}},
    {"WhollyAbove", {10, -8, 30, 0}},
    {"PartlyAbove", {10, -8, 30, 3}},
    {"WhollyBelow", {10, 26, 30, 31}},
    {"PartlyBelow", {10, 22, 30, 31}},
    {"TopLeftCorner", {-10, -10, 5, 4}},
    {"TopRightCorner", {75, -10, 95, 4}},
    {"BottomLeftCorner", {-10, 22, 5, 40}},
    {"BottomRightCorner", {75, 22, 95, 40}},
    {"BeyondTheBottomRightCorner", {85, 26, 95, 30}},
    {"BeyondTheTopLeftCorner", {-20, -20, -10, -10}},
    {"CoveringEverything", {-32000, -32000, 32000, 32000}},
};

// A popup with a text and a field as wide as its interior and a selection whose command looks at
// the screen while the popup is open.
TEST_F(OffGridTest, PopupsChangeOnlyTheirCellsOnTheGridAndPutThemBack) {
    for (const Placement& p : popupPlacements) {
        SCOPED_TRACE(p.name);
        startRuntimeTest();
        asked.clear();
        static char buffer[128];
        int width = std::min(p.box.right - p.box.left - 1, 100);
        std::string text(static_cast<size_t>(width), 't');
        std::snprintf(buffer, sizeof buffer, "%s",
                      std::string(static_cast<size_t>(width), 'f').c_str());
        auto popup = model::popup("popOff", p.box.left, p.box.top, p.box.right, p.box.bottom, 5);
        int col = p.box.left + 1, row = p.box.top + 1;
        popup.text(col, row, text.c_str()); // the whole interior's width
        popup.field(col, row + 1, width, buffer, width, FieldNoUpdate);
        popup.selection(KeyF3, nullptr, 0, 0, model::recordCommand);
        popup.selection(KeyEsc);
        patternGrid();
        auto before = gridSnapshot();
        std::string outside = "not run";
        model::observer = [&](MenuItem*) {
            outside = changedOutside(before, p.box);
            return std::string();
        };
        queueScript("<F3><Esc>");
        EXPECT_EQ(runPopup("popOff", popupList), KeyEsc);
        EXPECT_EQ(outside, "") << "cells changed outside the popup";
        EXPECT_EQ(gridSnapshot(), before);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], static_cast<size_t>(p.box.cellsOnGrid()) * 2);
        EXPECT_EQ(styleDepth, 0);
    }
}

// A popup whose height or width is negative, or so large that its far
// corner wraps round: the corners as the reader stores them (top + height +
// 1, left + width + 1, in 16 bits). Its frame goes only where its save area
// reaches, and closing it leaves the screen exactly as it was.
TEST_F(OffGridTest, PopupsOfNegativeOrWrappingSizePutBackEveryCell) {
    struct Size {
        const char* name;
        int top, left, height, width;
    } sizes[] = {
        {"negative width", 10, 40, 3, -3},        {"negative height", 10, 40, -3, 20},
        {"both negative", 10, 40, -4, -6},        {"width -1: one column", 10, 40, 3, -1},
        {"height -1: one row", 10, 40, -1, 20},   {"width wrapping", 10, 40, 3, 32767},
        {"height wrapping", 10, 40, 32767, 20},   {"both wrapping", 10, 40, 32767, 32767},
        {"width wrapping far", 10, 40, 3, 65000},
    };
    for (const Size& z : sizes) {
        SCOPED_TRACE(z.name);
        startRuntimeTest();
        asked.clear();
        auto corner = [](int near, int size) { return static_cast<int16_t>(near + size + 1); };
        int bottom = corner(z.top, z.height), right = corner(z.left, z.width);
        auto popup = model::popup("popOdd", z.left, z.top, right, bottom, 5);
        popup.selection(KeyF3, nullptr, 0, 0, model::recordCommand);
        popup.selection(KeyEsc);
        Box saved{std::min(z.left, right), std::min(z.top, bottom), std::max(z.left, right),
                  std::max(z.top, bottom)};
        if (saved.left == saved.right) ++saved.right; // a one-column frame's other corner
        patternGrid();
        auto before = gridSnapshot();
        std::string outside = "not run";
        model::observer = [&](MenuItem*) {
            outside = changedOutside(before, saved);
            return std::string();
        };
        queueScript("<F3><Esc>");
        EXPECT_EQ(runPopup("popOdd", popupList), KeyEsc);
        EXPECT_EQ(outside, "") << "cells changed outside what the popup saves";
        EXPECT_EQ(gridSnapshot(), before);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], static_cast<size_t>(saved.cellsOnGrid()) * 2);
    }
}

// Headings far along a long bar: their pull-downs partly or wholly beyond
// column 80.
TEST_F(OffGridTest, PullDownsBeyondTheRightEdgePutBackEveryCell) {
    struct Case {
        const char* name;
        int fillerWidth; // a first heading that pushes the second one right
        const char* label;
    } cases[] = {
        {"PartlyRight", 66, "Last"},  // heading at column 72, frame to 82
        {"StartingAt80", 74, "Edge"}, // frame from column 79
        {"WhollyRight", 77, "Gone"},  // heading at column 83
        {"FarRight", 2000, "Faraway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startRuntimeTest();
        asked.clear();
        auto s = model::screen("mainScreen", "");
        MenuHeading* first =
            s.heading(std::string(static_cast<size_t>(c.fillerWidth), 'F').c_str());
        model::item(first, "x", 0, model::recordCommand);
        MenuHeading* last = s.heading(c.label, KeyAltL);
        model::item(last, "Run this one", 0, model::recordCommand);
        model::item(last, "Or that one", 0, model::recordCommand);
        s.selection(KeyF10);
        runDialog(s.screen, modeDraw);
        for (int row = 2; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col)
                screenCells[(row - 1) * 160 + (col - 1) * 2] = static_cast<uint8_t>('a' + col % 26);
        auto before = gridSnapshot();
        std::string outside = "not run";
        Box frame{};
        model::observer = [&](MenuItem*) {
            frame = {last->col - 1, 1, last->right, last->bottom}; // with the heading's row
            outside = changedOutside(before, frame);
            return std::string();
        };
        queueScript("<AltL><Down><Enter><F10>");
        EXPECT_EQ(runDialog(s.screen, modeInteract), KeyF10);
        ASSERT_EQ(model::calls.size(), 1u);
        EXPECT_EQ(outside, "");
        EXPECT_EQ(gridSnapshot(), before);
        ASSERT_EQ(asked.size(), 1u);
        frame.top = 2;
        EXPECT_EQ(asked[0], static_cast<size_t>(frame.cellsOnGrid()) * 2);
    }
}

} // namespace

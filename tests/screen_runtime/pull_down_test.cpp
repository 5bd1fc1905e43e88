// Pull-downs: the frame under a heading, the exact save and restore of the
// cells it covers, separators, highlighting and the refused save area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_builder.h"
#include "screen_runtime/dialog.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

// Opens pull-downs on an 80-column character grid and checks cells, attributes and menu state
// after each step. A test builds a bar, adds items to its headings, draws, and takes a snapshot;
// openPullDown then covers part of the grid and closePullDown must bring back the same bytes, so
// whole snapshots are compared. PullDownState carries the open heading, the highlighted item and
// the save area from call to call. The save area comes through the global pointer saveAreaHeap,
// which one test swaps for a function that returns null.
uint8_t* refusingHeap(size_t) {
    return nullptr;
}

struct PullDownTest : ::testing::Test {
    void SetUp() override { startRuntimeTest(); }
    void TearDown() override { saveAreaHeap = defaultHeap; }
    // Captured when the fixture is constructed, before a test body can swap the pointer, so
    // TearDown puts back the real heap and the next test is not refused.
    uint8_t* (*defaultHeap)(size_t) = saveAreaHeap;

    // A main screen whose bar holds the given headings, drawn.
    model::Items drawnScreen(std::initializer_list<const char*> headings) {
        auto s = model::screen("mainScreen", "");
        for (const char* label : headings)
            s.heading(label);
        // Returned undrawn: the tests hang items on the headings first and then call draw
        // themselves.
        return s;
    }
    void draw(model::Items& s) { runDialog(s.screen, modeDraw); }
};

void patternRows(int fromRow, int toRow) {
    for (int row = fromRow; row <= toRow; ++row)
        for (int col = 1; col <= 80; ++col) {
            // A cell is two bytes, character then attribute, and a row is 160 bytes. Row 2, column
            // 3 is at offset 164 and gets 'f', since (3 + 2) % 26 is 5.
            screenCells[(row - 1) * 160 + (col - 1) * 2] =
                static_cast<uint8_t>('a' + (col + row) % 26);
            // Going one row down and one column left gives the same letter, so the attribute
            // depends on the column alone: a restore shifted that way still shows.
            screenCells[(row - 1) * 160 + (col - 1) * 2 + 1] = static_cast<uint8_t>(col % 7 + 1);
        }
}

TEST_F(PullDownTest, FrameSitsUnderTheHeadingWithoutATopLine) {
    auto s = drawnScreen({"File"});
    MenuHeading* h = static_cast<MenuHeading*>(s.barItem->data);
    model::item(h, "Open", 0, model::recordCommand);
    model::item(h, "Save as...", 0, model::recordCommand); // longest: 10
    model::item(h, "Close", 0, model::recordCommand);
    model::item(h, "Exit", 0, model::recordCommand);
    draw(s);
    auto drawn = gridSnapshot();

    PullDownState state;
    openPullDown(state, h);
    EXPECT_EQ(state.heading, h);
    EXPECT_EQ(state.item, nullptr);
    // The frame starts at column 3 with its left edge, the ten characters of the longest label
    // fill columns 4 to 13, and the right edge lands on 14.
    EXPECT_EQ(h->right, 14);
    EXPECT_EQ(h->bottom, 6);
    int row = 2;
    for (MenuItem* it = h->items; it; it = it->next)
        EXPECT_EQ(it->row, row++);

    EXPECT_EQ(rowText(1, 3, 8), " File ");
    EXPECT_EQ(attrAt(3, 1), styleAttr(4));
    EXPECT_EQ(attrAt(8, 1), styleAttr(4));
    EXPECT_EQ(attrAt(9, 1), styleAttr(2));
    EXPECT_EQ(rowText(2, 3, 14), "\xB3Open      \xB3");
    EXPECT_EQ(rowText(3, 3, 14), "\xB3Save as...\xB3");
    // The literal is split because C is a hex digit and would be read as part of the \xB3 escape.
    // The same holds for the E of Exit and the f further down.
    EXPECT_EQ(rowText(4, 3, 14), "\xB3"
                                 "Close     \xB3");
    EXPECT_EQ(rowText(5, 3, 14), "\xB3"
                                 "Exit      \xB3");
    EXPECT_EQ(rowText(6, 3, 14), "\xC0" + std::string(10, '\xC4') + "\xD9");
    for (int r = 2; r <= 6; ++r)
        for (int col = 3; col <= 14; ++col)
            EXPECT_EQ(attrAt(col, r), styleAttr(4)) << col << "," << r;
    // These three cells touch the frame on the left, on the right and below; 176 (0xB0) is the
    // background that must survive there.
    EXPECT_EQ(charAt(2, 3), 176);
    EXPECT_EQ(charAt(15, 3), 176);
    EXPECT_EQ(charAt(5, 7), 176);
    EXPECT_EQ(styleDepth, 0);

    highlightItem(state, h->items->next);
    // The highlight spans the inside of the row, columns 4 to 13, and leaves the edge at column 3
    // in the frame's style.
    EXPECT_EQ(attrAt(4, 3), styleAttr(1));
    EXPECT_EQ(attrAt(13, 3), styleAttr(1));
    EXPECT_EQ(attrAt(3, 3), styleAttr(4));
    highlightItem(state, h->items);
    // Moving the highlight also has to put the previous row back, without a call to
    // unhighlightItem in between.
    EXPECT_EQ(attrAt(4, 3), styleAttr(4));
    EXPECT_EQ(attrAt(4, 2), styleAttr(1));
    unhighlightItem(state);
    EXPECT_EQ(state.item, nullptr);
    EXPECT_EQ(attrAt(4, 2), styleAttr(4));
    EXPECT_EQ(styleDepth, 0);

    closePullDown(state);
    EXPECT_EQ(state.heading, nullptr);
    EXPECT_EQ(state.saveArea, nullptr);
    EXPECT_EQ(gridSnapshot(), drawn);
    EXPECT_EQ(styleDepth, 0);
}

TEST_F(PullDownTest, ShortLabelsSaveAndRestoreTheWholeFrame) {
    auto s = drawnScreen({"Go"});
    MenuHeading* h = static_cast<MenuHeading*>(s.barItem->data);
    for (const char* label : {"a", "b", "c", "d", "e", "f"})
        model::item(h, label, 0, model::recordCommand);
    draw(s);
    // Starts at row 2 to keep the bar. With a varied pattern under the frame, a cell saved or
    // restored in the wrong place shows up, which a uniform background would hide.
    patternRows(2, 25);
    auto before = gridSnapshot();

    PullDownState state;
    openPullDown(state, h);
    // 3 columns by 7 rows: columns 3..5, rows 2..8.
    EXPECT_EQ(h->right, 5);
    // Six items fill rows 2 to 7 and the bottom edge takes row 8, so the frame is taller than it
    // is wide and swapped dimensions would be noticed.
    EXPECT_EQ(h->bottom, 8);
    EXPECT_EQ(rowText(8, 3, 5), "\xC0\xC4\xD9");
    EXPECT_EQ(rowText(7, 3, 5), "\xB3"
                                "f\xB3");
    for (int row = 2; row <= 9; ++row) {
        // Byte offset 2 in a row is column 2 and offset 10 is column 6, the cells on either side
        // of the frame. The loop runs on to row 9, just below it.
        EXPECT_EQ(charAt(2, row), before[(row - 1) * 160 + 2]) << row;
        EXPECT_EQ(charAt(6, row), before[(row - 1) * 160 + 10]) << row;
    }
    EXPECT_EQ(charAt(3, 9), before[8 * 160 + 4]);
    closePullDown(state);
    EXPECT_EQ(gridSnapshot(), before);
}

TEST_F(PullDownTest, SeparatorsInTheMiddleAreLinesAndATrailingOneTakesNoRow) {
    auto s = drawnScreen({"Tools"});
    MenuHeading* h = static_cast<MenuHeading*>(s.barItem->data);
    MenuItem* a = model::item(h, "Quillet", 0, model::recordCommand);
    MenuItem* sep = model::item(h, "-");
    MenuItem* b = model::item(h, "Shell", 0, model::recordCommand);
    MenuItem* trailing = model::item(h, "---------", 0); // 9: the widest label
    draw(s);
    auto drawn = gridSnapshot();

    PullDownState state;
    openPullDown(state, h);
    EXPECT_EQ(a->row, 2);
    EXPECT_EQ(sep->row, 3);
    EXPECT_EQ(b->row, 4);
    // The trailing separator shares row 5 with the bottom edge, yet its nine characters still
    // count towards the width.
    EXPECT_EQ(trailing->row, 5);
    EXPECT_EQ(h->bottom, 5); // three rows of items and the bottom edge
    EXPECT_EQ(h->right, 4 + 9);
    EXPECT_EQ(rowText(2, 3, 13), "\xB3Quillet  \xB3");
    // The middle separator has a one-character label but is drawn across the full inner width.
    EXPECT_EQ(rowText(3, 3, 13), "\xB3---------\xB3");
    EXPECT_EQ(rowText(4, 3, 13), "\xB3Shell    \xB3");
    EXPECT_EQ(rowText(5, 3, 13), "\xC0" + std::string(9, '\xC4') + "\xD9");
    EXPECT_EQ(charAt(3, 6), 176);
    closePullDown(state);
    EXPECT_EQ(gridSnapshot(), drawn);
}

TEST_F(PullDownTest, OpeningAnotherHeadingPutsTheFirstOneBack) {
    auto s = drawnScreen({"File", "Tools"});
    auto* file = static_cast<MenuHeading*>(s.barItem->data);
    model::item(file, "Open a long file", 0, model::recordCommand);
    model::item(file->next, "Run", 0, model::recordCommand);
    draw(s);
    auto drawn = gridSnapshot();

    PullDownState state;
    openPullDown(state, file);
    // Opened without a close in between. The first frame must be put back before the second area
    // is saved; otherwise the last close would bring back pieces of the first frame.
    openPullDown(state, file->next);
    EXPECT_EQ(state.heading, file->next);
    EXPECT_EQ(attrAt(3, 1), styleAttr(2));
    EXPECT_EQ(attrAt(9, 1), styleAttr(4));
    // The first frame reached column 20 (4 + 16) and the second ends at 13, so column 15 is
    // background only if the first was restored.
    EXPECT_EQ(charAt(15, 2), 176) << "the first frame is gone";
    EXPECT_EQ(rowText(2, 9, 14), "\xB3Run\xB3\xB0");
    closePullDown(state);
    EXPECT_EQ(gridSnapshot(), drawn);
}

TEST_F(PullDownTest, RefusedSaveAreaLeavesNothingOpen) {
    auto s = drawnScreen({"File"});
    auto* h = static_cast<MenuHeading*>(s.barItem->data);
    model::item(h, "Open", 0, model::recordCommand);
    draw(s);
    // Swapped after the draw, so the refusal meets openPullDown alone.
    saveAreaHeap = refusingHeap;
    PullDownState state;
    openPullDown(state, h);
    EXPECT_EQ(state.heading, nullptr);
    EXPECT_EQ(state.saveArea, nullptr);
    // The message goes where the cursor was left: after the heading moved it
    // there, at the heading's first cell.
    EXPECT_EQ(rowText(1, 3, 31), "Can't allocate space for menu");
    EXPECT_EQ(visibleCursorRow, 1) << "no line feed";
    // The message has 29 characters and fills columns 3 to 31, which leaves the cursor on 32.
    EXPECT_EQ(visibleCursorCol, 32);
    EXPECT_EQ(attrAt(3, 1), styleAttr(4)) << "the heading keeps its open look";
    EXPECT_EQ(attrAt(8, 1), styleAttr(4));
    EXPECT_EQ(charAt(4, 2), 176);
    EXPECT_EQ(styleDepth, 0);
    closePullDown(state); // nothing open: only clears the state
    EXPECT_EQ(attrAt(3, 1), styleAttr(4));
}

TEST_F(PullDownTest, HighlightWithNothingOpenDoesNothing) {
    auto s = drawnScreen({"File"});
    auto* h = static_cast<MenuHeading*>(s.barItem->data);
    model::item(h, "Open", 0, model::recordCommand);
    draw(s);
    auto drawn = gridSnapshot();
    PullDownState state;
    // The item is a valid one; it is the state without an open heading that makes the call a
    // no-op.
    highlightItem(state, h->items);
    EXPECT_EQ(state.item, nullptr);
    EXPECT_EQ(gridSnapshot(), drawn);
}

} // namespace

// Pull-downs longer than the rows under the bar: a window of items that
// scrolls with the highlight, the marks for items above and below, hot keys
// and help keys on items out of view, the wheel's scrolling, and the cells
// put back on closing. Lists that fit show every item as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model_builder.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "screen_runtime/dialog_state.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

constexpr int counts[] = {22, 23, 24, 40, 40000};
constexpr int rowsUnderBar = 23; // rows 2..24; the bottom edge may take row 25
constexpr int frameLeft = 3;     // heading "Programs" starts in column 4
constexpr int frameRight = 14;   // labels "Item 00000" are 10 wide
constexpr uint8_t vertical = 179, arrowUp = 24, arrowDown = 25;

std::string label(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "Item %05d", index);
    return text;
}

// A main screen with one heading (hot key P) and `count` items; the middle
// one has hot key M, the last hot key Z, the first and last help popups.
struct LongMenu {
    model::Items s = model::screen("mainScreen", "");
    MenuHeading* heading = s.heading("Programs", KeyAltP);
    std::vector<MenuItem*> items;

    explicit LongMenu(int count) {
        MenuItem** link = &heading->items;
        for (int i = 0; i < count; ++i) {
            auto* it = model::make<MenuItem>();
            it->label = model::str(label(i).c_str());
            it->command = model::recordCommand;
            *link = it;
            link = &it->next;
            items.push_back(it);
        }
        items[count / 2]->hotKey = KeyAltM;
        items.back()->hotKey = KeyAltZ;
        items.front()->helpKey = items.back()->helpKey = KeyF2;
        items.front()->helpPopup = model::str("popHelpFirst");
        items.back()->helpPopup = model::str("popHelpLast");
        for (const char* name : {"popHelpFirst", "popHelpLast"}) {
            auto p = model::popup(name, 40, 10, 60, 14, 5);
            p.text(42, 12, name);
            p.selection(KeyF3, nullptr, 0, 0, model::recordCommand); // looks at the screen
            p.selection(KeyEsc);
        }
        s.selection(KeyF10);
        runDialog(s.screen, modeDraw);
        // Distinct cells under the frame, so a cell put back wrongly shows.
        for (int row = 2; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                screenCells[(row - 1) * 160 + (col - 1) * 2] = static_cast<uint8_t>('a' + col % 26);
                screenCells[(row - 1) * 160 + (col - 1) * 2 + 1] = static_cast<uint8_t>(row % 8);
            }
    }
    int count() const { return static_cast<int>(items.size()); }
};

// What the grid shows of the open pull-down: the index of the item on its
// first row and of the highlighted one (-1: none). Fails the test where the
// frame, the rows or the marks are not as a window of the list shows them.
struct View {
    int top = -1;
    int highlighted = -1;
};

View readView(int count, int underBar = rowsUnderBar) {
    View v;
    int shown = std::min(count, underBar);
    int highlightedRows = 0;
    for (int row = 2; row < 2 + shown; ++row) {
        std::string text = rowText(row, frameLeft + 1, frameRight - 1);
        int index = -1;
        EXPECT_EQ(std::sscanf(text.c_str(), "Item %d", &index), 1) << "row " << row << ": " << text;
        if (row == 2) v.top = index;
        EXPECT_EQ(index, v.top + row - 2) << "rows follow the list";
        EXPECT_EQ(charAt(frameLeft, row), vertical);
        uint8_t attr = attrAt(frameLeft + 1, row);
        EXPECT_EQ(attrAt(frameRight - 1, row), attr);
        if (attr == styleAttr(1)) {
            v.highlighted = index;
            ++highlightedRows;
        } else {
            EXPECT_EQ(attr, styleAttr(4)) << "row " << row;
        }
    }
    EXPECT_LE(highlightedRows, 1);
    // Marks in the right column where the list goes on; the frame elsewhere.
    for (int row = 2; row < 2 + shown; ++row) {
        uint8_t expected = vertical;
        if (count > shown && row == 2 && v.top > 0) expected = arrowUp;
        if (count > shown && row == 1 + shown && v.top + shown < count) expected = arrowDown;
        EXPECT_EQ(charAt(frameRight, row), expected) << "row " << row;
        EXPECT_EQ(attrAt(frameRight, row), styleAttr(4)) << "row " << row;
    }
    int bottom = 2 + shown;
    EXPECT_EQ(rowText(bottom, frameLeft, frameRight), "\xC0" + std::string(10, '\xC4') + "\xD9");
    if (bottom < 25) {
        EXPECT_EQ(charAt(frameLeft, bottom + 1), 'a' + frameLeft % 26);
    }
    return v;
}

std::string repeat(const char* key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i)
        keys += key;
    return keys;
}

struct PullDownScrollTest : ::testing::TestWithParam<int> {
    void SetUp() override { startRuntimeTest(); }
};

// The keys after opening the pull-down with Alt-P, and where they leave the
// highlight and the window, for each item count.
TEST_P(PullDownScrollTest, DownUpAndWrapAroundKeepTheHighlightInView) {
    int n = GetParam();
    int last = n - 1;
    int lastTop = std::max(0, n - rowsUnderBar);
    struct Case {
        std::string keys;
        int highlighted, top;
    };
    std::vector<Case> cases = {
        {"<Down>", 0, 0},
        {"<Up>", last, lastTop}, // wraps to the last, scrolled there
        {"<Up><Up>", last - 1, lastTop},
        {"<Up><Down>", 0, 0},              // and back to the first
        {repeat("<Down>", 23), 22 % n, 0}, // the last row shown
    };
    // One more Down scrolls by one; Up past the first row shown likewise.
    if (n > rowsUnderBar) {
        cases.push_back({repeat("<Down>", 24), 23, 1});
        cases.push_back({repeat("<Down>", 30) + repeat("<Up>", 23), 6, n > 30 ? 6 : 1});
    } else {
        cases.push_back({repeat("<Down>", 24), 23 % n, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        startRuntimeTest();
        LongMenu m(n);
        queueScript("<AltP>" + c.keys);
        EXPECT_THROW(runDialog(m.s.screen, modeInteract), KeyQueueEmpty);
        View v = readView(n);
        EXPECT_EQ(v.highlighted, c.highlighted);
        EXPECT_EQ(v.top, c.top);

        startRuntimeTest();
        LongMenu again(n);
        auto before = gridSnapshot();
        queueScript("<AltP>" + c.keys + "<Esc><F10>");
        EXPECT_EQ(runDialog(again.s.screen, modeInteract), KeyF10);
        EXPECT_EQ(gridSnapshot(), before) << "closing puts back every cell";
        EXPECT_TRUE(model::calls.empty());
    }
}

// Hot keys find items out of view, scroll to them and run them there; a
// help key opens the highlighted item's help over the pull-down. A command
// (the item's, or one in the help popup) looks at the screen while it runs.
TEST_P(PullDownScrollTest, HotKeysAndHelpKeysReachItemsOutOfView) {
    int n = GetParam();
    struct Case {
        std::string keys;
        int highlighted;
        const char* help; // the help popup shown, or none: the item ran
    } cases[] = {
        {"<AltZ>", n - 1, nullptr},
        {"<Up><AltM>", n / 2, nullptr},
        {"m", n / 2, nullptr},
        {"<Down><F2><F3><Esc>", 0, "popHelpFirst"},
        {"<Up><F2><F3><Esc>", n - 1, "popHelpLast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        startRuntimeTest();
        LongMenu m(n);
        auto before = gridSnapshot();
        View seen;
        model::observer = [&](MenuItem*) {
            seen = readView(n);
            return c.help ? rowText(12, 42, 41 + static_cast<int>(std::strlen(c.help))) : "";
        };
        queueScript("<AltP>" + c.keys + (c.help ? "<Esc>" : "") + "<F10>");
        EXPECT_EQ(runDialog(m.s.screen, modeInteract), KeyF10);
        ASSERT_EQ(model::calls.size(), 1u);
        EXPECT_EQ(model::calls[0].item, c.help ? nullptr : m.items[c.highlighted]);
        EXPECT_EQ(model::calls[0].note, c.help ? c.help : "");
        EXPECT_EQ(seen.highlighted, c.highlighted) << "highlighted and shown";
        EXPECT_EQ(gridSnapshot(), before);
    }
}

// Every step of a long walk both ways keeps exactly the window the
// highlight needs, with the item's row set only while it is shown.
TEST_P(PullDownScrollTest, EveryStepShowsTheHighlightedItem) {
    int n = GetParam();
    LongMenu m(n);
    PullDownState state;
    openPullDown(state, m.heading);
    EXPECT_EQ(m.heading->bottom, 2 + std::min(n, rowsUnderBar));
    EXPECT_EQ(readView(n).highlighted, -1);
    int steps = std::min(2 * n + 3, 120);
    for (int i = 0; i < 2 * steps; ++i) {
        if (i < steps)
            highlightNextItem(state);
        else
            highlightPrevItem(state);
        View v = readView(n);
        ASSERT_NE(state.item, nullptr);
        ASSERT_EQ(v.highlighted, std::stoi(state.item->label + 5)) << "step " << i;
        EXPECT_EQ(state.item->row, 2 + v.highlighted - v.top);
        if (HasFailure()) return;
    }
    closePullDown(state);
}

INSTANTIATE_TEST_SUITE_P(ItemCounts, PullDownScrollTest, ::testing::ValuesIn(counts),
                         [](const auto& info) { return std::to_string(info.param) + "Items"; });

// A terminal smaller than the grid shows only its top rows (the last of
// them holds the device's notice): a list that does not fit in the rows
// shown scrolls within them, its bottom edge on the last row shown, so the
// highlighted item and the marks are always seen. A list that fits there
// is drawn as on a full screen.
struct PullDownRowsShownTest : ::testing::TestWithParam<int> {
    void SetUp() override { startRuntimeTest(); }
};

TEST_P(PullDownRowsShownTest, TheHighlightAndTheMarksStayInTheRowsShown) {
    int rowsShown = GetParam();
    int underBar = rowsShown - 2;
    for (int n : {underBar, underBar + 1, 23, 40}) {
        SCOPED_TRACE(std::to_string(n) + " items");
        int last = n - 1;
        int lastTop = std::max(0, n - underBar);
        struct Case {
            std::string keys;
            int highlighted, top;
        };
        std::vector<Case> cases = {
            {"<Up>", last, lastTop}, // wraps to the last, scrolled there
            {"<Up><Up>", last - 1, lastTop},
            {"<Up><Down>", 0, 0},
            {repeat("<Down>", underBar), (underBar - 1) % n, 0}, // the last row shown
            {repeat("<Down>", underBar + 1), underBar % n, n > underBar ? 1 : 0},
            {"<Up><AltM>", n / 2, std::min(n / 2, lastTop)}, // runs it, scrolled there
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.keys);
            startRuntimeTest();
            memoryDeviceState.gridRowsShown = rowsShown;
            LongMenu m(n);
            auto before = gridSnapshot();
            View seen;
            int highlightedRow = 0;
            model::observer = [&](MenuItem* item) {
                seen = readView(n, underBar);
                highlightedRow = item->row;
                return "";
            };
            queueScript("<AltP>" + c.keys);
            EXPECT_THROW(runDialog(m.s.screen, modeInteract), KeyQueueEmpty);
            if (c.keys != "<Up><AltM>") {
                seen = readView(n, underBar);
                highlightedRow = m.items[c.highlighted]->row;
            }
            EXPECT_EQ(seen.highlighted, c.highlighted);
            EXPECT_EQ(seen.top, c.top);
            EXPECT_GE(highlightedRow, 2);
            EXPECT_LT(highlightedRow, rowsShown) << "above the bottom edge, in a row shown";
            EXPECT_EQ(m.heading->bottom, 2 + std::min(n, underBar)) << "the bottom edge";

            startRuntimeTest();
            memoryDeviceState.gridRowsShown = rowsShown;
            LongMenu again(n);
            before = gridSnapshot();
            queueScript("<AltP>" + c.keys + (c.keys == "<Up><AltM>" ? "" : "<Esc>") + "<F10>");
            EXPECT_EQ(runDialog(again.s.screen, modeInteract), KeyF10);
            EXPECT_EQ(gridSnapshot(), before) << "closing puts back every cell";
            if (HasFailure()) return;
        }
    }
}

// The wheel's scrolling and a walk both ways keep to the rows shown too.
TEST_P(PullDownRowsShownTest, ScrollingAndWalkingKeepToTheRowsShown) {
    int rowsShown = GetParam();
    int underBar = rowsShown - 2;
    memoryDeviceState.gridRowsShown = rowsShown;
    LongMenu m(40);
    auto before = gridSnapshot();
    PullDownState state;
    openPullDown(state, m.heading);
    EXPECT_EQ(state.shownRows, underBar);
    EXPECT_TRUE(scrollPullDown(state, 100));
    EXPECT_EQ(readView(40, underBar).top, 40 - underBar);
    highlightItem(state, m.items[0]);
    EXPECT_EQ(readView(40, underBar).top, 0);
    for (int i = 0; i < 90; ++i) {
        if (i < 45)
            highlightNextItem(state);
        else
            highlightPrevItem(state);
        View v = readView(40, underBar);
        ASSERT_EQ(v.highlighted, std::stoi(state.item->label + 5)) << "step " << i;
        ASSERT_LT(state.item->row, rowsShown) << "step " << i;
    }
    EXPECT_EQ(pullDownItemAt(state, 4, static_cast<int16_t>(rowsShown)), nullptr)
        << "the bottom edge";
    closePullDown(state);
    EXPECT_EQ(gridSnapshot(), before);
}

// A terminal narrower than the grid, 80x24 and 60x20 terminals (the notice
// on their last row), one a few rows tall.
INSTANTIATE_TEST_SUITE_P(RowsShown, PullDownRowsShownTest, ::testing::Values(24, 23, 20, 19, 5),
                         [](const auto& info) { return std::to_string(info.param) + "Rows"; });

struct PullDownWindowTest : ::testing::Test {
    void SetUp() override { startRuntimeTest(); }
};

// Scrolling by rows, as the wheel does: as far as the list goes, the
// highlight kept while shown and moved to the nearest shown item otherwise;
// a list that fits does not scroll.
TEST_F(PullDownWindowTest, ScrollingByRowsMovesTheWindowAndKeepsTheHighlightShown) {
    LongMenu m(40);
    PullDownState state;
    EXPECT_FALSE(scrollPullDown(state, 1)) << "nothing open";
    openPullDown(state, m.heading);
    struct Step {
        int rows;
        bool moved;
        int top, highlighted;
    } steps[] = {
        {-1, false, 0, -1},  {1, true, 1, -1},   {3, true, 4, -1},
        {100, true, 17, -1}, {1, false, 17, -1}, {-100, true, 0, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.rows);
        EXPECT_EQ(scrollPullDown(state, s.rows), s.moved);
        View v = readView(40);
        EXPECT_EQ(v.top, s.top);
        EXPECT_EQ(state.topIndex, s.top);
        EXPECT_EQ(v.highlighted, s.highlighted);
    }
    highlightItem(state, m.items[2]);
    EXPECT_TRUE(scrollPullDown(state, 2));
    EXPECT_EQ(readView(40).highlighted, 2) << "still shown on the first row";
    EXPECT_TRUE(scrollPullDown(state, 1));
    EXPECT_EQ(readView(40).highlighted, 3) << "moved to the first row shown";
    highlightItem(state, m.items[25]); // on the last row shown
    EXPECT_EQ(readView(40).top, 3);
    EXPECT_TRUE(scrollPullDown(state, -2));
    EXPECT_EQ(readView(40).top, 1);
    EXPECT_EQ(readView(40).highlighted, 23) << "moved to the last row shown";

    EXPECT_EQ(pullDownItemAt(state, 4, 2), m.items[1]);
    EXPECT_EQ(pullDownItemAt(state, 13, 24), m.items[23]);
    for (auto [col, row] : {std::pair{3, 5}, {14, 5}, {8, 1}, {8, 25}, {15, 5}})
        EXPECT_EQ(pullDownItemAt(state, static_cast<int16_t>(col), static_cast<int16_t>(row)),
                  nullptr)
            << col << "," << row;
    closePullDown(state);
    EXPECT_EQ(pullDownItemAt(state, 4, 2), nullptr);

    LongMenu fits(5);
    openPullDown(state, fits.heading);
    EXPECT_FALSE(scrollPullDown(state, 1));
    EXPECT_EQ(pullDownItemAt(state, 4, 6), fits.items[4]);
    EXPECT_EQ(pullDownItemAt(state, 4, 7), nullptr);
    closePullDown(state);
}

// A label wider than the screen: the frame ends in column 80, so its right
// column, the marks for items above and below among them, stays in view;
// closing puts back every cell.
TEST_F(PullDownWindowTest, AListWiderThanTheScreenEndsInTheLastColumn) {
    for (int n : {5, 40}) {
        SCOPED_TRACE(n);
        startRuntimeTest();
        LongMenu m(n);
        m.items[1]->label = model::str(std::string(100, 'W').c_str());
        auto before = gridSnapshot();
        PullDownState state;
        openPullDown(state, m.heading);
        int bottom = 2 + std::min(n, rowsUnderBar);
        EXPECT_EQ(m.heading->right, 80);
        EXPECT_EQ(rowText(3, 4, 79), std::string(76, 'W'));
        EXPECT_EQ(charAt(80, 2), vertical);
        EXPECT_EQ(charAt(80, bottom - 1), n > rowsUnderBar ? arrowDown : vertical);
        EXPECT_EQ(charAt(80, bottom), 0xD9) << "the frame's corner";
        highlightPrevItem(state);
        EXPECT_EQ(charAt(80, 2), n > rowsUnderBar ? arrowUp : vertical);
        EXPECT_EQ(pullDownItemAt(state, 79, 3), m.items[state.topIndex + 1]);
        closePullDown(state);
        EXPECT_EQ(gridSnapshot(), before);
    }
}

// A list whose only item is a separator has no item rows: highlighting it
// scrolls nothing, and closing puts every cell back.
TEST_F(PullDownWindowTest, OnlyATrailingSeparator) {
    auto s = model::screen("mainScreen", "");
    MenuHeading* h = s.heading("Odd");
    model::item(h, "---");
    runDialog(s.screen, modeDraw);
    auto before = gridSnapshot();
    PullDownState state;
    openPullDown(state, h);
    EXPECT_EQ(h->bottom, 2);
    highlightNextItem(state);
    highlightPrevItem(state);
    EXPECT_EQ(state.item, h->items);
    EXPECT_EQ(state.topIndex, 0);
    EXPECT_FALSE(scrollPullDown(state, 1));
    closePullDown(state);
    EXPECT_EQ(gridSnapshot(), before);
}

// The save area holds only the frame's cells on the grid, whatever the
// number of items.
TEST_F(PullDownWindowTest, SaveAreaCoversOnlyTheRowsShown) {
    static std::vector<size_t> asked;
    asked.clear();
    uint8_t* (*defaultHeap)(size_t) = saveAreaHeap;
    saveAreaHeap = [](size_t bytes) -> uint8_t* {
        asked.push_back(bytes);
        return new uint8_t[bytes];
    };
    for (int n : {5, 40, 40000}) {
        LongMenu m(n);
        PullDownState state;
        openPullDown(state, m.heading);
        closePullDown(state);
    }
    saveAreaHeap = defaultHeap;
    std::vector<size_t> expected = {12 * 6 * 2, 12 * 24 * 2, 12 * 24 * 2};
    EXPECT_EQ(asked, expected);
}

} // namespace

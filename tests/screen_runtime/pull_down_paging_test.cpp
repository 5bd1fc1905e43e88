// Home, End, PgUp and PgDn in an open pull-down longer than the rows under
// the bar, with separators among its items: where they leave the highlight
// and the window, the marks that follow, the marks' clicks, and that they
// do nothing while no pull-down is open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model_builder.h"
#include "screen_runtime/dialog.h"
#include "support/memory_device.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

constexpr int rowsShown = 23; // rows 2..24 under the bar
constexpr int listRows = 50;  // items 0..49, then a trailing separator
constexpr int lastTop = listRows - rowsShown;
constexpr int labelCol = 4, markCol = 14; // "Programs" in column 4, labels 10 wide
constexpr uint8_t vertical = 179, arrowUp = 24, arrowDown = 25;
const std::set<int> separators = {10, 23, 24, 46, 49};

// A main screen with one heading (hot key P): items "Item 00000" on, a
// separator where `separators` says and one more at the end.
struct PagedMenu {
    model::Items s = model::screen("mainScreen", "");
    MenuHeading* heading = s.heading("Programs", KeyAltP);

    PagedMenu() {
        for (int i = 0; i < listRows; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, "Item %05d", i);
            model::item(heading, separators.count(i) ? "----------" : label, 0,
                        model::recordCommand);
        }
        model::item(heading, "-");
        s.selection(KeyF10);
        runDialog(s.screen, modeDraw);
    }
};

// The item on a row of the open pull-down, or -1 for a separator.
int itemOnRow(int row) {
    int index = -1;
    std::string text = rowText(row, labelCol, labelCol + 9);
    return std::sscanf(text.c_str(), "Item %d", &index) == 1 ? index : -1;
}

struct View {
    int top = -1, highlighted = -1;
};

// What the grid shows: the first item of the window and the highlighted
// one. Fails where the rows do not follow the list or the marks do not say
// what lies above and below the window.
View readView() {
    View v;
    for (int row = 2; row < 2 + rowsShown; ++row) {
        int index = itemOnRow(row);
        if (index >= 0 && v.top < 0) v.top = index - (row - 2);
        if (attrAt(labelCol, row) == styleAttr(1)) v.highlighted = index;
    }
    for (int row = 2; row < 2 + rowsShown; ++row) {
        int index = itemOnRow(row);
        if (index >= 0) {
            EXPECT_EQ(index, v.top + row - 2) << "row " << row;
        } else {
            EXPECT_TRUE(separators.count(v.top + row - 2)) << "row " << row;
        }
    }
    EXPECT_EQ(charAt(markCol, 2), v.top > 0 ? arrowUp : vertical);
    EXPECT_EQ(charAt(markCol, 1 + rowsShown), v.top < lastTop ? arrowDown : vertical);
    return v;
}

struct PullDownPagingTest : ::testing::Test {
    void SetUp() override { startRuntimeTest(); }
};

TEST_F(PullDownPagingTest, HomeEndAndPagesMoveByTheWindowSkipSeparatorsAndStopAtTheEnds) {
    struct Case {
        const char* keys;
        int highlighted, top;
    } cases[] = {
        {"<Home>", 0, 0},
        {"<End>", 48, lastTop}, // the separator before the trailing one is passed over
        {"<End><Home>", 0, 0},
        {"<PgDn>", 22, 0},            // from just before the first item: a window down
        {"<PgUp>", lastTop, lastTop}, // from just after the last: a window up
        {"<Down><PgDn>", 25, 25},     // 23 and 24 are separators: on to 25, the window as far
        {"<Down><PgDn><PgDn>", 48, lastTop},
        {"<Down><PgDn><PgDn><PgDn>", 48, lastTop}, // the end: no wrap
        {"<End><PgDn>", 48, lastTop},
        {"<Home><PgUp>", 0, 0},
        {"<End><PgUp>", 25, 4}, // the highlight keeps its row
        {"<End><PgUp><PgUp>", 2, 0},
        {"<End><PgUp><PgUp><PgUp>", 0, 0},
        // 33 - 23 is a separator: back on to 9
        {"<Down><PgDn><Down><Down><Down><Down><Down><Down><Down><Down><PgUp>", 9, 1},
        {"<End><Up>", 47, lastTop},
        {"<Home><Down>", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        startRuntimeTest();
        PagedMenu m;
        queueScript(std::string("<AltP>") + c.keys);
        EXPECT_THROW(runDialog(m.s.screen, modeInteract), KeyQueueEmpty);
        View v = readView();
        EXPECT_EQ(v.highlighted, c.highlighted);
        EXPECT_EQ(v.top, c.top);

        startRuntimeTest();
        PagedMenu again;
        auto before = gridSnapshot();
        queueScript(std::string("<AltP>") + c.keys + "<Esc><F10>");
        EXPECT_EQ(runDialog(again.s.screen, modeInteract), KeyF10);
        EXPECT_EQ(gridSnapshot(), before) << "closing puts back every cell";
        EXPECT_TRUE(model::calls.empty());
    }
}

// The page keys act on the highlighted item's list: Enter after them runs
// the item they reached.
TEST_F(PullDownPagingTest, EnterRunsTheItemThePageKeysReached) {
    PagedMenu m;
    queueScript("<AltP><PgDn><PgDn><Enter><F10>");
    EXPECT_EQ(runDialog(m.s.screen, modeInteract), KeyF10);
    ASSERT_EQ(model::calls.size(), 1u);
    EXPECT_STREQ(model::calls[0].item->label, "Item 00045"); // 22, then a window on
}

// A click on a mark scrolls the window by its height, as far as the list
// goes; the highlight stays while shown and otherwise moves to the nearest
// shown item that is no separator. Where no mark shows, the click does
// nothing.
TEST_F(PullDownPagingTest, AClickOnAMarkScrollsByAWindow) {
    struct Click {
        int row;
        int top, highlighted;
    };
    struct Case {
        const char* keys;
        std::vector<Click> clicks;
    } cases[] = {
        {"", {{2, 0, -1}, {24, 23, -1}, {24, lastTop, -1}, {24, lastTop, -1}, {2, 4, -1}}},
        {"<Down>", {{24, 23, 25}, {2, 0, 22}}},
        {"<End>", {{2, 4, 26}, {24, lastTop, 27}}},
    };
    for (const Case& c : cases) {
        for (size_t k = 1; k <= c.clicks.size(); ++k) {
            SCOPED_TRACE(std::string(c.keys) + " and " + std::to_string(k) + " clicks");
            startRuntimeTest();
            PagedMenu m;
            queueScript(std::string("<AltP>") + c.keys);
            for (size_t i = 0; i < k; ++i)
                queueClick(markCol, c.clicks[i].row);
            EXPECT_THROW(runDialog(m.s.screen, modeInteract), KeyQueueEmpty);
            View v = readView();
            EXPECT_EQ(v.top, c.clicks[k - 1].top);
            EXPECT_EQ(v.highlighted, c.clicks[k - 1].highlighted);
        }
    }
}

// Without an open pull-down the page keys do nothing, in a field or not;
// Home and End stay the field's.
TEST_F(PullDownPagingTest, PageKeysDoNothingWithoutAnOpenPullDown) {
    for (bool withField : {false, true}) {
        SCOPED_TRACE(withField);
        char buffer[11] = {};
        auto run = [&](const char* keys) {
            startRuntimeTest();
            std::memset(buffer, 0, sizeof buffer);
            PagedMenu m;
            if (withField) m.s.field(30, 10, 10, buffer);
            m.s.selection(KeyF9);
            queueScript(keys);
            EXPECT_THROW(runDialog(m.s.screen, modeInteract), KeyQueueEmpty);
            return std::pair{gridSnapshot(), std::string(buffer)};
        };
        auto plain = run("ab<Home>c");
        EXPECT_EQ(run("ab<PgUp><PgDn><Home><PgDn>c"), plain);
        if (withField) {
            EXPECT_EQ(plain.second, "cb"); // typed over, at the start
        }
    }
}

} // namespace

// Mouse reports in the dialog loop on the memory device: what a click does
// on headings, pull-down items, selections, fields and anything else, and
// what the wheel does; each case checks the state it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model_builder.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

// Feeds queued mouse reports and keys to runDialog on an in-memory terminal, then checks which
// commands ran, what the cells show, what the buffers hold and where the cursor stands. The order
// is reset, build the model, queue the input, run: the reset empties both the terminal and the
// model, so table-driven tests repeat it for every row. A run ends either with the key runDialog
// returns or, through runOut, with the exception raised when the queue is empty. Open headings and
// highlights are recognised by cell attribute, which works because the test palette gives every
// style its own.
constexpr int16_t runMode = modeDraw | modeInteract;

// Bar: " " then "  File" (heading at column 4, cells 3..8) and "  Tools"
// (column 10, cells 9..15). File's pull-down: frame columns 3..8, rows
// 2..5; "Open" on row 2, a separator on row 3, "Save" on row 4, labels in
// columns 4..7.
struct MouseScreen {
    // Members initialise in declaration order, and the ones below depend on it: headings need the
    // screen, items need their heading. The order of the item calls is also the order of the rows
    // in the pull-down.
    model::Items s = model::screen("mainScreen", "");
    MenuHeading* file = s.heading("File", KeyAltF);
    MenuHeading* tools = s.heading("Tools", KeyAltT);
    MenuItem* open = model::item(file, "Open", KeyAltO, model::recordCommand);
    MenuItem* separator = model::item(file, "-");
    MenuItem* save = model::item(file, "Save", KeyAltS, model::recordCommand);
    MenuItem* quillet = model::item(tools, "Quillet", KeyAltQ, model::recordCommand);
    // The fields point straight at these arrays, so typing in the dialog changes them and the
    // struct must stay alive and in place while the dialog runs. 21 bytes hold the 20 characters
    // allowed by maxLen plus the terminator.
    char name[21] = "abc";
    char longText[21] = "abcdefghij";
    char fixed[9] = "fixed";
    FieldItem* nameField;
    FieldItem* longField;
    MouseScreen() {
        s.text(40, 15, "Just text");
        // As the first field that takes input, this one has the focus when the dialog starts, so a
        // case whose clicks change nothing leaves the cursor at column 20, row 10.
        nameField = s.field(20, 10, 8, name, 20);     // columns 20..27
        // Ten characters in a window of five cells: this is the field that has to scroll.
        longField = s.field(20, 12, 5, longText, 20); // columns 20..24
        s.field(20, 14, 8, fixed, 8, FieldNoUpdate);  // never focused
        s.selection(KeyAltK, "Ok", 5, 20);            // columns 5..6
        s.selection(KeyEsc, "Cancel", 15, 20);        // columns 15..20
        // Logs a null item with a note, which ran() reports as "selection". After this command the
        // dialog goes on instead of ending with KeyAltR.
        s.selection(KeyAltR, "Record", 30, 20, [](MenuItem*) -> int16_t {
            model::calls.push_back({nullptr, 0, "selection"});
            return 0;
        });
    }
};

struct MouseClickTest : ::testing::Test {
    void SetUp() override { startRuntimeTest(); }
};

// Runs the dialog until the queued input runs out; the state stays.
void runOut(Screen* screen) {
    // A dialog that ended on a key would return without throwing and fail here. The second check
    // makes sure the mouse events were consumed too, so a case cannot pass with part of its input
    // unread.
    EXPECT_THROW(runDialog(screen, runMode), KeyQueueEmpty);
    EXPECT_EQ(memoryDeviceState.nextEvent, memoryDeviceState.events.size());
}

// What the commands logged, in call order: the item's label for a menu command, the note where no
// item was recorded.
std::vector<std::string> ran() {
    std::vector<std::string> labels;
    for (const auto& c : model::calls)
        labels.push_back(c.item ? c.item->label : c.note);
    return labels;
}

// Which heading shows open on the bar (style 4), or "".
std::string openHeading(const MouseScreen& m) {
    // The builder does not set h->col; it has a useful value only after the dialog has laid out
    // the bar, so call this after a run.
    for (const MenuHeading* h : {m.file, m.tools})
        if (attrAt(h->col, 1) == styleAttr(4)) return h->label;
    return "";
}

// Which item of File's pull-down shows highlighted (style 1), or "".
std::string highlightedItem() {
    // Tied to MouseScreen's layout: column 4 is the first label cell, and rows 2 and 4 are the two
    // items around the separator.
    if (attrAt(4, 2) == styleAttr(1)) return "Open";
    if (attrAt(4, 4) == styleAttr(1)) return "Save";
    return "";
}

// Press and release are separate helpers for the cases where the two halves land on different
// cells or have something between them.
void press(int col, int row) {
    queueMouse(0, true, col, row);
}
void release(int col, int row) {
    queueMouse(0, false, col, row);
}

// A heading's clickable cells include the blank before its label, so column 3 opens File and
// column 9 already belongs to Tools. Only the left button counts, and an open pull-down closes on
// a second click on its heading or a click elsewhere, but not on its own frame or separator.
TEST_F(MouseClickTest, HeadingsOpenAndCloseTheirPullDowns) {
    struct Case {
        const char* what;
        void (*input)();
        const char* open;
    } cases[] = {
        {"click on a heading's label", [] { queueClick(5, 1); }, "File"},
        {"click on the blank before a heading", [] { queueClick(3, 1); }, "File"},
        {"click on the blank after a heading", [] { queueClick(9, 1); }, "Tools"},
        {"click on the open heading closes it",
         [] {
             queueClick(5, 1);
             queueClick(6, 1);
         },
         ""},
        {"click on another heading opens that one",
         [] {
             queueClick(5, 1);
             queueClick(12, 1);
         },
         "Tools"},
        {"click on the bar past the headings", [] { queueClick(40, 1); }, ""},
        {"right button on a heading", [] { queueMouse(2, true, 5, 1); }, ""},
        {"middle button on a heading", [] { queueMouse(1, true, 5, 1); }, ""},
        {"click outside the open pull-down closes it",
         [] {
             queueClick(5, 1);
             queueClick(60, 8);
         },
         ""},
        {"click on the pull-down's frame keeps it open",
         [] {
             // Column 8 is the right edge of the frame and row 5 its bottom edge, so neither click
             // touches an item.
             queueClick(5, 1);
             queueClick(8, 2);
             queueClick(5, 5);
         },
         "File"},
        {"click on a separator keeps it open",
         [] {
             queueClick(5, 1);
             queueClick(5, 3);
         },
         "File"},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MouseScreen m;
        // Draws without reading input, which gives the picture with all pull-downs closed. It has
        // to come before the case queues its clicks.
        runDialog(m.s.screen, modeDraw);
        auto drawn = gridSnapshot();
        c.input();
        runOut(m.s.screen);
        EXPECT_EQ(openHeading(m), c.open) << c.what;
        EXPECT_EQ(highlightedItem(), "") << c.what;
        EXPECT_TRUE(model::calls.empty()) << c.what;
        EXPECT_STREQ(m.name, "abc") << c.what;
        // When no heading should be open, the cells the pull-down covered must have been restored
        // exactly, not just the bar.
        if (!*c.open) {
            EXPECT_EQ(gridSnapshot(), drawn) << c.what << ": the screen as before";
        }
    }
}

// The press picks the item and the release runs it only if that item is still the one picked. A
// release elsewhere leaves the pull-down open with the pressed item highlighted.
TEST_F(MouseClickTest, ItemsHighlightOnPressAndRunOnReleaseOverTheSameItem) {
    struct Case {
        const char* what;
        void (*input)();
        std::vector<std::string> ran;
        const char* open;
        const char* highlighted;
    } cases[] = {
        {"press on an item highlights it",
         [] {
             queueClick(5, 1);
             press(5, 2);
         },
         {},
         "File",
         "Open"},
        {"click on an item runs it and closes the pull-down",
         [] {
             queueClick(5, 1);
             queueClick(5, 4);
         },
         {"Save"},
         "",
         ""},
        {"click on the label's last cell",
         [] {
             queueClick(5, 1);
             queueClick(7, 2);
         },
         {"Open"},
         "",
         ""},
        {"release over another item runs nothing",
         [] {
             queueClick(5, 1);
             press(5, 2);
             release(5, 4);
         },
         {},
         "File",
         "Open"},
        {"release outside runs nothing",
         [] {
             queueClick(5, 1);
             press(5, 4);
             release(40, 10);
         },
         {},
         "File",
         "Save"},
        {"release without a press runs nothing",
         [] {
             queueClick(5, 1);
             release(5, 2);
         },
         {},
         "File",
         ""},
        {"a key between press and release",
         [] {
             // KeyDown moves the highlight from Open over the separator to Save. The release over
             // Open then runs nothing and does not pull the highlight back.
             queueClick(5, 1);
             press(5, 2);
             queueKey(KeyDown);
             release(5, 2);
         },
         {},
         "File",
         "Save"},
        {"press on an item, then on a heading",
         [] {
             // Opening Tools must drop the press still pending on Open, so the later click runs
             // Quillet alone.
             queueClick(5, 1);
             press(5, 2);
             queueClick(12, 1);
             queueClick(12, 2);
         },
         {"Quillet"},
         "",
         ""},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MouseScreen m;
        c.input();
        runOut(m.s.screen);
        EXPECT_EQ(ran(), c.ran) << c.what;
        EXPECT_EQ(openHeading(m), c.open) << c.what;
        EXPECT_EQ(highlightedItem(), c.highlighted) << c.what;
        EXPECT_STREQ(m.name, "abc") << c.what;
    }
}

TEST_F(MouseClickTest, ClickOnAnItemActsOnThePullDownOnly) {
    MouseScreen m;
    queueClick(5, 1);
    queueClick(5, 2);
    runOut(m.s.screen);
    EXPECT_EQ(ran(), std::vector<std::string>{"Open"});
    // The pull-down lies over the main screen, and a click that reached past it could have moved
    // the focus or the cursor.
    EXPECT_EQ(memoryDeviceState.presentedCol, 20) << "the name field keeps the focus";
    EXPECT_EQ(memoryDeviceState.presentedRow, 10);
}

TEST_F(MouseClickTest, SelectionsTakeTheFocusAndActAsEnter) {
    struct Case {
        const char* what;
        void (*input)();
        // Also chooses how the case is run: a nonzero key must be returned by runDialog, while 0
        // means the input has to run out.
        KeyCode result; // 0: the dialog goes on
        std::vector<std::string> ran;
    } cases[] = {
        {"click on a selection ends the dialog with its key",
         [] { queueClick(6, 20); },
         KeyAltK,
         {}},
        {"click on an Esc selection", [] { queueClick(15, 20); }, KeyEsc, {}},
        {"click on a selection with a command runs it",
         [] { queueClick(33, 20); },
         0,
         {"selection"}},
        {"release elsewhere only focuses",
         [] {
             // Ok covers columns 5..6, so column 8 is off its label and the press stays without
             // effect beyond the focus.
             press(5, 20);
             release(8, 20);
         },
         0,
         {}},
        {"release on another selection only focuses",
         [] {
             press(5, 20);
             release(15, 20);
         },
         0,
         {}},
        {"with a pull-down open a click only closes it",
         [] {
             // The second click lands right on Ok, yet it is used up by closing the pull-down;
             // were it passed on, the dialog would end with KeyAltK.
             queueClick(5, 1);
             queueClick(5, 20);
         },
         0,
         {}},
        {"click beside the label", [] { queueClick(7, 20); }, 0, {}},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MouseScreen m;
        c.input();
        if (c.result) {
            EXPECT_EQ(runDialog(m.s.screen, runMode), c.result) << c.what;
            // The dialog must not end before it has read everything that was queued.
            EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size()) << c.what;
        } else {
            runOut(m.s.screen);
        }
        EXPECT_EQ(ran(), c.ran) << c.what;
        EXPECT_EQ(openHeading(m), "") << c.what;
        EXPECT_STREQ(m.name, "abc") << c.what;
    }
}

// The release at column 1 misses the label, so the selection gets the focus without being acted
// on. The shape 0x2020 is how a hidden cursor is presented.
TEST_F(MouseClickTest, PressFocusesASelectionAndHidesTheFieldCursor) {
    MouseScreen m;
    press(5, 20);
    release(1, 20);
    runOut(m.s.screen);
    EXPECT_EQ(attrAt(5, 20), styleAttr(1)) << "Ok highlighted";
    EXPECT_EQ(memoryDeviceState.presentedShape, 0x2020);
    // Enter now acts on the selection that has the focus.
    startRuntimeTest();
    // The reset discarded the first model, so a new one is needed. Enter returning Ok's key proves
    // that the press moved the real focus and not just the highlight.
    MouseScreen again;
    press(5, 20);
    release(1, 20);
    queueKey(KeyEnter);
    EXPECT_EQ(runDialog(again.s.screen, runMode), KeyAltK);
}

// The clicked cell is mapped to a text position, bounded by the text's length. With "abc" at
// column 20, column 22 is index 2 and typing Z gives "abZ"; column 27 is cut back to index 3,
// column 23, and gives "abcZ".
TEST_F(MouseClickTest, ClickInAFieldPutsTheCursorThereAndTypesNothing) {
    struct Case {
        const char* what;
        void (*input)();
        int col, row;     // where the cursor stands afterwards
        const char* name; // the name field after typing "Z" there
        const char* longText;
    } cases[] = {
        {"first cell", [] { queueClick(20, 10); }, 20, 10, "Zbc", "abcdefghij"},
        {"on a character", [] { queueClick(22, 10); }, 22, 10, "abZ", "abcdefghij"},
        {"just past the text", [] { queueClick(23, 10); }, 23, 10, "abcZ", "abcdefghij"},
        {"past the text's end: bounded by it", [] { queueClick(27, 10); }, 23, 10, "abcZ",
         "abcdefghij"},
        {"another field takes the focus from its start", [] { queueClick(22, 12); }, 22, 12, "abc",
         "abZdefghij"},
        {"a scrolled field: the clicked character under the window",
         [] {
             queueClick(20, 12);
             queueKey(KeyEnd); // scrolls: "ghij" shown, the cursor after it
             // The window starts at index 6, so column 21 means index 6 + 1 = 7, the "h", and Z
             // turns the text into "abcdefgZij".
             queueClick(21, 12);
         },
         21, 12, "abc", "abcdefgZij"},
        {"a scrolled field: bounded by the text's end",
         [] {
             queueClick(20, 12);
             queueKey(KeyEnd);
             queueClick(24, 12);
         },
         24, 12, "abc", "abcdefghijZ"},
        {"a field that takes no input", [] { queueClick(21, 14); }, 20, 10, "Zbc", "abcdefghij"},
        {"plain text", [] { queueClick(42, 15); }, 20, 10, "Zbc", "abcdefghij"},
        {"right button", [] { queueMouse(2, true, 22, 10); }, 20, 10, "Zbc", "abcdefghij"},
        {"the wheel without a pull-down",
         [] {
             queueMouse(65, true, 22, 10);
             queueMouse(64, true, 22, 12);
         },
         20, 10, "Zbc", "abcdefghij"},
        {"from a selection back to a field",
         [] {
             queueClick(7, 20); // beside the label: nothing
             press(5, 20);
             release(1, 1);
             queueClick(21, 10);
         },
         21, 10, "aZc", "abcdefghij"},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MouseScreen m;
        c.input();
        runOut(m.s.screen);
        EXPECT_STREQ(m.name, "abc") << c.what << ": nothing typed by the clicks";
        EXPECT_STREQ(m.longText, "abcdefghij") << c.what;
        EXPECT_EQ(memoryDeviceState.presentedCol, c.col) << c.what;
        EXPECT_EQ(memoryDeviceState.presentedRow, c.row) << c.what;
        EXPECT_NE(memoryDeviceState.presentedShape, 0x2020) << c.what << ": the cursor shows";

        // Second run with the same clicks plus a typed Z: the first run shows where the cursor is
        // drawn, this one that the edit position agrees with it.
        startRuntimeTest();
        MouseScreen typed;
        c.input();
        queueText("Z");
        runOut(typed.s.screen);
        EXPECT_STREQ(typed.name, c.name) << c.what;
        EXPECT_STREQ(typed.longText, c.longText) << c.what;
    }
}

// Each step moves the highlight by one item, skips the separator and wraps at both ends. With
// nothing highlighted, down (65) starts at the first item and up (64) at the last; Enter then
// reveals which item was reached.
TEST_F(MouseClickTest, TheWheelMovesTheHighlightOfAnOpenPullDown) {
    struct Case {
        const char* what;
        std::vector<uint8_t> wheel;
        std::vector<std::string> ranOnEnter;
    } cases[] = {
        {"down once: the first item", {65}, {"Open"}},
        {"down twice: over the separator", {65, 65}, {"Save"}},
        {"down three times: around", {65, 65, 65}, {"Open"}},
        {"up once: the last item", {64}, {"Save"}},
        {"down then up", {65, 65, 64}, {"Open"}},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MouseScreen m;
        queueClick(5, 1);
        for (uint8_t b : c.wheel)
            queueMouse(b, true, 50, 15); // wherever the pointer is
        queueKey(KeyEnter);
        runOut(m.s.screen);
        EXPECT_EQ(ran(), c.ranOnEnter) << c.what;
    }
}

// Forty items under "Long" (heading at column 4): 23 rows show, rows 2..24.
struct LongPullDown {
    model::Items s = model::screen("mainScreen", "");
    MenuHeading* heading = s.heading("Long", KeyAltL);
    LongPullDown() {
        for (int i = 1; i <= 40; ++i)
            model::item(heading, ("Item " + std::to_string(i)).c_str(), 0, model::recordCommand);
        s.selection(KeyF10);
    }
};

// Here the wheel moves the window instead of the highlight, one row a step and without wrapping.
// With 40 items and 23 rows the last possible first row is 40 - 23 + 1 = 18, reached after 17
// steps. A highlight stays on its item while that is visible: one step down leaves Item 2 on the
// top row, a second pushes the highlight to Item 3.
TEST_F(MouseClickTest, TheWheelScrollsAPullDownTallerThanTheScreen) {
    struct Case {
        const char* what;
        std::vector<uint8_t> wheel; // turned after the pull-down opens
        bool highlightSecond;       // Down twice first: "Item 2" highlighted
        const char* firstShown;
        const char* lastShown;
        const char* ranOnEnter; // "" when nothing is highlighted
    } cases[] = {
        {"down three", {65, 65, 65}, false, "Item 4", "Item 26", ""},
        {"down as far as it goes, and on", std::vector<uint8_t>(30, 65), false, "Item 18",
         "Item 40", ""},
        {"up at the top: no wrap", {64, 64}, false, "Item 1", "Item 23", ""},
        {"down and up again", {65, 65, 65, 64}, false, "Item 3", "Item 25", ""},
        {"the highlight kept while shown", {65}, true, "Item 2", "Item 24", "Item 2"},
        {"the highlight follows the window", {65, 65}, true, "Item 3", "Item 25", "Item 3"},
    };
    for (const Case& c : cases) {
        // Once to look at the window, once more with Enter after the wheel.
        for (bool enter : {false, true}) {
            startRuntimeTest();
            LongPullDown m;
            queueClick(5, 1);
            if (c.highlightSecond) queueKeys({KeyDown, KeyDown});
            for (uint8_t b : c.wheel)
                queueMouse(b, true, 8, 10);
            if (enter) queueKey(KeyEnter);
            runOut(m.s.screen);
            // This pass only asks what Enter ran; the rows are checked in the pass without it,
            // while the pull-down is still showing.
            if (enter) {
                EXPECT_EQ(ran(), *c.ranOnEnter ? std::vector<std::string>{c.ranOnEnter}
                                               : std::vector<std::string>{})
                    << c.what;
                continue;
            }
            // Reads just as many cells as the label has, from column 4: "Item 26" is columns
            // 4..10.
            auto shownAt = [](int row, const char* label) {
                return rowText(row, 4, 3 + static_cast<int>(std::strlen(label)));
            };
            EXPECT_EQ(shownAt(2, c.firstShown), c.firstShown) << c.what;
            EXPECT_EQ(shownAt(24, c.lastShown), c.lastShown) << c.what;
            EXPECT_TRUE(model::calls.empty()) << c.what;
        }
    }
}

// A click has to be translated through the scroll offset. After five steps row 2 shows Item 6;
// reopening starts at the top again, so row 24 is item 1 + 22 = 23.
TEST_F(MouseClickTest, ClickOnAnItemOfAScrolledPullDownRunsTheItemShownThere) {
    LongPullDown m;
    queueClick(5, 1);
    for (int i = 0; i < 5; ++i)
        queueMouse(65, true, 8, 10);
    queueClick(6, 2);  // the first row shows "Item 6"
    queueClick(5, 1);  // open again: from the top
    queueClick(6, 24); // "Item 23"
    runOut(m.s.screen);
    EXPECT_EQ(ran(), (std::vector<std::string>{"Item 6", "Item 23"}));
}

// Only the dialog on top gets the clicks. Yes ends the popup but not the main screen, which goes
// on reading and takes the last click itself, so the result is KeyAltK and not KeyAltY.
TEST_F(MouseClickTest, ClicksReachTheInnermostDialogAndTheOuterOneAfterwards) {
    MouseScreen m;
    auto p = model::popup("popAsk", 30, 5, 50, 9);
    p.text(32, 6, "Sure?");
    p.selection(KeyAltY, "Yes", 33, 8);
    p.selection(KeyAltN, "No", 40, 8);
    m.s.popupSelection(KeyAltA, "popAsk", "Ask", 50, 20);
    queueClick(51, 20); // opens the popup
    queueClick(5, 1);   // the main screen's bar is not the popup's: nothing
    queueClick(34, 8);  // Yes ends the popup
    queueClick(5, 20);  // Ok ends the main screen
    EXPECT_EQ(runDialog(m.s.screen, runMode), KeyAltK);
    EXPECT_EQ(memoryDeviceState.nextEvent, memoryDeviceState.events.size());
    EXPECT_EQ(openHeading(m), "");
}

TEST_F(MouseClickTest, ClicksOutsideADialogAreSwallowed) {
    MouseScreen m;
    // The drawing pass returns at once, leaving a heading on the grid under the click but no
    // dialog to act on it; termReadKey then skips the mouse report and returns the key behind it.
    runDialog(m.s.screen, modeDraw);
    queueClick(5, 1);
    queueKey(KeyEsc);
    EXPECT_EQ(termReadKey(), KeyEsc) << "no dialog runs: the click does nothing";
}

} // namespace

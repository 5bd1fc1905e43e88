// Drawing screens and popups: the drawing pass, the title and the menu bar,
// fields, frames, the popup's opening animation, nesting and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_recorder.h"
#include "model_builder.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

// Receives a record of each window clear while a test points it at its own vector; null means that
// nothing is recorded. The intermediate frames of an opening popup are overwritten by the time
// runPopup or growBox returns, so the tests rebuild them from these records. An entry pairs a
// rectangle with the grid as it stood just before the clear, which is what the previous step had
// drawn.
std::vector<ClearStep>* clearSteps = nullptr;

// The names follow the GNU linker's --wrap scheme: references to the mangled
// termClearWindow(short, short, short, short) go to the __wrap_ function, and the __real_ name
// reaches the wrapped one. extern "C" keeps these spellings from being mangled again. If the
// signature of termClearWindow changes, the four trailing s letters must change with it.
extern "C" void __real__Z15termClearWindowssss(int16_t, int16_t, int16_t, int16_t);
extern "C" void __wrap__Z15termClearWindowssss(int16_t left, int16_t top, int16_t right,
                                               int16_t bottom) {
    // The snapshot has to come before the real clear; taken afterwards, it would have lost the
    // frame the previous step left in this rectangle.
    if (clearSteps) clearSteps->push_back({{left, top, right, bottom}, gridSnapshot()});
    __real__Z15termClearWindowssss(left, top, right, bottom);
}

namespace {

// Columns and rows count from 1, and a row takes 160 bytes: 80 cells of a character byte followed
// by an attribute byte. Column 10 of row 5 is at 4 * 160 + 9 * 2 = 658, its attribute at 659.
// Nothing is range-checked, so the grid must be a full snapshot.
uint8_t cellChar(const std::vector<uint8_t>& grid, int col, int row) {
    return grid[(row - 1) * 160 + (col - 1) * 2];
}
uint8_t cellAttr(const std::vector<uint8_t>& grid, int col, int row) {
    return grid[(row - 1) * 160 + (col - 1) * 2 + 1];
}

// Fills the grid with a pattern in which every cell differs from its
// neighbours, so a cell put back in the wrong place shows.
void patternGrid() {
    for (int i = 0; i < screenCellCount; ++i) {
        // Letters repeat after 26 cells and attributes after 7, so a pair comes back only after
        // 182 cells. The cell one row down is 80 further on, which shifts the letter by 2 and the
        // attribute by 3.
        screenCells[2 * i] = static_cast<uint8_t>('A' + i % 26);
        screenCells[2 * i + 1] = static_cast<uint8_t>(i % 7 + 1);
    }
}

// googletest builds a new fixture for every test, so the heap pointer is captured before SetUp
// runs, and TearDown puts it back even when an ASSERT has ended the test early.
struct DrawTest : ::testing::Test {
    void SetUp() override { startRuntimeTest(); }
    void TearDown() override {
        // The vectors are locals of the tests, so a pointer left here would dangle in the next
        // test.
        clearSteps = nullptr;
        saveAreaHeap = defaultHeap;
    }
    uint8_t* (*defaultHeap)(size_t) = saveAreaHeap;
};

// Stands in for saveAreaHeap to act out an allocation that fails, whatever the size asked for.
uint8_t* refusingHeap(size_t) {
    return nullptr;
}

// Runs with modeDraw alone, so no script is queued and the dialog returns 0 after painting.
TEST_F(DrawTest, DrawingPassPaintsBackgroundTitleTextsLabelsAndFields) {
    char buf[16] = "ab";
    auto s = model::screen("mainScreen", "Tolvane Launcher"); // 16 characters
    s.text(5, 5, "Hello");
    s.selection(KeyAltO, "Ok", 5, 7);
    s.selection(KeyEsc); // no label: draws nothing
    FieldItem* f = s.field(10, 9, 6, buf);
    // A leftover scroll of 1 would show "b" on the first cell; the drawing pass has to reset it to
    // 0 so that the field starts with "ab".
    f->scroll = 1;

    EXPECT_EQ(runDialog(s.screen, modeDraw), 0);

    // The 16 characters leave 80 - 16 = 64 blanks, 32 on either side, and the whole row takes
    // style 2, blanks included.
    EXPECT_EQ(rowText(1), std::string(32, ' ') + "Tolvane Launcher" + std::string(32, ' '));
    for (int col : {1, 40, 80})
        EXPECT_EQ(attrAt(col, 1), styleAttr(2));
    EXPECT_EQ(charAt(1, 2), 176);
    EXPECT_EQ(attrAt(1, 2), 3); // colour adapter background
    EXPECT_EQ(charAt(80, 25), 176);
    EXPECT_EQ(rowText(5, 5, 9), "Hello");
    EXPECT_EQ(attrAt(5, 5), styleAttr(0));
    EXPECT_EQ(rowText(7, 5, 6), "Ok");
    EXPECT_EQ(attrAt(5, 7), styleAttr(0)); // drawn, not focused
    EXPECT_EQ(f->scroll, 0);
    // Six cells from column 10 end at column 15. The two characters are padded with blanks in the
    // field style, and column 16 still holds the background.
    EXPECT_EQ(rowText(9, 10, 15), "ab    ");
    EXPECT_EQ(attrAt(15, 9), styleAttr(3));
    EXPECT_EQ(charAt(16, 9), 176);
    EXPECT_EQ(styleDepth, 0);
    EXPECT_EQ(cursorCol, 1); // a drawn-only dialog leaves the write position at (1, 1)
    EXPECT_EQ(cursorRow, 1);
}

TEST_F(DrawTest, MonochromeBackgroundUsesAttributeSeven) {
    // Starts the runtime a second time, after SetUp, now with the flag that selects the monochrome
    // case.
    startRuntimeTest(true);
    auto s = model::screen("mainScreen", "");
    runDialog(s.screen, modeDraw);
    // An empty title still paints its row: blanks in style 2, not the background character.
    EXPECT_EQ(rowText(1), std::string(80, ' '));
    EXPECT_EQ(attrAt(1, 1), styleAttr(2));
    EXPECT_EQ(attrAt(1, 2), 7);
}

// The left margin is (80 - length) / 2 rounded down, so an odd blank goes to the right: 21
// characters get 29 blanks before them and 30 after. A title of 90 keeps its first 80 characters,
// here 40 a's and 40 of the 50 b's.
TEST_F(DrawTest, TitleIsCentredAndCutToTheLine) {
    struct Case {
        std::string title;
        std::string row;
    } cases[] = {
        {std::string(20, 'x'), std::string(30, ' ') + std::string(20, 'x') + std::string(30, ' ')},
        {std::string(21, 'y'), std::string(29, ' ') + std::string(21, 'y') + std::string(30, ' ')},
        {std::string(80, 'z'), std::string(80, 'z')},
        {std::string(40, 'a') + std::string(50, 'b'), std::string(40, 'a') + std::string(40, 'b')},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        auto s = model::screen("mainScreen", c.title.c_str());
        runDialog(s.screen, modeDraw);
        EXPECT_EQ(rowText(1), c.row) << c.title.size();
        EXPECT_EQ(charAt(1, 2), 176) << "nothing spills onto row 2";
    }
}

// The bar starts with one blank and puts two more before each heading. "File" therefore begins at
// column 1 + 2 + 1 = 4 and ends at 7, and "Tools" begins at column 10 and ends at 14, leaving 66
// blanks. The row has no trace of the title.
TEST_F(DrawTest, MenuBarLaysOutHeadingsAndHidesTheTitle) {
    auto s = model::screen("mainScreen", "A Title");
    MenuHeading* file = s.heading("File");
    model::item(file, "Open", 0, model::recordCommand);
    MenuHeading* tools = s.heading("Tools");
    model::item(tools, "Quillet", 0, model::recordCommand);

    runDialog(s.screen, modeDraw);

    EXPECT_EQ(rowText(1), "   File  Tools" + std::string(66, ' '));
    EXPECT_EQ(attrAt(4, 1), styleAttr(2));
    EXPECT_EQ(file->col, 4);
    EXPECT_EQ(tools->col, 10);
    EXPECT_EQ(file->row, 1);

    // Without modeDraw the bar is laid out but not written.
    file->col = tools->col = 0;
    // With the grid zeroed, a 0 at the first heading's cell proves that the second run wrote
    // nothing there, while the columns, also reset, must be computed again.
    std::memset(screenCells, 0, sizeof screenCells);
    runDialog(s.screen, 0);
    EXPECT_EQ(file->col, 4);
    EXPECT_EQ(tools->col, 10);
    EXPECT_EQ(charAt(4, 1), 0);
}

// Four headings of 30 characters need 1 + 4 * 32 = 129 columns. Only the writing is cut at 80; the
// layout still gives the last heading its column, 1 + 96 + 3 = 100, off the screen.
TEST_F(DrawTest, MenuBarLongerThanTheLineIsCut) {
    auto s = model::screen("mainScreen", "");
    std::string label(30, 'h');
    MenuHeading* h[4];
    for (auto& heading : h) {
        heading = s.heading(label.c_str());
        model::item(heading, "x", 0, model::recordCommand);
    }
    runDialog(s.screen, modeDraw);
    std::string expected = " ";
    for (int i = 0; i < 4; ++i)
        expected += "  " + label;
    EXPECT_EQ(rowText(1), expected.substr(0, 80));
    EXPECT_EQ(h[3]->col, 1 + 3 * 32 + 3);
    EXPECT_EQ(charAt(1, 2), 176);
}

TEST_F(DrawTest, FieldsShowTheirWindowOnTheBuffer) {
    struct Case {
        const char* text;
        // The index of the first character shown. A scroll at or past the end of the text, such as
        // 3 or 7 for "abc", must give blanks and not the bytes behind the terminator.
        int16_t scroll, width;
        // FieldInvisible puts an asterisk for every stored character from scroll on, so "abcd"
        // scrolled by 2 shows two of them, and blanks stay blank.
        uint16_t attrs;
        const char* shown;
    } cases[] = {
        {"abc", 0, 6, 0, "abc   "},
        {"abcdef", 3, 4, 0, "def "},
        {"abcdefgh", 2, 4, 0, "cdef"},
        {"abc", 3, 4, 0, "    "},
        {"abc", 7, 4, 0, "    "},
        {"abc", 0, 10, FieldInvisible, "***       "},
        {"abcdefghijkl", 0, 10, FieldInvisible, "**********"},
        {"abcd", 2, 5, FieldInvisible, "**   "},
        {"abcd", 4, 5, FieldInvisible, "     "},
    };
    for (const Case& c : cases) {
        std::memset(screenCells, 0, sizeof screenCells);
        char buf[32];
        std::strcpy(buf, c.text);
        // The struct takes the row before the column, the reverse of the model builder's field(),
        // which takes the column first.
        FieldItem f{3, 10, c.width, 20, c.scroll, c.attrs, buf};
        drawField(&f);
        EXPECT_EQ(rowText(3, 10, 10 + c.width - 1), c.shown) << c.text << " " << c.scroll;
        EXPECT_EQ(attrAt(10, 3), styleAttr(3));
        EXPECT_EQ(charAt(10 + c.width, 3), 0) << "exactly width cells";
        EXPECT_EQ(styleDepth, 0);
    }
}

TEST_F(DrawTest, NoHiliteFieldTakesTheSurroundingStyle) {
    char buf[8] = "ab";
    FieldItem f{3, 10, 4, 4, 0, FieldNoHilite, buf};
    // Puts style 5 in force around the draw, and the call with -1 takes it off again. The field
    // must add no style of its own, which would show as style 3 here, and the depth must be back
    // at 0.
    termSetStyle(5);
    drawField(&f);
    termSetStyle(-1);
    EXPECT_EQ(rowText(3, 10, 13), "ab  ");
    EXPECT_EQ(attrAt(10, 3), styleAttr(5));
    EXPECT_EQ(attrAt(13, 3), styleAttr(5));
    EXPECT_EQ(styleDepth, 0);
}

// The popup's cells are gone once runPopup returns, so they have to be read while it is open. F2
// runs recordCommand, which calls the observer; the string it returns ends up as the note of the
// recorded call, and the attribute comes out through the captured variable. Esc then closes the
// popup.
TEST_F(DrawTest, NoHiliteFieldOnAPopupShowsInThePopupsColours) {
    char buf[8] = "xy";
    auto p = model::popup("popShow", 10, 5, 30, 9, 6);
    p.field(12, 7, 5, buf, -1, FieldNoHilite);
    uint8_t attr = 0;
    model::observer = [&](MenuItem*) {
        attr = attrAt(12, 7);
        return rowText(7, 12, 16);
    };
    p.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
    p.selection(KeyEsc);
    queueScript("<F2><Esc>");
    EXPECT_EQ(runPopup("popShow", popupList), KeyEsc);
    ASSERT_EQ(model::calls.size(), 1u);
    EXPECT_EQ(model::calls[0].note, "xy   ");
    EXPECT_EQ(attr, styleAttr(6));
}

// A single cell draws nothing, one row gives a plain horizontal line, and two or more rows and
// columns give a frame with corners. One column gives verticals, with a pair side by side on the
// top and bottom rows; the popup opening test further down meets the same pair in columns 39 and
// 40.
TEST_F(DrawTest, BoxesOfEveryShape) {
    // Rows from (left, top); "." is a cell left untouched.
    struct Case {
        Rect r;
        bool dbl;
        // The rows reach one cell past the rectangle in most cases, so a line drawn too far shows
        // as a byte where a dot is expected.
        std::vector<std::string> rows;
    } cases[] = {
        {{5, 3, 5, 3}, false, {"..", ".."}},
        {{5, 3, 8, 3}, false, {"\xC4\xC4\xC4\xC4.", "....."}},
        {{5, 3, 5, 5}, true, {"\xBA\xBA", "\xBA.", "\xBA\xBA"}},
        {{5, 3, 8, 5}, false, {"\xDA\xC4\xC4\xBF.", "\xB3..\xB3.", "\xC0\xC4\xC4\xD9."}},
        {{5, 3, 7, 4}, true, {"\xC9\xCD\xBB", "\xC8\xCD\xBC", "..."}},
    };
    for (const Case& c : cases) {
        std::memset(screenCells, 0, sizeof screenCells);
        drawBox(c.r, c.dbl);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            std::string want = c.rows[i];
            // The grid was zeroed before the draw, so an untouched cell reads back as NUL. The
            // dots are turned into NULs, which std::string compares like other characters.
            for (char& ch : want)
                if (ch == '.') ch = '\0';
            int row = c.r.top + static_cast<int>(i);
            EXPECT_EQ(rowText(row, c.r.left, c.r.left + static_cast<int>(want.size()) - 1), want)
                << c.r.left << "," << c.r.top << "-" << c.r.right << "," << c.r.bottom << " row "
                << row;
        }
    }
}

// The starting rectangle is cleared first, then one per step. Three steps of 2 rows reach only row
// 6 at the top and 18 at the bottom, so a last clear on the target itself follows, which makes
// five entries.
TEST_F(DrawTest, GrowBoxStepsOutwardAndEndsOnTheTarget) {
    std::vector<ClearStep> steps;
    clearSteps = &steps;
    Rect from = {40, 12, 40, 12};
    const Rect to = {10, 5, 70, 20};
    growBox(from, to, 3, false);
    // Stops the recording before the assertions, since a failing ASSERT leaves the function and
    // destroys the vector.
    clearSteps = nullptr;

    // Horizontal step (40 - 10) / 3 = 10, vertical step (12 - 5) / 3 = 2,
    // every edge clamped at the target.
    const Rect expected[] = {
        {40, 12, 40, 12}, {30, 10, 50, 14}, {20, 8, 60, 16}, {10, 6, 70, 18}, {10, 5, 70, 20}};
    // Fatal on purpose: the loop below indexes the expected rectangles by the number of recorded
    // steps.
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].rect.left, expected[i].left) << i;
        EXPECT_EQ(steps[i].rect.top, expected[i].top) << i;
        EXPECT_EQ(steps[i].rect.right, expected[i].right) << i;
        EXPECT_EQ(steps[i].rect.bottom, expected[i].bottom) << i;
    }
    // The frame drawn by the second step, seen just before the third clear.
    EXPECT_EQ(cellChar(steps[2].gridBefore, 30, 10), 218);
    EXPECT_EQ(cellChar(steps[2].gridBefore, 50, 14), 217);
    // growBox changes the caller's rectangle as it goes, and leaves it equal to the target.
    EXPECT_EQ(from.left, 10);
    EXPECT_EQ(from.bottom, 20);
    EXPECT_EQ(charAt(10, 5), 218);
    EXPECT_EQ(charAt(70, 20), 217);
    EXPECT_EQ(charAt(40, 12), ' ');
}

TEST_F(DrawTest, GrowBoxTakesItsVerticalStepFromTheBottomEdge) {
    std::vector<ClearStep> steps;
    clearSteps = &steps;
    // The start is five rows high so that its two edges give different steps. Measured from the
    // top edge the step would be (10 - 2) / 2 = 4 and the second clear would span rows 6 to 18,
    // not 4 to 20.
    Rect from = {40, 10, 40, 14};
    growBox(from, {10, 2, 70, 24}, 2, true);
    clearSteps = nullptr;
    // Steps (40 - 10) / 2 = 15 across and (14 - 2) / 2 = 6 down.
    const Rect expected[] = {{40, 10, 40, 14}, {25, 4, 55, 20}, {10, 2, 70, 24}};
    // The second step would reach rows -2 and 26 and is clamped to 2 and 24. That is already the
    // target, so no extra clear follows as it does in the test above.
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].rect.left, expected[i].left) << i;
        EXPECT_EQ(steps[i].rect.top, expected[i].top) << i;
        EXPECT_EQ(steps[i].rect.right, expected[i].right) << i;
        EXPECT_EQ(steps[i].rect.bottom, expected[i].bottom) << i;
    }
}

TEST_F(DrawTest, PopupOpensFromItsCentreAndPutsTheScreenBack) {
    auto s = model::screen("mainScreen", "Title");
    // A row of # through the popup's centre row shows how far each clear has reached.
    s.text(1, 12, std::string(80, '#').c_str());
    runDialog(s.screen, modeDraw);
    // Moves the cursor to a place the popup has no reason to choose, so finding it there
    // afterwards means it was put back.
    termGoto(7, 3);
    auto before = gridSnapshot();

    auto p = model::popup("popInfo", 20, 8, 59, 17, 5);
    p.text(22, 10, "Some news");
    std::vector<ClearStep> steps;
    clearSteps = &steps;
    EXPECT_EQ(runPopup("popInfo", popupList), 0); // no selection: shown and gone
    clearSteps = nullptr;

    // The centre is rounded down: (20 + 59) / 2 = 39 and (8 + 17) / 2 = 12. The fourth clear stops
    // at column 58, one short of the right edge, and the last one covers the full popup.
    const Rect expected[] = {
        {39, 12, 39, 12}, {39, 12, 39, 13}, {39, 12, 39, 13}, {20, 8, 58, 17}, {20, 8, 59, 17}};
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].rect.left, expected[i].left) << i;
        EXPECT_EQ(steps[i].rect.top, expected[i].top) << i;
        EXPECT_EQ(steps[i].rect.right, expected[i].right) << i;
        EXPECT_EQ(steps[i].rect.bottom, expected[i].bottom) << i;
    }
    // The centre cell is cleared in the popup's style and framed by nothing.
    EXPECT_EQ(cellChar(steps[1].gridBefore, 39, 12), ' ');
    EXPECT_EQ(cellAttr(steps[1].gridBefore, 39, 12), styleAttr(5));
    EXPECT_EQ(cellChar(steps[1].gridBefore, 40, 12), '#');
    // The inner rectangle, drawn twice, as two verticals on rows 12 and 13.
    for (int i : {2, 3})
        for (int row : {12, 13})
            for (int col : {39, 40}) {
                // 186 is 0xBA, the double vertical from the box table above.
                EXPECT_EQ(cellChar(steps[i].gridBefore, col, row), 186) << i;
                EXPECT_EQ(cellAttr(steps[i].gridBefore, col, row), styleAttr(5));
            }
    // Then the frame of columns 20..58.
    const auto& g = steps[4].gridBefore;
    EXPECT_EQ(cellChar(g, 20, 8), 201);
    EXPECT_EQ(cellChar(g, 21, 8), 205);
    EXPECT_EQ(cellChar(g, 58, 8), 187);
    EXPECT_EQ(cellChar(g, 58, 12), 186);
    EXPECT_EQ(cellChar(g, 20, 17), 200);
    EXPECT_EQ(cellChar(g, 58, 17), 188);
    // Column 59 is outside the fourth rectangle, so its # must have survived, while the one at
    // column 40 was cleared.
    EXPECT_EQ(cellChar(g, 59, 12), '#');
    EXPECT_EQ(cellChar(g, 40, 12), ' ');

    EXPECT_EQ(gridSnapshot(), before);
    EXPECT_EQ(cursorCol, 7);
    EXPECT_EQ(cursorRow, 3);
    EXPECT_EQ(styleDepth, 0);
}

// The pattern makes misplaced cells visible after closing. F2 has the observer copy the grid while
// the popup is open and its items are drawn; AltN then ends the popup and becomes its result.
TEST_F(DrawTest, OpenPopupShowsFullFrameInteriorAndItems) {
    patternGrid();
    auto before = gridSnapshot();
    auto p = model::popup("popAsk", 20, 8, 59, 17, 5);
    p.text(22, 10, "Quit now?");
    p.selection(KeyAltY, "Yes", 25, 15);
    p.selection(KeyAltN, "No", 35, 15);
    std::vector<uint8_t> shown;
    model::observer = [&](MenuItem*) {
        shown = gridSnapshot();
        return std::string();
    };
    p.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
    queueScript("<F2><AltN>");
    EXPECT_EQ(runPopup("popAsk", popupList), KeyAltN);

    // If F2 never reached the observer the copy is empty, and the cell reads below would run
    // outside it.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(cellChar(shown, 20, 8), 201);
    EXPECT_EQ(cellChar(shown, 59, 8), 187);
    EXPECT_EQ(cellChar(shown, 20, 17), 200);
    EXPECT_EQ(cellChar(shown, 59, 17), 188);
    EXPECT_EQ(cellChar(shown, 40, 17), 205);
    EXPECT_EQ(cellChar(shown, 59, 9), 186);
    EXPECT_EQ(cellAttr(shown, 59, 9), styleAttr(5));
    EXPECT_EQ(cellChar(shown, 21, 9), ' ');
    EXPECT_EQ(cellAttr(shown, 58, 16), styleAttr(5));
    // The first column right of the popup must keep its pattern cell.
    EXPECT_EQ(cellChar(shown, 60, 9), cellChar(before, 60, 9));
    EXPECT_EQ(cellChar(shown, 22, 10), 'Q');
    EXPECT_EQ(cellAttr(shown, 22, 10), styleAttr(5));
    EXPECT_EQ(cellAttr(shown, 25, 15), styleAttr(1)); // the first selection has the focus
    EXPECT_EQ(cellAttr(shown, 35, 15), styleAttr(5));
    EXPECT_EQ(gridSnapshot(), before);
    EXPECT_EQ(styleDepth, 0);
}

int16_t openInnerPopup(MenuItem*);
// Held at file scope because the popup calls openInnerPopup as a plain function, which cannot
// capture a test's locals.
std::vector<uint8_t> outerBeforeInner, outerAfterInner;

// Runs as the command of the outer popup, so the inner dialog takes its keys from the same script.
// The cursor is moved first to show that the inner popup restores the position it found. Returning
// 0 lets the outer dialog go on to read F3.
int16_t openInnerPopup(MenuItem*) {
    outerBeforeInner = gridSnapshot();
    termGoto(33, 11);
    runPopup("popInner", popupList);
    EXPECT_EQ(cursorCol, 33);
    EXPECT_EQ(cursorRow, 11);
    outerAfterInner = gridSnapshot();
    return 0;
}

TEST_F(DrawTest, NestedPopupsEachPutBackWhatTheyCovered) {
    patternGrid();
    termGoto(2, 24);
    auto before = gridSnapshot();

    auto outer = model::popup("popOuter", 10, 5, 50, 15, 5);
    outer.text(12, 7, "Outer");
    outer.selection(KeyF2, "Open", 12, 9, openInnerPopup);
    outer.selection(KeyF3, "Close", 20, 9);
    // Overlaps the outer popup in columns 30 to 50 and rows 10 to 15, so what it covers is partly
    // outer popup and partly pattern.
    auto inner = model::popup("popInner", 30, 10, 70, 20, 6);
    char buf[10] = "";
    inner.field(32, 12, 8, buf);
    inner.selection(KeyEsc);

    queueScript("<F2>hello<Esc><F3>");
    EXPECT_EQ(runPopup("popOuter", popupList), KeyF3);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(outerAfterInner, outerBeforeInner);
    // Guards against an empty success: had the outer popup drawn nothing, the other comparisons
    // could still hold.
    EXPECT_NE(outerBeforeInner, before);
    EXPECT_EQ(gridSnapshot(), before);
    EXPECT_EQ(cursorCol, 2);
    EXPECT_EQ(cursorRow, 24);
    EXPECT_EQ(styleDepth, 0);
}

TEST_F(DrawTest, PopupReachingPastTheScreenEdgeIsClippedAndRestored) {
    patternGrid();
    auto before = gridSnapshot();
    // Of columns 70 to 95 and rows 20 to 30, just columns 70 to 80 and rows 20 to 25 exist on the
    // screen. Saving or restoring by the full rectangle would go outside the grid.
    auto p = model::popup("popWide", 70, 20, 95, 30, 5);
    p.text(72, 22, "far out");
    EXPECT_EQ(runPopup("popWide", popupList), 0);
    EXPECT_EQ(gridSnapshot(), before);
    EXPECT_EQ(styleDepth, 0);
}

// Popups narrower than the animation's steps of five columns: every
// rectangle the opening clears lies inside the popup, and closing it leaves
// the screen as it was.
TEST_F(DrawTest, NarrowPopupsAnimateInsideTheirRectangle) {
    struct Case {
        int left, top, right, bottom;
    } cases[] = {{78, 24, 80, 26}, {10, 5, 12, 9}, {10, 5, 19, 9}, {10, 5, 20, 6}, {30, 3, 31, 20}};
    for (const Case& c : cases) {
        // Names the popup's columns in every failure inside the loop, since the rectangle checks
        // do not say which case they belong to.
        SCOPED_TRACE(std::to_string(c.left) + ".." + std::to_string(c.right));
        startRuntimeTest();
        patternGrid();
        auto before = gridSnapshot();
        model::popup("popNarrow", c.left, c.top, c.right, c.bottom, 5);
        std::vector<ClearStep> steps;
        clearSteps = &steps;
        EXPECT_EQ(runPopup("popNarrow", popupList), 0);
        clearSteps = nullptr;
        for (const ClearStep& step : steps) {
            // For columns 10 to 19 the centre is 14, and five columns to the left of it is 9,
            // already outside the popup.
            EXPECT_GE(step.rect.left, c.left);
            EXPECT_LE(step.rect.right, c.right);
            EXPECT_GE(step.rect.top, c.top);
            EXPECT_LE(step.rect.bottom, c.bottom);
        }
        EXPECT_EQ(gridSnapshot(), before);
    }
}

TEST_F(DrawTest, MissingNamesAndRefusedSaveAreasAreReportedOnTheScreen) {
    auto p = model::popup("popThere", 20, 8, 59, 17, 5);
    p.selection(KeyEsc);
    model::screen("mainScreen", "x");

    struct Case {
        // Makes the allocation for the covered cells fail, so that a popup which does exist cannot
        // be opened either.
        bool refuse;
        std::function<void()> call;
        // Names match by exact case, so "popthere" does not find "popThere". A control character
        // is shown as a caret and the character 0x40 away from it: ESC (0x1B) as ^[, line feed
        // (0x0A) as ^J and 0x7F as ^?.
        std::string message;
    } cases[] = {
        {false, [] { EXPECT_EQ(runPopup("popMissing", popupList), 0); },
         "Unable to find popup named \"popMissing\""},
        {false, [] { showScreen("noScreen", screenList, modeDraw); },
         "Can't find screen called \"noScreen\""},
        {false, [] { EXPECT_EQ(runPopup("popthere", popupList), 0); },
         "Unable to find popup named \"popthere\""},
        {true, [] { EXPECT_EQ(runPopup("popThere", popupList), 0); },
         "Unable to allocate space for popup screen save"},
        // A name from the script with controls in it (a line feed would move
        // the message, an ESC would reach the terminal at the end).
        {false, [] { EXPECT_EQ(runPopup("pop\x1b[2J\n\x7f", popupList), 0); },
         "Unable to find popup named \"pop^[[2J^J^?\""},
    };
    for (const Case& c : cases) {
        patternGrid();
        auto before = gridSnapshot();
        saveAreaHeap = c.refuse ? refusingHeap : defaultHeap;
        // The message goes where the cursor is, so it must appear on row 20.
        termGoto(1, 20);
        c.call();
        EXPECT_EQ(rowText(20, 1, static_cast<int>(c.message.size())), c.message);
        EXPECT_EQ(visibleCursorRow, 21) << "the message ends with a line feed";
        EXPECT_EQ(visibleCursorCol, 1);
        // Compares rows 21 to 25, and the next check rows 1 to 19; row 20 is left out because the
        // message was written over it.
        EXPECT_EQ(std::vector<uint8_t>(screenCells + 20 * 160, screenCells + 4000),
                  std::vector<uint8_t>(before.begin() + 20 * 160, before.end()));
        EXPECT_EQ(std::vector<uint8_t>(screenCells, screenCells + 19 * 160),
                  std::vector<uint8_t>(before.begin(), before.begin() + 19 * 160));
        EXPECT_EQ(styleDepth, 0);
        EXPECT_EQ(memoryDeviceState.next, 0u) << "no key was read";
    }
}

// Each missing name once, in the order met, for the program's end.
TEST_F(DrawTest, MissingNamesAreNotedOnceEach) {
    // The list outlives single tests, so only what is added from here on is compared. The names
    // must be used by no other test: one noted earlier would not be added again.
    size_t before = missingNameMessages().size();
    runPopup("popNotedA", popupList);
    showScreen("screenNotedB", screenList, modeDraw);
    runPopup("popNotedA", popupList);
    runPopup("popNoted\x1b", popupList);
    std::vector<std::string> noted(missingNameMessages().begin() + static_cast<long>(before),
                                   missingNameMessages().end());
    EXPECT_EQ(noted, (std::vector<std::string>{"Unable to find popup named \"popNotedA\"",
                                               "Can't find screen called \"screenNotedB\"",
                                               "Unable to find popup named \"popNoted^[\""}));
}

TEST_F(DrawTest, ShowScreenDrawsOrRunsTheNamedScreen) {
    auto first = model::screen("mainScreen", "First");
    first.selection(KeyF10);
    model::screen("mainScreen", "Second"); // unreachable: the first one wins
    showScreen("mainScreen", screenList, modeDraw);
    EXPECT_NE(rowText(1).find("First"), std::string::npos);
    queueScript("<F10>");
    showScreen("mainScreen", screenList, modeInteract);
    // The script's one key was taken, so F10 ended the screen named first and not some other path.
    EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size());
}

} // namespace

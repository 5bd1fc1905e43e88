// The pull-downs of a menu bar: opening one under its heading with the cells
// it covers saved, highlighting its items, and moving between headings and
// items.
#include <algorithm>
#include <cstring>

#include "screen_runtime/dialog.h"
#include "screen_runtime/dialog_state.h"
#include "terminal/terminal.h"

namespace {

constexpr uint8_t frameVertical = 179;
constexpr uint8_t moreAbove = 24; // arrow up
constexpr uint8_t moreBelow = 25; // arrow down
// Item rows run from row 2; the bottom edge may take the last row the
// terminal shows, so a list that scrolls never hides its highlighted item
// or its marks below the rows shown. At least one item row, however few.
int maxItemRows() {
    return std::max(termRowsShown() - 2, 1);
}

int16_t labelWidth(const PullDownState& state) {
    return static_cast<int16_t>(state.frame.right - state.frame.left - 1);
}

int16_t toInt16(long v) {
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v);
}

// The heading on the bar as a blank, its label and a blank, in `style`.
void showHeading(const MenuHeading* heading, int16_t style) {
    termGoto(static_cast<int16_t>(heading->col - 1), 1);
    termSetStyle(style);
    termPutChar(' ');
    termPutString(heading->label);
    termPutChar(' ');
    termSetStyle(-1);
}

// A separator with an item after it is drawn as a line of "-".
void putItem(const MenuItem* item, int16_t width) {
    if (isSeparator(item)) {
        for (int i = 0; i < width; ++i)
            termPutChar('-');
    } else {
        termPutPadded(item->label, width);
    }
}

void showItem(const PullDownState& state, const MenuItem* item, int16_t style) {
    termGoto(state.heading->col, item->row);
    termSetStyle(style);
    putItem(item, labelWidth(state));
    termSetStyle(-1);
}

bool isTrailingSeparator(const MenuItem* item) {
    return isSeparator(item) && !item->next;
}

// Works out what the pull-down needs of the list beside it, in one pass:
// each item's place and the item before it, the widest label, the rows,
// the last item and the first item of each hot key.
void indexItems(MenuHeading* heading) {
    MenuIndex& x = heading->index;
    x = MenuIndex{};
    size_t longest = 0;
    int32_t index = 0;
    MenuItem* prev = nullptr;
    for (MenuItem* it = heading->items; it; prev = it, it = it->next, ++index) {
        it->prev = prev;
        it->index = index;
        longest = std::max(longest, std::strlen(it->label));
        if (!isTrailingSeparator(it)) ++x.itemRows;
        int hot = it->hotKey - KeyAltA;
        if (hot >= 0 && hot < menuHotKeys && !x.hotItems[hot]) x.hotItems[hot] = it;
    }
    x.width = static_cast<int16_t>(std::min<size_t>(longest, 1000));
    // A trailing separator does not count as the last item.
    x.last = prev && isSeparator(prev) && prev->prev ? prev->prev : prev;
    x.madeAt = menuChanges;
}

// The item `steps` places after `from` (before it, for negative steps), or
// the list's end in that direction. Costs what the distance is.
MenuItem* stepFrom(MenuItem* from, int steps) {
    for (; steps > 0 && from->next; --steps)
        from = from->next;
    for (; steps < 0 && from->prev; ++steps)
        from = from->prev;
    return from;
}

// The item at `index`, walked to from whichever of the shown window's top
// and `near` is closer.
MenuItem* itemAt(const PullDownState& state, int index, MenuItem* near = nullptr) {
    MenuItem* from = state.top;
    if (near && std::abs(near->index - index) < std::abs(from->index - index)) from = near;
    return stepFrom(from, index - from->index);
}

bool shown(const PullDownState& state, int index) {
    return index >= state.topIndex && index < state.topIndex + state.shownRows;
}

// Gives the shown items their screen row. A trailing separator gets the
// bottom edge's row when the window reaches the end of the list, as a list
// that fits has it. Items not shown keep whatever row they had; nothing
// reads it while they are not shown.
void assignRows(PullDownState& state) {
    MenuItem* it = state.top;
    for (int i = 0; it && i < state.shownRows; ++i, it = it->next)
        it->row = static_cast<int16_t>(2 + i);
    if (it && isTrailingSeparator(it)) it->row = static_cast<int16_t>(2 + state.shownRows);
}

// The shown items, the highlighted one in style 1, and in the frame's right
// column the marks for items above and below the window. Called in style 4.
void drawWindow(const PullDownState& state) {
    MenuItem* it = state.top;
    for (int i = 0; it && i < state.shownRows; ++i, it = it->next) {
        termGoto(state.heading->col, it->row);
        if (it == state.item) termSetStyle(1);
        putItem(it, labelWidth(state));
        if (it == state.item) termSetStyle(-1);
    }
    if (state.shownRows == state.itemRows) return;
    termGoto(state.frame.right, 2);
    termPutChar(state.topIndex > 0 ? moreAbove : frameVertical);
    termGoto(state.frame.right, static_cast<int16_t>(1 + state.shownRows));
    termPutChar(state.topIndex + state.shownRows < state.itemRows ? moreBelow : frameVertical);
}

// Shows the window from `topIndex` on, walking to its first item from
// `near` or the window shown now.
void scrollTo(PullDownState& state, int topIndex, MenuItem* near) {
    state.top = itemAt(state, topIndex, near);
    state.topIndex = topIndex;
    assignRows(state);
    termSetStyle(4);
    drawWindow(state);
    termSetStyle(-1);
}

int lastTopIndex(const PullDownState& state) {
    return std::max(state.itemRows - state.shownRows, 0);
}

// Highlights `item` with the window's first row at `topIndex` (moved as
// little as showing the item needs).
void highlightWithTop(PullDownState& state, MenuItem* item, int topIndex) {
    int index = std::min<int>(item->index, state.itemRows - 1);
    topIndex = std::clamp(topIndex, std::max(index - state.shownRows + 1, 0), std::max(index, 0));
    topIndex = std::clamp(topIndex, 0, lastTopIndex(state));
    if (topIndex == state.topIndex) {
        if (state.item) unhighlightItem(state);
        showItem(state, item, 1);
        state.item = item;
        return;
    }
    state.item = item;
    scrollTo(state, topIndex, item);
}

// The nearest item from `from` on, in the direction `step` (+1 or -1), that
// is not a separator; null when there is none before the list's end.
MenuItem* ordinaryFrom(MenuItem* from, int step) {
    for (MenuItem* it = from; it; it = step > 0 ? it->next : it->prev)
        if (!isSeparator(it)) return it;
    return nullptr;
}

} // namespace

bool isSeparator(const MenuItem* item) {
    return item->label[0] == '-';
}

void openPullDown(PullDownState& state, MenuHeading* heading) {
    if (state.heading) closePullDown(state);
    showHeading(heading, 4);

    if (heading->index.madeAt != menuChanges) indexItems(heading);
    const MenuIndex& x = heading->index;
    int16_t w = x.width;
    // Labels wider than the screen are cut at its edge, so the frame's right
    // column (and the marks for a list that scrolls) stays in view.
    if (heading->col < screenCols && heading->col + w > screenCols)
        w = static_cast<int16_t>(screenCols - heading->col);
    int shownRows = std::min<int>(x.itemRows, maxItemRows());
    heading->bottom = static_cast<int16_t>(2 + shownRows);
    heading->right = toInt16(long{heading->col} + w);

    Rect frame = {static_cast<int16_t>(heading->col - 1), 2, heading->right, heading->bottom};
    size_t bytes = static_cast<size_t>(rectBytes(frame.left, frame.top, frame.right, frame.bottom));
    std::unique_ptr<uint8_t[]> area(saveAreaHeap(bytes));
    if (!area) {
        termWriteConsole("Can't allocate space for menu");
        return;
    }
    termSaveRect(area.get(), frame.left, frame.top, frame.right, frame.bottom);

    state.heading = heading;
    state.item = nullptr;
    state.saveArea = std::move(area);
    state.frame = frame;
    state.top = heading->items;
    state.topIndex = 0;
    state.shownRows = shownRows;
    state.itemRows = x.itemRows;
    assignRows(state);

    termSetStyle(4);
    termClearWindow(frame.left, frame.top, frame.right, frame.bottom);
    drawBox(frame, false);
    termGoto(frame.left, 2);
    termPutChar(frameVertical);
    termGoto(frame.right, 2);
    termPutChar(frameVertical);
    drawWindow(state);
    termSetStyle(-1);
}

void closePullDown(PullDownState& state) {
    if (state.heading) {
        if (state.saveArea) {
            const Rect& f = state.frame;
            termRestoreRect(state.saveArea.get(), f.left, f.top, f.right, f.bottom);
            state.saveArea.reset();
        }
        showHeading(state.heading, 2);
    }
    state = PullDownState{};
}

void highlightItem(PullDownState& state, MenuItem* item) {
    if (!state.heading) return;
    highlightWithTop(state, item, state.topIndex);
}

void unhighlightItem(PullDownState& state) {
    if (state.heading && state.item) showItem(state, state.item, 4);
    state.item = nullptr;
}

bool scrollPullDown(PullDownState& state, int rows) {
    if (!state.heading) return false;
    int last = state.itemRows - state.shownRows;
    int topIndex = std::clamp(state.topIndex + rows, 0, last);
    if (topIndex == state.topIndex) return false;
    if (state.item) {
        int index = state.item->index;
        if (index < topIndex || index >= topIndex + state.shownRows) {
            // The nearest shown item that is not a separator, from the side
            // the highlighted one left by.
            bool fromTop = index < topIndex;
            MenuItem* nearest = nullptr;
            MenuItem* it = itemAt(state, topIndex);
            for (int i = 0; it && i < state.shownRows; ++i, it = it->next) {
                if (isSeparator(it)) continue;
                nearest = it;
                if (fromTop) break;
            }
            state.item = nearest;
        }
    }
    scrollTo(state, topIndex, nullptr);
    return true;
}

MenuItem* pullDownItemAt(const PullDownState& state, int16_t col, int16_t row) {
    if (!state.heading || col < state.heading->col || col >= state.frame.right) return nullptr;
    int index = state.topIndex + (row - 2);
    if (row < 2 || !shown(state, index)) return nullptr;
    return itemAt(state, index);
}

void openNextHeading(PullDownState& state, MenuHeading* first) {
    MenuHeading* next = state.heading && state.heading->next ? state.heading->next : first;
    openPullDown(state, next);
}

void openPrevHeading(PullDownState& state, MenuHeading* first) {
    MenuHeading* prev = nullptr; // the heading before the open one, or the last
    for (MenuHeading* h = first; h; h = h->next) {
        if (state.heading && h->next == state.heading) {
            prev = h;
            break;
        }
        if (!h->next) prev = h;
    }
    openPullDown(state, prev);
}

void highlightNextItem(PullDownState& state) {
    if (!state.heading) return;
    MenuItem* target = state.item ? ordinaryFrom(state.item->next, 1) : nullptr;
    highlightItem(state, target ? target : state.heading->items);
}

void highlightPrevItem(PullDownState& state) {
    if (!state.heading) return;
    MenuItem* target = state.item ? ordinaryFrom(state.item->prev, -1) : nullptr;
    highlightItem(state, target ? target : state.heading->index.last);
}

void highlightFirstItem(PullDownState& state) {
    if (!state.heading) return;
    MenuItem* first = state.heading->items;
    MenuItem* target = ordinaryFrom(first, 1);
    highlightWithTop(state, target ? target : first, 0);
}

void highlightLastItem(PullDownState& state) {
    if (!state.heading) return;
    MenuItem* last = state.heading->index.last;
    MenuItem* target = ordinaryFrom(last, -1);
    highlightWithTop(state, target ? target : last, lastTopIndex(state)); // the last page shown
}

void highlightPageItem(PullDownState& state, int pages) {
    if (!state.heading || pages == 0 || state.itemRows <= 0) return;
    const int step = pages > 0 ? 1 : -1;
    const int page = state.shownRows * (pages > 0 ? pages : -pages);
    // With nothing highlighted the highlight starts just outside the list,
    // before its first item going down and after its last going up, as the
    // first Down and the first Up have it.
    MenuItem* from = state.item;
    int index = from ? from->index : (step > 0 ? -1 : state.itemRows);
    int target = std::clamp(index + step * page, 0, state.itemRows - 1);
    if (from && target == index) return; // at the end already: no wrap
    MenuItem* near = from ? from : (step > 0 ? state.heading->items : state.heading->index.last);
    MenuItem* it = stepFrom(near, target - near->index);
    // A separator is passed over in the direction of the move; at the end
    // of the list the nearest item back from there is taken.
    MenuItem* found = ordinaryFrom(it, step);
    if (!found) found = ordinaryFrom(it, -step);
    if (!found || found == from) return;
    // The window moves by as much, so the highlight keeps its row where the
    // list allows; from nothing highlighted, it shows that end's page.
    int top = from ? state.topIndex + (found->index - index) : (step > 0 ? 0 : lastTopIndex(state));
    highlightWithTop(state, found, top);
}

MenuItem* itemWithHotKey(const PullDownState& state, KeyCode key) {
    if (!state.heading) return nullptr;
    int hot = key - KeyAltA;
    return hot >= 0 && hot < menuHotKeys ? state.heading->index.hotItems[hot] : nullptr;
}

MenuHeading* headingWithHotKey(MenuHeading* first, KeyCode key) {
    for (MenuHeading* h = first; h; h = h->next)
        if (h->hotKey == key) return h;
    return nullptr;
}

void chooseItem(PullDownState& state, MenuItem* item) {
    uint16_t spare = termGetCursorShape();
    if (item->command && !isSeparator(item)) item->command(item);
    closePullDown(state);
    termSetCursorShape(spare);
}

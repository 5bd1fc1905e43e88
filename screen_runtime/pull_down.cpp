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

// The last item of the list; a trailing separator does not count.
MenuItem* lastItem(MenuItem* first) {
    MenuItem* last = first;
    MenuItem* beforeLast = nullptr;
    for (MenuItem* it = first; it->next; it = it->next) {
        beforeLast = it;
        last = it->next;
    }
    if (isSeparator(last) && beforeLast) return beforeLast;
    return last;
}

int indexOf(const PullDownState& state, const MenuItem* item) {
    int index = 0;
    for (const MenuItem* it = state.heading->items; it && it != item; it = it->next)
        ++index;
    return index;
}

MenuItem* itemAt(const PullDownState& state, int index) {
    MenuItem* it = state.heading->items;
    for (int i = 0; it && i < index; ++i)
        it = it->next;
    return it;
}

bool shown(const PullDownState& state, int index) {
    return index >= state.topIndex && index < state.topIndex + state.shownRows;
}

// Gives each item its screen row: the shown ones their row under the bar,
// the others 0. A trailing separator gets the bottom edge's row when the
// window reaches the end of the list, as a list that fits has it.
void assignRows(PullDownState& state) {
    int index = 0;
    for (MenuItem* it = state.heading->items; it; it = it->next, ++index) {
        bool atEnd = isTrailingSeparator(it) && state.topIndex + state.shownRows == index;
        it->row =
            shown(state, index) || atEnd ? static_cast<int16_t>(2 + index - state.topIndex) : 0;
    }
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

void scrollTo(PullDownState& state, int topIndex) {
    state.topIndex = topIndex;
    state.top = itemAt(state, topIndex);
    assignRows(state);
    termSetStyle(4);
    drawWindow(state);
    termSetStyle(-1);
}

} // namespace

bool isSeparator(const MenuItem* item) {
    return item->label[0] == '-';
}

void openPullDown(PullDownState& state, MenuHeading* heading) {
    if (state.heading) closePullDown(state);
    showHeading(heading, 4);

    size_t longest = 0;
    int itemRows = 0;
    for (const MenuItem* it = heading->items; it; it = it->next) {
        longest = std::max(longest, std::strlen(it->label));
        if (!isTrailingSeparator(it)) ++itemRows;
    }
    int16_t w = static_cast<int16_t>(std::min<size_t>(longest, 1000));
    // Labels wider than the screen are cut at its edge, so the frame's right
    // column (and the marks for a list that scrolls) stays in view.
    if (heading->col < screenCols && heading->col + w > screenCols)
        w = static_cast<int16_t>(screenCols - heading->col);
    int shownRows = std::min(itemRows, maxItemRows());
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
    state.itemRows = itemRows;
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
    int index = std::min(indexOf(state, item), state.itemRows - 1);
    if (state.itemRows > 0 && !shown(state, index)) {
        state.item = item;
        scrollTo(state, index < state.topIndex ? index : index - state.shownRows + 1);
        return;
    }
    if (state.item) unhighlightItem(state);
    showItem(state, item, 1);
    state.item = item;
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
        int index = indexOf(state, state.item);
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
    scrollTo(state, topIndex);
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
    MenuItem* target = state.heading->items;
    if (state.item) {
        for (MenuItem* it = state.item->next; it; it = it->next)
            if (!isSeparator(it)) {
                target = it;
                break;
            }
    }
    highlightItem(state, target);
}

void highlightPrevItem(PullDownState& state) {
    if (!state.heading) return;
    MenuItem* first = state.heading->items;
    MenuItem* target = nullptr;
    if (state.item && state.item != first) {
        // The nearest item before the highlighted one that is not a separator.
        for (MenuItem* it = first; it && it != state.item; it = it->next)
            if (!isSeparator(it)) target = it;
    }
    if (!target) target = lastItem(first);
    highlightItem(state, target);
}

MenuItem* itemWithHotKey(const PullDownState& state, KeyCode key) {
    if (!state.heading) return nullptr;
    for (MenuItem* it = state.heading->items; it; it = it->next)
        if (it->hotKey == key) return it;
    return nullptr;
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

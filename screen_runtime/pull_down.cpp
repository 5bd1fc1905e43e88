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

int16_t labelWidth(const PullDownState& state) {
    return static_cast<int16_t>(state.frame.right - state.frame.left - 1);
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

} // namespace

bool isSeparator(const MenuItem* item) {
    return item->label[0] == '-';
}

void openPullDown(PullDownState& state, MenuHeading* heading) {
    if (state.heading) closePullDown(state);
    showHeading(heading, 4);

    size_t longest = 0;
    for (const MenuItem* it = heading->items; it; it = it->next)
        longest = std::max(longest, std::strlen(it->label));
    int16_t w = static_cast<int16_t>(std::min<size_t>(longest, 1000));
    int16_t bottom = 2;
    for (MenuItem* it = heading->items; it; it = it->next) {
        it->row = bottom;
        if (!(isSeparator(it) && !it->next)) ++bottom;
    }
    heading->bottom = bottom;
    heading->right = static_cast<int16_t>(heading->col + w);

    Rect frame = {static_cast<int16_t>(heading->col - 1), 2, heading->right, heading->bottom};
    size_t bytes = static_cast<size_t>(frame.right - frame.left + 1) *
                   static_cast<size_t>(frame.bottom - frame.top + 1) * 2;
    std::unique_ptr<uint8_t[]> area(saveAreaHeap(bytes));
    if (!area) {
        termWriteConsole("Can't allocate space for menu");
        return;
    }
    termSaveRect(area.get(), frame.left, frame.top, frame.right, frame.bottom);

    termSetStyle(4);
    termClearWindow(frame.left, frame.top, frame.right, frame.bottom);
    drawBox(frame, false);
    termGoto(frame.left, 2);
    termPutChar(frameVertical);
    termGoto(frame.right, 2);
    termPutChar(frameVertical);
    for (const MenuItem* it = heading->items; it; it = it->next) {
        if (isSeparator(it) && !it->next) continue; // a trailing separator takes no row
        termGoto(heading->col, it->row);
        putItem(it, w);
    }
    termSetStyle(-1);

    state.heading = heading;
    state.item = nullptr;
    state.saveArea = std::move(area);
    state.frame = frame;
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
    state.heading = nullptr;
    state.item = nullptr;
    state.saveArea.reset();
    state.frame = {};
}

void highlightItem(PullDownState& state, MenuItem* item) {
    if (!state.heading) return;
    if (state.item) unhighlightItem(state);
    showItem(state, item, 1);
    state.item = item;
}

void unhighlightItem(PullDownState& state) {
    if (state.heading && state.item) showItem(state, state.item, 4);
    state.item = nullptr;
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

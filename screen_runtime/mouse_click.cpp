// Mouse reports in a running dialog: what lies under the pointer, and what
// a press, a release or the wheel does there. Each action goes through the
// operations of the key it stands for, so the keyboard's rules hold.
#include <cstring>

#include "screen_runtime/dialog.h"
#include "screen_runtime/dialog_state.h"
#include "terminal/terminal.h"

namespace {

constexpr uint8_t leftButton = 0;
constexpr uint8_t wheelUp = 64;
constexpr uint8_t wheelDown = 65;

// A grid cell, counted from 1 as termGoto counts.
struct Cell {
    int col, row;
};

bool onSpan(Cell c, int row, int first, int length) {
    return c.row == row && c.col >= first && c.col < first + length;
}

// A heading shows as a blank, its label and a blank on the bar.
MenuHeading* headingAt(MenuHeading* bar, Cell c) {
    for (MenuHeading* h = bar; h; h = h->next)
        if (onSpan(c, h->row, h->col - 1, static_cast<int>(std::strlen(h->label)) + 2)) return h;
    return nullptr;
}

bool insideFrame(const PullDownState& p, Cell c) {
    const Rect& f = p.frame;
    return c.col >= f.left && c.col <= f.right && c.row >= f.top && c.row <= f.bottom;
}

// The item shown at the cell of the open pull-down; never a separator.
MenuItem* itemAt(const PullDownState& p, Cell c) {
    MenuItem* item = pullDownItemAt(p, static_cast<int16_t>(c.col), static_cast<int16_t>(c.row));
    return item && !isSeparator(item) ? item : nullptr;
}

// The focusable item drawn last over the cell: a labelled selection's label
// or a field's cells.
ScreenItem* targetAt(Screen* screen, Cell c) {
    ScreenItem* found = nullptr;
    for (ScreenItem* it = screen->items; it; it = it->next) {
        if (!focusable(it)) continue;
        if (it->kind == KindSelection) {
            const TextItem* label = static_cast<const SelectionItem*>(it->data)->label;
            if (onSpan(c, label->row, label->col, static_cast<int>(std::strlen(label->text))))
                found = it;
        } else if (it->kind == KindField) {
            const auto* f = static_cast<const FieldItem*>(it->data);
            if (onSpan(c, f->row, f->col, f->width)) found = it;
        }
    }
    return found;
}

// The cursor on the clicked cell of the focused field, but never past the
// end of the text in its window.
void putFieldCursor(DialogState& s, Cell c) {
    const FieldItem* f = s.field;
    int textEnd = static_cast<int>(std::strlen(f->buffer)) - f->scroll;
    int offset = c.col - f->col;
    if (offset > textEnd) offset = textEnd > 0 ? textEnd : 0;
    s.edit.col = static_cast<int16_t>(f->col + offset);
    s.edit.row = f->row;
}

// The rows of a marker in the frame's right column: -1 for the one above
// the window, 1 for the one below, 0 elsewhere or where no mark shows.
int markerAt(const PullDownState& p, Cell c) {
    if (p.shownRows >= p.itemRows || c.col != p.frame.right) return 0;
    if (c.row == 1 + p.shownRows && p.topIndex + p.shownRows < p.itemRows) return 1;
    if (c.row == 2 && p.topIndex > 0) return -1;
    return 0;
}

KeyCode press(DialogState& s, Cell c) {
    PullDownState& p = s.pullDown;
    if (p.heading) {
        if (int marker = markerAt(p, c)) { // scrolls by a window's height
            scrollPullDown(p, marker * p.shownRows);
            return 0;
        }
        MenuHeading* heading = headingAt(s.bar, c);
        MenuItem* item = itemAt(p, c);
        if (heading == p.heading) {
            closePullDown(p);
        } else if (heading) {
            openPullDown(p, heading);
        } else if (item) {
            highlightItem(p, item);
            s.pressedItem = item;
        } else if (!insideFrame(p, c)) {
            closePullDown(p); // as Esc: nothing else happens
        }
        return 0;
    }
    if (MenuHeading* heading = headingAt(s.bar, c)) {
        openPullDown(p, heading);
        return 0;
    }
    ScreenItem* target = targetAt(s.screen, c);
    if (!target) return 0;
    if (target != s.focus) moveFocus(s, target);
    if (s.selection)
        s.pressedSelection = target;
    else if (s.field)
        putFieldCursor(s, c);
    return 0;
}

// A release over what the press highlighted or focused acts as Enter on it.
KeyCode release(DialogState& s, Cell c) {
    MenuItem* item = s.pressedItem;
    ScreenItem* selection = s.pressedSelection;
    s.pressedItem = nullptr;
    s.pressedSelection = nullptr;
    const PullDownState& p = s.pullDown;
    if (item && p.heading && p.item == item && itemAt(p, c) == item) return KeyEnter;
    if (selection && !p.heading && s.focus == selection && targetAt(s.screen, c) == selection)
        return KeyEnter;
    return 0;
}

} // namespace

KeyCode dialogMouseEvent(DialogState& s, const InputEvent& event) {
    Cell c{event.col + 1, event.row + 1};
    if (event.button == wheelUp || event.button == wheelDown) {
        PullDownState& p = s.pullDown;
        if (!p.heading) return 0;
        bool up = event.button == wheelUp;
        if (p.shownRows < p.itemRows) {
            scrollPullDown(p, up ? -1 : 1); // a list taller than the screen: its window moves
            return 0;
        }
        return up ? KeyUp : KeyDown;
    }
    if (!event.press) return event.button == leftButton || event.button == 3 ? release(s, c) : 0;
    if (event.button != leftButton) return 0;
    s.pressedItem = nullptr;
    s.pressedSelection = nullptr;
    return press(s, c);
}

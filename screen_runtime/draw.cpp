// Drawing screens and popups: the drawing pass of a dialog, the title line
// and the menu bar, single items, frames and the popup's opening animation.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/host/cp437.h"
#include "screen_runtime/dialog.h"
#include "screen_runtime/dialog_state.h"
#include "terminal/terminal.h"

namespace {

// Reports failure as null instead of throwing, which is what lets runPopup print a message and
// carry on without the popup.
uint8_t* heapSaveArea(size_t bytes) {
    return new (std::nothrow) uint8_t[bytes];
}

std::vector<std::string> missingNames;

// A message about a name the script lacks, for standard output, noted for
// the program's end. The name comes from the script: its controls are shown,
// never sent.
void writeMissingNameMessage(const char* format, const char* name) {
    std::string shown = controlsVisible(name);
    int n = std::snprintf(nullptr, 0, format, shown.c_str());
    if (n < 0) return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, shown.c_str());
    text.pop_back();
    termWriteConsole(text);
    std::string line = text.substr(0, text.find('\n'));
    if (std::find(missingNames.begin(), missingNames.end(), line) == missingNames.end())
        missingNames.push_back(std::move(line));
}

struct FrameChars {
    uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr FrameChars singleFrame = {218, 191, 192, 217, 196, 179};
constexpr FrameChars doubleFrame = {201, 187, 200, 188, 205, 186};

// Box arithmetic is done in int and clamped here, so a step past the int16_t range stops at its
// end instead of wrapping to the opposite side.
int16_t toInt16(int v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// One frame row: a corner, the horizontal in between, the other corner in
// the next cell. Only the columns on the grid are visited: the rest would be
// dropped.
void frameRow(const Rect& r, int16_t row, uint8_t first, uint8_t horizontal, uint8_t last) {
    termGoto(r.left, row);
    termPutChar(first);
    int from = std::max(r.left + 1, 1);
    // For left -3 and right 10 on the grid, from is 1 and to is 9, so nine cells are filled. The
    // bounds also keep count within the local line buffer.
    int to = std::min(r.right - 1, int{screenCols});
    if (from <= to) { // at most a row of the grid: written as one string
        char line[screenCols + 1];
        auto count = static_cast<size_t>(to - from + 1);
        std::memset(line, horizontal, count);
        line[count] = '\0';
        termGoto(toInt16(from), row);
        termPutString(line);
    }
    termGoto(toInt16(std::max(r.left + 1, int{r.right})), row);
    termPutChar(last);
}

bool contains(const Rect& outer, const Rect& inner) {
    return outer.left <= inner.left && outer.right >= inner.right && outer.top <= inner.top &&
           outer.bottom >= inner.bottom;
}

void clearRect(const Rect& r) {
    termClearWindow(r.left, r.top, r.right, r.bottom);
}

// Bytes of a save area for `r`: its part on the grid, 0 when it has none.
size_t saveAreaBytes(const Rect& r) {
    return static_cast<size_t>(rectBytes(r.left, r.top, r.right, r.bottom));
}

// Puts a popup's cells, the style and the write position back when the
// popup's dialog ends, on every way out of it.
struct PopupCover {
    // The rectangle must be the one the area was saved from, because the restore reads the area by
    // the same bounds.
    Rect rect;
    std::unique_ptr<uint8_t[]> area;
    int16_t col, row;
    ~PopupCover() {
        termSetStyle(-1);
        termRestoreRect(area.get(), rect.left, rect.top, rect.right, rect.bottom);
        termGoto(col, row);
    }
};

// Shrinks the box to a small frame, then grows from the centre cell to that frame and from there
// to the full box. Columns 10 to 50 and rows 5 to 15 shrink in four steps to column 30, rows 9 to
// 11.
void openingAnimation(const Rect& box) {
    Rect inner = box;
    while (inner.left < inner.right && inner.top < inner.bottom) {
        inner.left += 5;
        inner.right -= 5;
        inner.top += 1;
        inner.bottom -= 1;
    }
    if (inner.left > inner.right) inner.left = inner.right;
    if (inner.top > inner.bottom) inner.top = inner.bottom;
    // Steps of five columns overshoot on a popup narrower than eleven; the
    // small frame stays inside the popup, where the save area puts it back.
    inner.left = std::clamp(inner.left, box.left, box.right);
    // The lower bound is the left edge just clamped, so the frame cannot turn inside out. For
    // columns 10 to 12 one step gives 15 and 7; left becomes 7, then 10, and right becomes 10.
    inner.right = std::clamp(inner.right, inner.left, box.right);
    int16_t midCol = static_cast<int16_t>(box.left + (box.right - box.left) / 2);
    int16_t midRow = static_cast<int16_t>(box.top + (box.bottom - box.top) / 2);
    Rect centre = {midCol, midRow, midCol, midRow};
    // growBox changes its first argument but not its second, so inner is still the small frame
    // when the next call grows it.
    growBox(centre, inner, 1, true);
    growBox(inner, box, 1, true);
}

// The rectangle a popup's frame is drawn on and its cells saved for. A
// negative height or width (or one that wraps the 16-bit corner) puts the
// far corner before the near one: the rectangle then runs between the two,
// so the frame never lands on a cell that is not saved.
Rect frameOf(const Popup& popup) {
    return {std::min(popup.left, popup.right), std::min(popup.top, popup.bottom),
            std::max(popup.left, popup.right), std::max(popup.top, popup.bottom)};
}

// The cells a frame on `box` may cover: a frame one column wide has its
// other corner in the column after it.
Rect coveredBy(Rect box) {
    if (box.left == box.right) box.right = toInt16(box.right + 1);
    return box;
}

void writeTitle(const char* title, char* line) {
    std::memset(line, ' ', screenCols);
    line[screenCols] = '\0';
    size_t len = std::strlen(title);
    // Centred; a title longer than the line shows its first 80 characters.
    size_t start = len < size_t(screenCols) ? (screenCols - len) / 2 : 0;
    // A title of 10 characters on an 80-column line starts at index 35; one of 100 starts at 0 and
    // is cut to 80.
    size_t count = len < screenCols - start ? len : screenCols - start;
    std::memcpy(line + start, title, count);
    termGoto(1, 1);
    termSetStyle(2);
    termPutString(line);
    termSetStyle(-1);
}

} // namespace

// A replacement must return memory from new uint8_t[], since runPopup's unique_ptr frees it with
// delete[], and null when it has none to give.
uint8_t* (*saveAreaHeap)(size_t bytes) = heapSaveArea;

// drawingPass repeats these tests when it picks the first focus, so a change here has to be made
// there too.
bool focusable(const ScreenItem* item) {
    if (item->kind == KindSelection)
        return static_cast<const SelectionItem*>(item->data)->label != nullptr;
    if (item->kind == KindField)
        return !(static_cast<const FieldItem*>(item->data)->attrs & FieldNoUpdate);
    return false;
}

void layoutMenuBar(MenuHeading* first, char* line) {
    int len = 0; // length of the bar text so far; may run past the line
    auto append = [&](char c) {
        if (len < screenCols) line[len] = c;
        ++len;
    };
    append(' ');
    for (MenuHeading* h = first; h; h = h->next) {
        append(' ');
        append(' ');
        // Columns count from 1, hence the + 1. With labels "File" and "Edit", the leading blank
        // and two spaces put "File" at column 4, and "Edit" follows at column 10. A heading past
        // the line's end still gets its real column.
        h->col = static_cast<int16_t>(len + 1 < INT16_MAX ? len + 1 : INT16_MAX);
        h->row = 1;
        for (const char* p = h->label; *p; ++p)
            append(*p);
    }
    for (int i = len; i < screenCols; ++i)
        line[i] = ' ';
    line[screenCols] = '\0';
}

// Focus, selection count and menu bar are gathered even when mode does not ask for drawing,
// because runDialog depends on them to decide whether to interact.
void drawingPass(DialogState& state, int16_t mode) {
    bool draw = (mode & modeDraw) != 0;
    // A popup skips this, so the screen beneath stays visible around it.
    if (!(mode & modePopup) && draw) {
        termClearScreen();
        termGoto(1, 1);
        termFillBackground();
        // Written before the items, as a menu bar reuses the same scratch line and, when drawn,
        // covers the title's row.
        if (state.screen->title) writeTitle(state.screen->title, state.line);
    }
    for (ScreenItem* item = state.screen->items; item; item = item->next) {
        switch (item->kind) {
        case KindText:
            if (draw) drawText(static_cast<TextItem*>(item->data));
            break;
        case KindSelection: {
            auto* sel = static_cast<SelectionItem*>(item->data);
            // Selections without a label count too: they cannot take the focus, but selectByKey
            // still finds them by their key.
            ++state.selectionCount;
            if (draw && sel->label) drawText(sel->label);
            if (sel->label && !state.focus) {
                state.focus = item;
                state.selection = sel;
            }
            break;
        }
        case KindField: {
            auto* field = static_cast<FieldItem*>(item->data);
            if (draw) {
                field->scroll = 0;
                drawField(field);
            }
            if (!(field->attrs & FieldNoUpdate) && !state.focus) {
                state.focus = item;
                state.field = field;
            }
            break;
        }
        case KindMenuBar:
            state.bar = static_cast<MenuHeading*>(item->data);
            layoutMenuBar(state.bar, state.line);
            if (draw) {
                termGoto(1, 1);
                termSetStyle(2);
                termPutString(state.line);
                termSetStyle(-1);
            }
            break;
        }
    }
}

void drawText(const TextItem* text) {
    termGoto(text->col, text->row);
    termPutString(text->text);
}

// A field with FieldNoHilite ignores both the on and the off call, so it is drawn in whatever
// style is current.
void fieldStyle(const FieldItem* field, bool on) {
    if (field->attrs & FieldNoHilite) return;
    termSetStyle(on ? 3 : -1);
}

void drawField(FieldItem* field) {
    termGoto(field->col, field->row);
    fieldStyle(field, true);
    size_t len = std::strlen(field->buffer);
    size_t scroll = field->scroll > 0 ? static_cast<size_t>(field->scroll) : 0;
    // The cursor can scroll past the end of the text; with "abc" and scroll 5 the window is blank,
    // and no byte beyond the NUL is read.
    const char* visible = scroll < len ? field->buffer + scroll : "";
    if (!(field->attrs & FieldInvisible)) {
        termPutPadded(visible, field->width);
    } else {
        // Blanks the whole window first, so stars left from a longer text disappear, then puts one
        // star per visible character.
        termPutPadded("", field->width);
        termGoto(field->col, field->row);
        for (int n = 0; visible[n] && n < field->width; ++n)
            termPutChar('*');
    }
    fieldStyle(field, false);
}

void highlightSelection(const SelectionItem* sel) {
    termSetStyle(1);
    drawText(sel->label);
    termSetStyle(-1);
}

// Relies on highlightSelection having reset the style; the label is simply written again over the
// highlighted one.
void unhighlightSelection(const SelectionItem* sel) {
    drawText(sel->label);
}

void drawBox(const Rect& rect, bool doubleLine) {
    // A single cell has no frame, so the first step of the opening animation only clears its cell.
    if (rect.left == rect.right && rect.top == rect.bottom) return;
    FrameChars c = doubleLine ? doubleFrame : singleFrame;
    // A box one row high becomes a plain line, without corners. The change is made to a local copy
    // of the frame characters.
    if (rect.top == rect.bottom)
        c.topLeft = c.topRight = c.bottomLeft = c.bottomRight = c.horizontal;
    if (rect.left == rect.right) c.topLeft = c.topRight = c.bottomLeft = c.bottomRight = c.vertical;
    frameRow(rect, rect.top, c.topLeft, c.horizontal, c.topRight);
    int lastSide = std::min(rect.bottom - 1, int{screenRows});
    for (int row = std::max(rect.top + 1, 1); row <= lastSide; ++row) {
        termGoto(rect.left, static_cast<int16_t>(row));
        termPutChar(c.vertical);
        if (rect.right != rect.left) {
            termGoto(rect.right, static_cast<int16_t>(row));
            termPutChar(c.vertical);
        }
    }
    // In a box one row high the top row is also the bottom row and is already drawn.
    if (rect.top != rect.bottom)
        frameRow(rect, rect.bottom, c.bottomLeft, c.horizontal, c.bottomRight);
}

void growBox(Rect& from, const Rect& to, int16_t steps, bool doubleLine) {
    if (steps <= 0) steps = 1;
    int across = (from.left - to.left) / steps;
    int down = (from.bottom - to.top) / steps;
    // Each step must move by at least one cell, or the loop below would never reach the target.
    if (across <= 0) across = 1;
    if (down <= 0) down = 1;
    while (!contains(from, to)) {
        // Clearing the current box wipes the frame drawn in the step before, which lies inside it.
        clearRect(from);
        drawBox(from, doubleLine);
        from.left = toInt16(std::max(from.left - across, int{to.left}));
        from.right = toInt16(std::min(from.right + across, int{to.right}));
        from.top = toInt16(std::max(from.top - down, int{to.top}));
        from.bottom = toInt16(std::min(from.bottom + down, int{to.bottom}));
    }
    clearRect(to);
    drawBox(to, doubleLine);
}

KeyCode runPopup(const char* name, ScreenList* list) {
    if (!name) name = "";
    ScreenList* node = lookupByName(list, name);
    if (!node || !node->content) {
        writeMissingNameMessage("Unable to find popup named \"%s\"\n", name);
        return 0;
    }
    const Popup& popup = *static_cast<const Popup*>(node->content);
    Rect box = frameOf(popup);

    termSetStyle(popup.style);
    Rect saved = coveredBy(box);
    std::unique_ptr<uint8_t[]> area(saveAreaHeap(saveAreaBytes(saved)));
    if (!area) {
        termWriteConsole("Unable to allocate space for popup screen save\n");
        termSetStyle(-1);
        return 0;
    }
    termSaveRect(area.get(), saved.left, saved.top, saved.right, saved.bottom);
    PopupCover cover{saved, std::move(area), cursorCol, cursorRow};

    openingAnimation(box);
    return runDialog(popup.body, modeDraw | modeInteract | modePopup);
}

KeyCode runPopupOver(const char* under, const char* name, ScreenList* list) {
    ScreenList* node = lookupByName(list, under ? under : "");
    if (!node || !node->content) return runPopup(name, list);
    const Popup& popup = *static_cast<const Popup*>(node->content);
    Rect box = {popup.left, popup.top, popup.right, popup.bottom};
    std::unique_ptr<uint8_t[]> area(saveAreaHeap(saveAreaBytes(box)));
    // Without room for it the question comes over what the screen shows.
    if (!area) return runPopup(name, list);
    termSaveRect(area.get(), box.left, box.top, box.right, box.bottom);
    termSetStyle(popup.style);
    PopupCover cover{box, std::move(area), cursorCol, cursorRow};
    clearRect(box);
    drawBox(box, true);
    runDialog(popup.body, modeDraw | modePopup);
    return runPopup(name, list);
}

const std::vector<std::string>& missingNameMessages() {
    return missingNames;
}

void showScreen(const char* name, ScreenList* list, int16_t mode) {
    if (!name) name = "";
    ScreenList* node = lookupByName(list, name);
    if (!node || !node->content) {
        writeMissingNameMessage("Can't find screen called \"%s\"\n", name);
        return;
    }
    runDialog(static_cast<Screen*>(node->content), mode);
}

// The dialog loop: every screen and popup runs here. It keeps the focus, the
// open pull-down and the editing state of the focused field, and dispatches
// each key through a table of key ranges and handlers.
#include "screen_runtime/dialog.h"
#include "screen_runtime/dialog_state.h"
#include "screen_runtime/field_edit.h"
#include "terminal/terminal.h"

int16_t (*editUserProgramHook)(MenuItem* item, MenuItem* first) = nullptr;

namespace {

// A handler's result when the dialog goes on; anything else ends it.
constexpr int dialogContinues = -1;

using KeyHandler = int (*)(DialogState& s, KeyCode key);

bool pullDownOpen(const DialogState& s) {
    return s.pullDown.heading != nullptr;
}

// Commands and pull-downs move the write position; a focused field keeps
// its cursor where the editing position says.
void placeCursor(const DialogState& s) {
    if (s.field && !pullDownOpen(s)) termGoto(s.edit.col, s.edit.row);
}

} // namespace

void moveFocus(DialogState& s, ScreenItem* target) {
    if (s.selection)
        unhighlightSelection(s.selection);
    else if (s.field)
        termCursorHidden();
    s.focus = target;
    s.selection = nullptr;
    s.field = nullptr;
    if (target->kind == KindSelection) {
        s.selection = static_cast<SelectionItem*>(target->data);
        highlightSelection(s.selection);
    } else {
        s.field = static_cast<FieldItem*>(target->data);
        focusField(s.edit, s.field);
    }
}

namespace {

void focusNext(DialogState& s) {
    if (!s.focus) return;
    ScreenItem* target = nullptr;
    for (ScreenItem* it = s.focus->next; it && !target; it = it->next)
        if (focusable(it)) target = it;
    for (ScreenItem* it = s.screen->items; it && !target; it = it->next)
        if (focusable(it)) target = it;
    moveFocus(s, target);
}

void focusPrev(DialogState& s) {
    if (!s.focus) return;
    ScreenItem* before = nullptr; // the last candidate before the focus
    ScreenItem* last = nullptr;   // the last candidate of the screen
    bool passed = false;
    for (ScreenItem* it = s.screen->items; it; it = it->next) {
        if (it == s.focus) passed = true;
        if (!focusable(it)) continue;
        if (!passed) before = it;
        last = it;
    }
    moveFocus(s, before ? before : last);
}

int selectionActs(DialogState& s, SelectionItem* sel) {
    if (sel->flags & SelectionOpensPopup) {
        runPopup(sel->popupName, popupList);
        return dialogContinues;
    }
    uint16_t spare = termGetCursorShape();
    termSetCursorShape(s.entryShape);
    trimAllFields(s.screen);
    if (sel->command) {
        sel->command(nullptr);
        termSetCursorShape(spare);
        return dialogContinues;
    }
    closePullDown(s.pullDown);
    return sel->key;
}

int selectByKey(DialogState& s, KeyCode key) {
    const PullDownState& p = s.pullDown;
    if (p.item && p.item->helpKey == key && p.item->helpPopup) {
        runPopup(p.item->helpPopup, popupList);
        return dialogContinues;
    }
    if (p.heading && p.heading->helpKey == key && p.heading->helpPopup) {
        runPopup(p.heading->helpPopup, popupList);
        return dialogContinues;
    }
    for (ScreenItem* it = s.screen->items; it; it = it->next) {
        if (it->kind != KindSelection) continue;
        auto* sel = static_cast<SelectionItem*>(it->data);
        if (sel->key == key) return selectionActs(s, sel);
    }
    return dialogContinues;
}

int onUp(DialogState& s, KeyCode) {
    if (pullDownOpen(s))
        highlightPrevItem(s.pullDown);
    else
        focusPrev(s);
    return dialogContinues;
}

int onDown(DialogState& s, KeyCode) {
    if (pullDownOpen(s))
        highlightNextItem(s.pullDown);
    else
        focusNext(s);
    return dialogContinues;
}

int onTab(DialogState& s, KeyCode key) {
    if (pullDownOpen(s) || s.bar) {
        openNextHeading(s.pullDown, s.bar);
        return dialogContinues;
    }
    return onDown(s, key);
}

int onBackTab(DialogState& s, KeyCode key) {
    if (pullDownOpen(s) || s.bar) {
        openPrevHeading(s.pullDown, s.bar);
        return dialogContinues;
    }
    return onUp(s, key);
}

int onAltKey(DialogState& s, KeyCode key) {
    if (pullDownOpen(s)) {
        if (MenuItem* item = itemWithHotKey(s.pullDown, key)) {
            highlightItem(s.pullDown, item);
            chooseItem(s.pullDown, item);
        }
        return dialogContinues;
    }
    if (MenuHeading* heading = headingWithHotKey(s.bar, key)) {
        openPullDown(s.pullDown, heading);
        return dialogContinues;
    }
    return selectByKey(s, key);
}

int onChar(DialogState& s, KeyCode key) {
    char ch = static_cast<char>(lastKey);
    if (s.field) {
        fieldTypeChar(s.edit, s.field, ch);
        return dialogContinues;
    }
    if (s.bar || s.selection) {
        if (ch >= 'a' && ch <= 'z') return onAltKey(s, static_cast<KeyCode>(KeyAltA + (ch - 'a')));
        if (ch >= 'A' && ch <= 'Z') return onAltKey(s, static_cast<KeyCode>(KeyAltA + (ch - 'A')));
        if (ch >= '0' && ch <= '9') return onAltKey(s, static_cast<KeyCode>(KeyAlt0 + (ch - '0')));
    }
    if (ch == ' ') return onTab(s, key);
    return dialogContinues;
}

int onLeft(DialogState& s, KeyCode key) {
    if (!s.field) return onBackTab(s, key);
    fieldCursorLeft(s.edit, s.field);
    return dialogContinues;
}

int onRight(DialogState& s, KeyCode key) {
    if (!s.field) return onTab(s, key);
    fieldCursorRight(s.edit, s.field);
    return dialogContinues;
}

int onEsc(DialogState& s, KeyCode key) {
    if (pullDownOpen(s)) {
        closePullDown(s.pullDown);
        return dialogContinues;
    }
    return selectByKey(s, key);
}

// Enter acts on the open pull-down only; without one, on the focused
// selection or field.
int onEnter(DialogState& s, KeyCode) {
    if (pullDownOpen(s)) {
        if (s.pullDown.item)
            chooseItem(s.pullDown, s.pullDown.item);
        else
            closePullDown(s.pullDown);
        return dialogContinues;
    }
    if (s.selection) return selectionActs(s, s.selection);
    if (s.field) focusNext(s);
    return dialogContinues;
}

int onDel(DialogState& s, KeyCode) {
    if (s.field) fieldDelete(s.edit, s.field);
    return dialogContinues;
}

int onBackspace(DialogState& s, KeyCode key) {
    if (s.field && fieldBackspace(s.edit, s.field)) return dialogContinues;
    if (s.selection || pullDownOpen(s) || s.bar) return onBackTab(s, key);
    return dialogContinues;
}

int onFieldKey(DialogState& s, KeyCode key) {
    if (!s.field) return dialogContinues;
    switch (key) {
    case KeyHome:
        fieldHome(s.edit, s.field);
        break;
    case KeyEnd:
        fieldEnd(s.edit, s.field);
        break;
    case KeyIns:
        fieldToggleInsert(s.edit);
        break;
    case KeyCtrlK:
        fieldCutToEnd(s.edit, s.field);
        break;
    case KeyCtrlU:
        fieldClear(s.edit, s.field);
        break;
    default:
        break;
    }
    return dialogContinues;
}

// The highlighted entry the edit key works on: one of the last heading's
// entries after its first, or null.
MenuItem* editableItem(const PullDownState& p) {
    if (!p.heading || p.heading->next || p.item == p.heading->items) return nullptr;
    return p.item;
}

// Alt-F1 on an entry of the last heading (not its first entry) edits the
// user's programs; in every case it closes an open pull-down.
int onAltF1(DialogState& s, KeyCode) {
    PullDownState& p = s.pullDown;
    if (!p.heading) return dialogContinues;
    MenuItem* item = editableItem(p);
    if (item && editUserProgramHook) editUserProgramHook(item, p.heading->items);
    closePullDown(p);
    return dialogContinues;
}

// Ctrl-E is the edit key of terminals without Alt-F1 (the Linux console
// takes it for itself): on a user program's entry it does what Alt-F1 does,
// anywhere else nothing.
int onCtrlE(DialogState& s, KeyCode key) {
    MenuItem* item = editableItem(s.pullDown);
    return item && item->program ? onAltF1(s, key) : dialogContinues;
}

// In an open pull-down Home and End go to its first and last item; else
// they are the focused field's.
int onHomeEnd(DialogState& s, KeyCode key) {
    if (!pullDownOpen(s)) return onFieldKey(s, key);
    if (key == KeyHome)
        highlightFirstItem(s.pullDown);
    else
        highlightLastItem(s.pullDown);
    return dialogContinues;
}

// PgUp and PgDn act in an open pull-down only.
int onPage(DialogState& s, KeyCode key) {
    if (pullDownOpen(s)) highlightPageItem(s.pullDown, key == KeyPgUp ? -1 : 1);
    return dialogContinues;
}

struct KeyRow {
    KeyCode first, last;
    KeyHandler handle;
};

constexpr KeyRow keyTable[] = {
    {KeyChar, KeyChar, onChar},       {KeyLeft, KeyLeft, onLeft},
    {KeyRight, KeyRight, onRight},    {KeyUp, KeyUp, onUp},
    {KeyDown, KeyDown, onDown},       {KeyF1, KeyF10, selectByKey},
    {KeyEsc, KeyEsc, onEsc},          {KeyEnter, KeyEnter, onEnter},
    {KeyTab, KeyTab, onTab},          {KeyBackTab, KeyBackTab, onBackTab},
    {KeyDel, KeyDel, onDel},          {KeyBackspace, KeyBackspace, onBackspace},
    {KeyHome, KeyEnd, onHomeEnd},     {KeyIns, KeyIns, onFieldKey},
    {KeyAltA, KeyAlt9, onAltKey},     {KeyAltF1, KeyAltF1, onAltF1},
    {KeyPgUp, KeyPgDn, onPage},       {KeyCtrlE, KeyCtrlE, onCtrlE},
    {KeyCtrlK, KeyCtrlU, onFieldKey},
};

int dispatchKey(DialogState& s, KeyCode key) {
    for (const KeyRow& row : keyTable)
        if (key >= row.first && key <= row.last) return row.handle(s, key);
    return dialogContinues;
}

// The innermost running dialog: input that is no keystroke goes to it.
DialogState* activeDialog = nullptr;

// Makes `state` the active dialog for as long as it runs.
struct ActiveDialogScope {
    DialogState* outer;
    explicit ActiveDialogScope(DialogState& state) : outer(activeDialog) { activeDialog = &state; }
    ~ActiveDialogScope() { activeDialog = outer; }
    ActiveDialogScope(const ActiveDialogScope&) = delete;
    ActiveDialogScope& operator=(const ActiveDialogScope&) = delete;
};

// A paste goes into the focused field as its printable characters typed one
// by one; line breaks and other controls are dropped and end nothing, and
// characters above 126 have no keystroke. Outside a field it does nothing.
void pasteIntoField(DialogState& s, std::string_view text) {
    if (!s.field) return;
    for (char ch : text)
        if (ch >= 32 && ch <= 126) fieldTypeChar(s.edit, s.field, ch);
}

KeyCode onInputEvent(const InputEvent& event) {
    if (!activeDialog) return 0;
    DialogState& s = *activeDialog;
    KeyCode key = 0;
    switch (event.kind) {
    case InputEvent::Kind::Paste:
        pasteIntoField(s, event.text);
        break;
    case InputEvent::Kind::Mouse:
        key = dialogMouseEvent(s, event);
        break;
    default:
        break;
    }
    if (!key) placeCursor(s);
    return key;
}

} // namespace

void trimAllFields(Screen* screen) {
    for (ScreenItem* it = screen->items; it; it = it->next)
        if (it->kind == KindField) trimField(static_cast<FieldItem*>(it->data));
}

KeyCode runDialog(Screen* screen, int16_t mode) {
    if (!screen) return 0;
    DialogState s;
    s.screen = screen;
    s.entryShape = termGetCursorShape();
    s.edit.insert = false;

    drawingPass(s, mode);
    if (!(mode & modeInteract) || (s.selectionCount == 0 && !s.bar)) {
        termGoto(1, 1);
        return 0;
    }

    termCursorHidden();
    if (s.selection)
        highlightSelection(s.selection);
    else if (s.field)
        focusField(s.edit, s.field);

    ActiveDialogScope active(s);
    termSetInputEventHandler(onInputEvent);

    for (;;) {
        placeCursor(s);
        int result = dispatchKey(s, termReadKey());
        if (result != dialogContinues) return static_cast<KeyCode>(result);
    }
}

// The state of one running dialog, shared by the dialog loop, the drawing
// pass and the pull-down navigation. Nothing of it outlives the call.
#pragma once

#include <cstdint>

#include "screen_runtime/dialog.h"
#include "screen_runtime/field_edit.h"
#include "terminal/terminal.h"

struct DialogState {
    Screen* screen = nullptr;
    ScreenItem* focus = nullptr;        // the item holding the focus, or none
    SelectionItem* selection = nullptr; // set when `focus` is a selection
    FieldItem* field = nullptr;         // set when `focus` is a field
    MenuHeading* bar = nullptr;         // first heading of the screen's menu bar
    PullDownState pullDown;
    FieldCursor edit;
    uint16_t entryShape = 0;
    int selectionCount = 0;
    // What the last mouse press landed on, for the release that completes
    // the click; none after any other press.
    MenuItem* pressedItem = nullptr;
    ScreenItem* pressedSelection = nullptr;
    char line[screenCols + 1] = {}; // scratch line for the title and the bar
};

// Gives the focus to `target` (a focusable item), taking it from the item
// that holds it.
void moveFocus(DialogState& state, ScreenItem* target);

// A mouse report in the running dialog: acts on what was clicked through
// the operations of the key it stands for, and returns the KeyCode the
// dialog loop is to take as typed (Enter, Up, Down), or 0 when nothing more
// is to happen.
KeyCode dialogMouseEvent(DialogState& state, const InputEvent& event);

// Whether an item can take the focus: a labelled selection, or a field
// without NOUPDATE.
bool focusable(const ScreenItem* item);

// First step of runDialog: draws what `mode` asks for, lays out the menu
// bar, counts the selections and picks the first focus.
void drawingPass(DialogState& state, int16_t mode);

// Sets each heading's column and row and builds the bar's 80-character line
// into `line`.
void layoutMenuBar(MenuHeading* first, char* line);

bool isSeparator(const MenuItem* item);

// Moving between the headings of the bar `first` and the items of the open
// pull-down; both wrap around.
void openNextHeading(PullDownState& state, MenuHeading* first);
void openPrevHeading(PullDownState& state, MenuHeading* first);
void highlightNextItem(PullDownState& state);
void highlightPrevItem(PullDownState& state);

// Home and End: the first and the last item of the open pull-down that is
// not a separator. PgUp and PgDn (`pages` -1 and 1): the item a window's
// height before or after the highlighted one, passing over separators in
// the direction of the move and stopping at the list's ends; the window
// moves by as much. With nothing highlighted, the move starts just outside
// the list, as Down and Up do.
void highlightFirstItem(PullDownState& state);
void highlightLastItem(PullDownState& state);
void highlightPageItem(PullDownState& state, int pages);

// The first item of the open pull-down, or the first heading of the bar,
// whose hot key is `key`; null when there is none.
MenuItem* itemWithHotKey(const PullDownState& state, KeyCode key);
MenuHeading* headingWithHotKey(MenuHeading* first, KeyCode key);

// Runs the item's command with the item, closes the pull-down, and puts the
// cursor shape back as it was before the command.
void chooseItem(PullDownState& state, MenuItem* item);

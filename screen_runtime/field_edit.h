// Editing a focused field: the cursor inside its window, typed characters
// filtered by the field's attributes, scrolling, and the editing keys. The
// dialog loop owns the editing position and the insert flag and passes them
// in with every call.
#pragma once

#include <cstdint>

#include "screen_script/screen_model.h"

// Where the cursor stands in the focused field, and the insert flag of the
// running dialog. The text index under the cursor is col - field.col + scroll.
struct FieldCursor {
    int16_t col = 0; // runs from field.col to field.col + width
    int16_t row = 0;
    bool insert = false;
};

// Gives the field the cursor on its first cell and shows the window from the
// start of the text.
void focusField(FieldCursor& cur, FieldItem* field);

// Removes the blanks at the end of the field's text.
void trimField(FieldItem* field);

// The editing keys. A character that a filter refuses, that does not fit or
// that falls outside the window is dropped without a sound.
void fieldTypeChar(FieldCursor& cur, FieldItem* field, char ch);
void fieldCursorLeft(FieldCursor& cur, FieldItem* field);
void fieldCursorRight(FieldCursor& cur, FieldItem* field);
void fieldHome(FieldCursor& cur, FieldItem* field);
void fieldEnd(FieldCursor& cur, FieldItem* field);
void fieldDelete(FieldCursor& cur, FieldItem* field);
// False when the cursor is on the unscrolled window's first cell: the key
// then has nothing to delete here and the dialog loop may use it.
bool fieldBackspace(FieldCursor& cur, FieldItem* field);
void fieldToggleInsert(FieldCursor& cur);
// Empties the field and puts the cursor on its first cell.
void fieldClear(FieldCursor& cur, FieldItem* field);
// Cuts the text from the cursor to its end; the cursor stays.
void fieldCutToEnd(FieldCursor& cur, FieldItem* field);

// Whether a character (already turned upper case for CAPS) passes every
// filter bit of `attrs`.
bool fieldAccepts(uint16_t attrs, char ch);

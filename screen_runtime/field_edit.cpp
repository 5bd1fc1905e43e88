// Field editing: the program's buffer is edited in place, one keystroke at a
// time, through a window of `width` cells that scrolls over longer texts.
#include "screen_runtime/field_edit.h"

#include <cstring>

#include "screen_runtime/dialog.h"
#include "terminal/terminal.h"

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int16_t textLength(const FieldItem* field) {
    return static_cast<int16_t>(std::strlen(field->buffer));
}

// Index of the text character under the cursor.
int16_t cursorIndex(const FieldCursor& cur, const FieldItem* field) {
    return static_cast<int16_t>(cur.col - field->col + field->scroll);
}

void moveCursor(const FieldCursor& cur) {
    termGoto(cur.col, cur.row);
}

} // namespace

bool fieldAccepts(uint16_t attrs, char ch) {
    if ((attrs & FieldInteger) && !isDigit(ch)) return false;
    if ((attrs & FieldAlphabetic) && !isLetter(ch)) return false;
    if ((attrs & FieldAlphanum) && !isLetter(ch) && !isDigit(ch)) return false;
    if ((attrs & FieldDollarAlphanum) && !isLetter(ch) && !isDigit(ch) && ch != '_' && ch != '$')
        return false;
    return true;
}

void focusField(FieldCursor& cur, FieldItem* field) {
    cur.col = field->col;
    cur.row = field->row;
    moveCursor(cur);
    if (cur.insert)
        termCursorBlock();
    else
        termCursorNormal();
    // Everything after the text up to index maxLen is NUL while the field
    // has the focus; the editing keys rely on it.
    for (int i = textLength(field); i <= field->maxLen; ++i)
        field->buffer[i] = '\0';
    if (field->scroll != 0) {
        field->scroll = 0;
        drawField(field);
        moveCursor(cur);
    }
}

void trimField(FieldItem* field) {
    for (int i = textLength(field) - 1; i >= 0 && field->buffer[i] == ' '; --i)
        field->buffer[i] = '\0';
}

void fieldTypeChar(FieldCursor& cur, FieldItem* field, char ch) {
    if ((field->attrs & FieldCaps) && ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 'a' + 'A');
    if (!fieldAccepts(field->attrs, ch)) return;
    if (cur.col >= field->col + field->width) return; // one cell past the window: nothing more fits
    int16_t i = cursorIndex(cur, field);
    if (i >= field->maxLen) return; // beyond what the text may hold (window wider than maxLen)

    trimField(field);
    int16_t len = textLength(field);
    while (len < i)
        field->buffer[len++] = ' ';

    if (cur.insert) {
        if (len >= field->maxLen) return; // full: the character is dropped, the cursor stays
        std::memmove(field->buffer + i + 1, field->buffer + i, static_cast<size_t>(len - i));
        field->buffer[i] = ch;
        drawField(field);
        ++cur.col;
    } else {
        moveCursor(cur);
        fieldStyle(field, true);
        termPutChar(static_cast<uint8_t>((field->attrs & FieldInvisible) ? '*' : ch));
        fieldStyle(field, false);
        field->buffer[i] = ch; // on the NUL the text grows; the byte after is NUL
        ++cur.col;
    }
    moveCursor(cur);

    if (cur.col == field->col + field->width && field->scroll + field->width < field->maxLen) {
        ++field->scroll;
        drawField(field);
        --cur.col;
        moveCursor(cur);
    }
}

namespace {

// One character to the left, the text scrolled where the cursor stands at
// the field's first cell. False at the text's first character.
bool stepLeft(FieldCursor& cur, FieldItem* field) {
    if (cur.col > field->col) {
        --cur.col;
    } else if (field->scroll > 0) {
        --field->scroll;
        drawField(field);
    } else {
        return false;
    }
    moveCursor(cur);
    return true;
}

} // namespace

void fieldCursorLeft(FieldCursor& cur, FieldItem* field) {
    stepLeft(cur, field);
}

void fieldCursorRight(FieldCursor& cur, FieldItem* field) {
    if (cur.col + 1 < field->col + field->width) {
        ++cur.col;
        moveCursor(cur);
    } else if (field->scroll + (cur.col - field->col) + 1 < field->maxLen) {
        ++field->scroll;
        drawField(field);
        moveCursor(cur);
    } else if (cur.col < field->col + field->width) {
        ++cur.col;
        moveCursor(cur);
    }
}

void fieldHome(FieldCursor& cur, FieldItem* field) {
    cur.col = field->col;
    cur.row = field->row;
    moveCursor(cur);
    if (field->scroll != 0) {
        field->scroll = 0;
        drawField(field);
        moveCursor(cur);
    }
}

void fieldEnd(FieldCursor& cur, FieldItem* field) {
    trimField(field);
    int16_t len = textLength(field);
    if (field->scroll > len || len - field->scroll >= field->width) {
        field->scroll = 0;
        // Never past the text's end: a window of no cells would otherwise
        // put the cursor before the field and the editing keys before the
        // buffer.
        while (len - field->scroll >= field->width && field->scroll < len)
            ++field->scroll;
        if (len == field->maxLen && field->scroll > 0) --field->scroll;
        drawField(field);
    }
    cur.row = field->row;
    cur.col = static_cast<int16_t>(field->col + (len - field->scroll));
    moveCursor(cur);
}

void fieldDelete(FieldCursor& cur, FieldItem* field) {
    if (cur.col - field->col >= field->width) return;
    int16_t i = cursorIndex(cur, field);
    int16_t len = textLength(field);
    if (i < len)
        std::memmove(field->buffer + i, field->buffer + i + 1, static_cast<size_t>(len - i));
    drawField(field);
    moveCursor(cur);
}

bool fieldBackspace(FieldCursor& cur, FieldItem* field) {
    if (!stepLeft(cur, field)) return false;
    fieldDelete(cur, field);
    return true;
}

void fieldToggleInsert(FieldCursor& cur) {
    cur.insert = !cur.insert;
    if (cur.insert)
        termCursorBlock();
    else
        termCursorNormal();
}

void fieldClear(FieldCursor& cur, FieldItem* field) {
    // The bytes after the text are NUL already while the field has the focus.
    std::memset(field->buffer, 0, static_cast<size_t>(textLength(field)));
    field->scroll = 0;
    cur.col = field->col;
    cur.row = field->row;
    drawField(field);
    moveCursor(cur);
}

void fieldCutToEnd(FieldCursor& cur, FieldItem* field) {
    int16_t i = cursorIndex(cur, field);
    int16_t len = textLength(field);
    if (i < len) std::memset(field->buffer + i, 0, static_cast<size_t>(len - i));
    drawField(field);
    moveCursor(cur);
}

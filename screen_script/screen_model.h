// The object model built from the screen script: two named lists (screens,
// popups), definitions holding ordered item chains, and menu bars of headings
// and items. Everything the reader builds comes from the script arena and
// lives until the program ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/pc_keys.h"

enum ItemKind : int16_t {
    KindText = 1,
    KindSelection = 2,
    KindField = 3,
    KindMenuBar = 7,
};

// FieldItem.attrs bits.
enum FieldAttr : uint16_t {
    FieldNoUpdate = 0x01,
    FieldNoHilite = 0x02,
    FieldInvisible = 0x04,
    FieldCaps = 0x08,
    FieldInteger = 0x10,
    FieldAlphabetic = 0x20,
    FieldAlphanum = 0x40,
    FieldDollarAlphanum = 0x80,
};

struct MenuItem;

// A program command bound to a script name. Menu items pass themselves,
// selections pass null. The runtime ignores the result.
using CommandHandler = int16_t (*)(MenuItem* item);

struct TextItem {
    int16_t row;
    int16_t col;
    char* text;
};

// SelectionItem.flags: the action opens the popup named by popupName.
constexpr uint16_t SelectionOpensPopup = 0x01;

struct SelectionItem {
    TextItem* label; // null: acts through its key only
    KeyCode key;
    uint16_t flags;
    CommandHandler command; // null unless the action is a command
    char* popupName;        // only with SelectionOpensPopup
};

struct FieldItem {
    int16_t row;
    int16_t col;
    int16_t width;
    int16_t maxLen; // never more than the bound buffer's size - 1
    int16_t scroll; // run-time: index of the first character shown
    uint16_t attrs;
    char* buffer; // the program's buffer; never null
};

struct ScreenItem {
    ScreenItem* next;
    ItemKind kind;
    void* data; // TextItem, SelectionItem, FieldItem or first MenuHeading
};

// A full-screen definition, and the body of every popup (title null).
struct Screen {
    char* title;
    ScreenItem* items;
};

struct Popup {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
    Screen* body;
    StyleIndex style;
};

// The bytes a user-program entry was read with: its line of the
// user-program file (its piece, for a line longer than the reader takes at
// once), line end removed, and whether that line was UTF-8 (else its bytes
// are code page 437 as they stand). An entry nobody changed is written back
// with exactly these bytes, and its command reaches the child as they hold it.
struct SourceLine {
    const char* bytes;
    size_t size;
    bool utf8;
};

struct MenuItem {
    MenuItem* next;
    char* label; // "-" first: a separator
    KeyCode hotKey;
    CommandHandler command; // null only for separators
    int16_t row;            // run-time: its screen row while it is shown
    KeyCode helpKey;
    char* helpPopup;
    char* program;      // user programs only: mode letter + command text
    SourceLine* source; // user programs only: null until the entry is in the file
    // Run-time, kept by the pull-down beside the list: the item before this
    // one and this one's place, so that no key walks the list from its head.
    MenuItem* prev;
    int32_t index;
};

// A user-defined program is a menu item that carries program text.
using UserProgram = MenuItem;

// The Alt letters and digits, the keys an item's hot key can be.
constexpr int menuHotKeys = KeyAlt9 - KeyAltA + 1;

// What the pull-down works out from a heading's list once after the list
// was read or changed (menuChanges moved on), not at every opening.
struct MenuIndex {
    unsigned madeAt;                 // the menuChanges it was made at; 0: never made
    int16_t width;                   // the longest label, separators included
    int32_t itemRows;                // items without a trailing separator
    MenuItem* last;                  // the last item; a trailing separator does not count
    MenuItem* hotItems[menuHotKeys]; // the first item of each hot key
};

struct MenuHeading {
    MenuHeading* next;
    MenuItem* items; // never null
    char* label;
    KeyCode hotKey;
    int16_t col;    // run-time
    int16_t right;  // run-time
    int16_t row;    // run-time
    int16_t bottom; // run-time
    KeyCode helpKey;
    char* helpPopup;
    MenuIndex index; // run-time
};

// Moves on whenever a menu's list or an item's label or hot key changes
// after the reader built it; whoever changes one calls noteMenuChanged.
extern unsigned menuChanges;
void noteMenuChanged();

// One node of a named list; the closing node has a null name.
struct ScreenList {
    void* content; // Screen or Popup
    ScreenList* next;
    char* name;
};

extern ScreenList* screenList;
extern ScreenList* popupList;

// First node whose name equals `name` exactly, or null.
ScreenList* lookupByName(ScreenList* list, const char* name);

// The allocator behind the whole model.
struct ScriptArena {
    char* freePtr;
    size_t freeBytes;
};

extern ScriptArena scriptArena;

constexpr size_t arenaFirstBlock = 2000;
constexpr size_t arenaNextBlock = 500;

// Raised by the reader's helpers to abandon a line with an error code
// (arena exhaustion 4, missing comma 5); caught by readScreenScript only.
struct ScriptAbort {
    int16_t code;
};

// A request the current block cannot serve: a new block, or one of its own.
void* arenaAllocBlock(size_t n);

// Requests are rounded up so every record is aligned for its pointers; the
// last request a block serves may take its unaligned remainder.
constexpr size_t arenaAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;

// Throws ScriptAbort{4} when the heap refuses.
inline void* arenaAlloc(size_t n) {
    if (!scriptArena.freePtr || n > scriptArena.freeBytes) return arenaAllocBlock(n);
    size_t step = (n + arenaAlign - 1) & ~(arenaAlign - 1);
    if (step > scriptArena.freeBytes) step = scriptArena.freeBytes;
    char* p = scriptArena.freePtr;
    scriptArena.freePtr += step;
    scriptArena.freeBytes -= step;
    return p;
}
// The n characters at s, and a NUL after them.
inline char* arenaCopy(const char* s, size_t n) {
    char* copy = static_cast<char*>(arenaAlloc(n + 1));
    std::memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}
char* arenaStrdup(const char* s);

// Forgets the whole model: frees every arena block and makes both lists a
// single empty node again. The program never calls it; tests do.
void resetScreenModel();
// Counts the resets, so that state kept beside the model can tell a new one.
extern unsigned screenModelGeneration;

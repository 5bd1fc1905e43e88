// The program's words for a keystroke and a colour style: the numbers every
// layer from the key decoder up to the dialogs and the screen script speaks.
#pragma once

#include <cstdint>

// The program's number for a key, and the result of every dialog.
using KeyCode = int16_t;

enum : KeyCode {
    KeyChar = -1,
    KeyLeft = 1,
    KeyRight = 2,
    KeyUp = 3,
    KeyDown = 4,
    KeyF1 = 5,
    KeyF2,
    KeyF3,
    KeyF4,
    KeyF5,
    KeyF6,
    KeyF7,
    KeyF8,
    KeyF9,
    KeyF10 = 14,
    KeyEsc = 15,
    KeyEnter = 16,
    KeyTab = 17,
    KeyBackTab = 18,
    KeyDel = 19,
    KeyBackspace = 20,
    KeyHome = 21,
    KeyEnd = 22,
    KeyIns = 23,
    KeyAltA = 24,
    KeyAltB,
    KeyAltC,
    KeyAltD,
    KeyAltE,
    KeyAltF,
    KeyAltG,
    KeyAltH,
    KeyAltI,
    KeyAltJ,
    KeyAltK,
    KeyAltL,
    KeyAltM,
    KeyAltN,
    KeyAltO,
    KeyAltP,
    KeyAltQ,
    KeyAltR,
    KeyAltS,
    KeyAltT,
    KeyAltU,
    KeyAltV,
    KeyAltW,
    KeyAltX,
    KeyAltY,
    KeyAltZ = 49,
    KeyAlt0 = 50,
    KeyAlt1,
    KeyAlt2,
    KeyAlt3,
    KeyAlt4,
    KeyAlt5,
    KeyAlt6,
    KeyAlt7,
    KeyAlt8,
    KeyAlt9 = 59,
    KeyAltF1 = 60,
    // Keys of the terminal beyond the PC's table. They have no script key
    // name, and only the places named act on them: PgUp and PgDn in an open
    // pull-down, Ctrl-E on a user program's item, Ctrl-K and Ctrl-U in a field.
    KeyPgUp = 61,
    KeyPgDn = 62,
    KeyCtrlE = 63,
    KeyCtrlK = 64,
    KeyCtrlU = 65,
};

// Index into the palette, 0..7.
using StyleIndex = int16_t;

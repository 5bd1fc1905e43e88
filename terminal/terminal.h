// The terminal layer: an 80x25 grid of code page 437 characters with PC
// attributes, the write position, the style stack and palette, the cursor
// shape words, and the translation of keystrokes into KeyCodes. Every other
// part of the program reaches the screen and the keyboard only through here.
// A TerminalDevice presents the grid and supplies the keystrokes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc_grid.h"
#include "platform/pc_keys.h"
#include "platform/tty/terminal_device.h"

constexpr int16_t screenCols = gridCols;
constexpr int16_t screenRows = gridRows;
constexpr int screenCellCount = gridCellCount;

using Palette = uint16_t[8];

extern const Palette monochromePalette;
extern const Palette colourPalette;

// The layer's state, as the drawing code and the tests see it.
extern uint8_t screenCells[gridBytes];           // character, attribute per cell
extern int16_t cursorCol;                        // write position
extern int16_t cursorRow;
extern int16_t visibleCursorCol; // where termGoto last put the cursor
extern int16_t visibleCursorRow;
extern uint16_t currentAttr;
extern Palette palette;
extern uint16_t savedCursorShape;
extern uint16_t cursorShape; // the shape word in force
extern bool monochromeAdapter;
extern int16_t lastKey;

constexpr int styleStackDepth = 20;
extern uint16_t styleStack[styleStackDepth];
extern int styleDepth;

// The device the layer presents to and reads from; set before termInit.
void termAttachDevice(const TerminalDevice* device);
const TerminalDevice* termDevice();
// How many of the grid's rows, from the top, the device shows (0..25): fewer
// than 25 on a terminal smaller than the grid. 25 without a device.
int16_t termRowsShown();

void termInit();
void termGoto(int16_t col, int16_t row);
void termPutChar(uint8_t ch);
void termPutString(const char* text);
void termPutPadded(const char* text, int16_t width);
void termSetStyle(int16_t style);
void termClearWindow(int16_t left, int16_t top, int16_t right, int16_t bottom);
void termClearScreen();
void termFillBackground();
// Every operation works on the grid only: a put off the grid is dropped (a
// write past column 80 does not continue on the next row), and the
// rectangle operations act on the part of their rectangle on the grid, doing
// nothing when none of it is. termSaveRect copies that part row by row into
// a buffer of rectBytes bytes; termRestoreRect puts it back.
void termSaveRect(uint8_t* buffer, int16_t left, int16_t top, int16_t right, int16_t bottom);
void termRestoreRect(const uint8_t* buffer, int16_t left, int16_t top, int16_t right,
                     int16_t bottom);
uint16_t termGetCursorShape();
void termSetCursorShape(uint16_t shape);
void termCursorNormal();
void termCursorBlock();
void termCursorHidden();

// Waits for a keystroke that has a KeyCode; swallows every other one.
KeyCode termReadKey();

// Input that is no keystroke (a mouse report, a paste) is handed, while
// termReadKey waits, to the handler the screen runtime installs. It returns
// a KeyCode for termReadKey to deliver as if typed (setting lastKey itself
// where the KeyCode needs one), or 0 to go on waiting. Without a handler
// such input is swallowed.
using InputEventHandler = KeyCode (*)(const InputEvent& event);
void termSetInputEventHandler(InputEventHandler handler);

// Makes everything written so far visible on the device (the flush points:
// before a key is waited for, before a child starts, before a message, at
// the end).
void termPresent();

// A message for standard output. While a device is attached it is written
// into the grid at the visible cursor as a DOS console writes (CR, LF, wrap
// after column 80, scroll at row 25, attributes kept) and presented;
// otherwise it goes to standard output.
void termWriteConsole(std::string_view text);

// Around a child process: present, give the terminal back in its start-up
// modes; afterwards take it again (raw mode, pending keys dropped, the whole
// grid presented anew at the next present).
void termSuspend();
void termResume();
// Gives the terminal back for good; messages go to standard output again.
void termShutdown();

// Called on Ctrl-C (and SIGINT); it ends the program and does not return.
void termSetInterruptHandler(void (*handler)());

// Bytes needed for termSaveRect of a rectangle: its part on the grid, 0
// when none of it is.
int rectBytes(int16_t left, int16_t top, int16_t right, int16_t bottom);

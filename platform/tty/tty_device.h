// The user's terminal as the terminal layer's device: raw input without
// signal generation, decoded into PC keystrokes; the grid presented with
// only the changed cells written, one write() per frame. Signals: SIGINT
// reads as Ctrl-C, SIGTERM and SIGHUP give the terminal back and end the
// program with 128 + the signal, crash signals reset the terminal and
// re-raise, SIGWINCH repaints.
#pragma once

#include <string>

#include "platform/tty/terminal_device.h"

// Sets up the controlling terminal (standard input and output when they are
// one, else /dev/tty) and returns its device, the same one on every call.
// Without a usable terminal returns null and says why in one line.
const TerminalDevice* openTtyDevice(std::string& reason);

// The grid cell (1-based) a terminal cell (1-based, as mouse reports count)
// shows: the grid is centred on a larger terminal. False for a cell outside
// the grid (a margin, the small-terminal notice).
bool ttyTerminalToGrid(int termCol, int termRow, int& col, int& row);

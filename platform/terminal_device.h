// The seam between the terminal layer's in-memory screen and whatever shows
// it: the user's terminal, or a memory device in tests. A device is a table
// of operations; the terminal layer holds one.
#pragma once

#include <cstdint>
#include <string_view>

// readCode() results besides 0..255.
constexpr int KeystrokeInterrupt = -2; // Ctrl-C, or SIGINT from outside

struct TerminalDevice {
    // Monochrome adapter: fewer than 8 colours, or NO_COLOR set.
    bool (*isMonochrome)();
    // The cursor shape word the device starts with (0x0607 on a terminal).
    uint16_t (*startupCursorShape)();
    // Makes the grid (4000 bytes), the visible cursor and its shape visible.
    void (*present)(const uint8_t* cells, int16_t col, int16_t row, uint16_t shape);
    // The next code of the keystroke source: a code 1..255, or 0 followed on
    // the next call by a PC scan code; or KeystrokeInterrupt. Blocks.
    int (*readCode)();
    // Gives the terminal back in its start-up modes before a child runs.
    void (*suspend)();
    // Takes it again after the child: raw mode, keys typed meanwhile dropped.
    // What the child left stays on the terminal; presents write only what
    // changes on the grid until the screen is next cleared.
    void (*resume)();
    // Gives the terminal back for good (normal end, exit paths).
    void (*shutdown)();
    // The whole grid was cleared: the next present sends every cell, so
    // whatever a child left on the terminal goes.
    void (*screenCleared)();
};

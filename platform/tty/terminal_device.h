// The seam between the terminal layer's in-memory screen and whatever shows
// it: the user's terminal, or a memory device in tests. A device is a table
// of operations; the terminal layer holds one.
#pragma once

#include <cstdint>
#include <string_view>

// readCode() results besides 0..255.
constexpr int KeystrokeInterrupt = -2; // Ctrl-C, or SIGINT from outside
constexpr int KeystrokeEvent = -3;     // input that is no keystroke: see takeEvent
// Input that gave nothing (a character or a sequence without a keystroke):
// the caller may show what it drew before the next read waits.
constexpr int KeystrokeNone = -4;

// Input that is no PC keystroke: a mouse report, a pasted text. It never
// becomes a keystroke by itself; the screen runtime decides what it means.
struct InputEvent {
    enum class Kind : uint8_t { None, Mouse, Paste };
    Kind kind = Kind::None;
    // Mouse: the button (0 left, 1 middle, 2 right, 3 none: a release or a
    // move; 64 wheel up, 65 wheel down), press or release, the modifier bits
    // of the report (4 Shift, 8 Alt, 16 Ctrl), and the cell on the 80x25
    // grid, counted from 0 (already translated from the terminal's cell;
    // -1 and -1 where the terminal shows no grid cell).
    uint8_t button = 0;
    bool press = false;
    uint8_t modifiers = 0;
    int16_t col = 0;
    int16_t row = 0;
    // Paste: the pasted bytes as the terminal sent them.
    std::string_view text;
};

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
    // After readCode gave KeystrokeEvent: the event. The text of a paste
    // stays valid until the next readCode. May be null on devices that never
    // give KeystrokeEvent.
    bool (*takeEvent)(InputEvent& event);
    // True when the device draws on a screen of its own that it leaves when
    // it gives the terminal back for good (the terminal's alternate screen):
    // a message still showing at the end is written again after shutdown,
    // on the screen the user is left with. May be null (no such screen).
    bool (*ownScreen)();
    // How many of the grid's rows the user sees, counted from the top: 25,
    // or fewer on a terminal smaller than the grid (the rows above its
    // notice). Taken when a pull-down opens. May be null (all 25 shown).
    int (*gridRowsShown)();
    // True when keys typed ahead wait to be read, so the frame presented
    // before the next read may wait for them; the device says so for at
    // most a short while after the first frame it lets wait, so frames
    // keep coming while keys do. May be null (every frame goes out).
    bool (*keysWaiting)();
};

// The environment values the terminal device's decisions rest on, and the
// decisions themselves as plain functions of those values, so that they can
// be tried on any value without a terminal.
#pragma once

// Each value as getenv gives it: null where the variable is not set. The
// pointers are the environment's own, good until it changes; the device
// reads them once, while it opens.
struct TtyEnvironment {
    const char* mouse = nullptr;   // TOLVANE_MOUSE
    const char* meta8 = nullptr;   // TOLVANE_META8
    const char* noColor = nullptr; // NO_COLOR
    const char* tmux = nullptr;    // TMUX: inside tmux
    const char* sty = nullptr;     // STY: inside GNU screen
};

TtyEnvironment readTtyEnvironment();

// Whether to ask a terminal of type `term` for mouse reports (SGR form):
// where it can send them (xterm and its kin, tmux, screen, rxvt, or a
// terminfo entry with a mouse key, never the Linux console), unless
// TOLVANE_MOUSE=0; inside GNU screen only with TOLVANE_MOUSE=1.
bool asksForMouseReports(const TtyEnvironment& env, const char* term, bool terminfoMouse);

// Whether a key byte above 127 is 8-bit meta (Alt) where the locale's
// characters are one byte each: only with TOLVANE_META8=1.
bool asksForMeta8(const TtyEnvironment& env);

// Whether runs of one character may go out repeated, where the terminfo
// entry offers it: not inside tmux or GNU screen (TMUX or STY set, even
// empty), whatever TERM says.
bool runsMayRepeat(const TtyEnvironment& env);

// Whether the screen counts as monochrome: fewer than 8 colours, or
// NO_COLOR set and not empty.
bool countsAsMonochrome(const TtyEnvironment& env, int colours);

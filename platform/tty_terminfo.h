// What the terminfo database says about the terminal: colours, cursor
// strings, line-drawing set, the erases, repeats and addressing it has, and
// key strings. Only asked: the renderer writes its own sequences, and uses
// a capability only where the entry's string is the one it writes.
#pragma once

#include "platform/key_decoder.h"
#include "platform/tty_output.h"

// Fills caps and the decoder's key strings for the terminal type `term`
// ($TERM when null; the terminal on fd). Returns false when the type has no
// terminfo entry; caps keep their ANSI defaults then.
bool loadTerminfo(int fd, const char* term, TtyCaps& caps, KeyDecoder& decoder);

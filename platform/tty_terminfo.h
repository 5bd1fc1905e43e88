// What the terminfo database says about the terminal: colours, cursor
// strings, line-drawing set and key strings. Only asked, never used to
// write output.
#pragma once

#include "platform/key_decoder.h"
#include "platform/tty_output.h"

// Fills caps and the decoder's key strings for $TERM (the terminal on fd).
// Returns false when $TERM has no terminfo entry; caps keep their ANSI
// defaults then.
bool loadTerminfo(int fd, TtyCaps& caps, KeyDecoder& decoder);

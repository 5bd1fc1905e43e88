// What the terminfo database says about the terminal: colours, cursor
// strings, line-drawing set, the erases, repeats and addressing it has, and
// key strings. Only asked: the renderer writes its own sequences, and uses
// a capability only where the entry's string is the one it writes.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_output.h"

// Fills caps and the decoder's key strings for the terminal type `term`.
// Returns false when the type has no usable terminfo
// entry (none found, or one for a generic or hard-copy terminal); caps keep
// their ANSI defaults then.
bool loadTerminfo(const char* term, TtyCaps& caps, KeyDecoder& decoder);

// Gives `look` each place an entry is looked for in, once, in tinfo's order
// and as tinfo takes its lists apart, until `look` returns true (true then):
// TERMINFO, ~/.terminfo, TERMINFO_DIRS (each a ':'-separated list, an empty
// element standing for the default place; all three refused to a program
// started with more rights than its caller has), then the system's places.
// A missing place is given too: looking in it fails as a failed open.
// `look` may add to the place's name (the entry's path within it).
using TerminfoLookIn = bool (*)(std::string& place, void* context);
bool terminfoLookAlongPlaces(TerminfoLookIn look, void* context);

// One entry as read: the standard capabilities by their place in term.h's
// tables, followed by the extended ones, which are named in `extendedNames`
// (the flags', the numbers', then the strings' names).
struct TerminfoEntry {
    std::span<const char> flags;
    std::span<const int> numbers;
    std::span<char* const> strings;
    std::span<char* const> extendedNames;
    int extendedFlags = 0, extendedNumbers = 0, extendedStrings = 0;
};

// What the device takes from an entry.
void capsFromTerminfo(const TerminfoEntry& entry, TtyCaps& caps, KeyDecoder& decoder);

// A parameterised string capability with its arguments (terminfo's %p1,
// %d, %c, %i, %{n}, %'c' and arithmetic): false when it uses more than
// that, or the result does not fit in `size` bytes.
bool expandCapability(const char* cap, long a, long b, char* out, size_t size);

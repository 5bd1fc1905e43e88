// Whether the bytes of a compiled terminfo entry hold together, checked
// before tinfo takes them apart: tinfo's reader trusts the entry's tables
// and, for a damaged file, reads past its own copies of them (the extended
// names above all) or writes complaints to the terminal. An entry that
// fails is taken as no entry.
#pragma once

#include <span>

// True when every section the header announces lies inside `bytes` (magic
// 0432, or 01036 for 32-bit numbers), every string offset of both string
// tables is absent, cancelled or inside its table with the string ended
// there, and every extended capability has a name inside the extended table
// after its strings. Less than a whole extended header after the standard
// tables counts as no extended section, as tinfo takes it.
bool terminfoEntryHoldsTogether(std::span<const char> bytes);

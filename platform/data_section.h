// Where the few small variables written between the program's start and its
// first frame are kept.
//
// The C library's start writes to the first pages of the initialised data
// before main runs, so a variable kept there is written without taking a
// fresh page. Zero-filled data (.bss) takes a fault for each page written
// first, two for a page that is read before it is written. Kept for what is
// small and written early; large buffers stay in .bss, where a page that is
// never touched costs nothing.
#pragma once

#define IN_DATA_SECTION [[gnu::section(".data")]]

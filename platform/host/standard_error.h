// Writing to standard error without the C library's streams: for the last
// words of a program that is ending, where a stream's lock or buffer may be
// in any state.
#pragma once

#include <string_view>

// Writes `text` straight to the descriptor of standard error; what does not
// go is dropped.
void writeStandardError(std::string_view text);

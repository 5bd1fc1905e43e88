// Code page 437, the character set of every text inside the program, and its
// mapping to Unicode for files, child arguments and the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character of each code page 437 code, as it is printed.
// 0x01..0x1F and 0x7F are the PC's glyphs (smileys, arrows, house).
extern const char32_t cp437ToUnicode[256];

// The code page 437 code of a Unicode character, or '?' when it has none.
// Characters below 0x80 map to themselves (control characters included).
uint8_t unicodeToCp437(char32_t ch);

// A line read from a file: valid UTF-8 is decoded to code page 437; any other
// byte string is taken byte for byte.
std::string decodeLineToCp437(std::string_view bytes);
// The same into out, whose storage is reused.
void decodeLineToCp437(std::string_view bytes, std::string& out);

// Code page 437 text as UTF-8; bytes below 0x80 pass through unchanged.
std::string encodeCp437ToUtf8(std::string_view text);

// Appends ch to out as UTF-8.
void appendUtf8(std::string& out, char32_t ch);

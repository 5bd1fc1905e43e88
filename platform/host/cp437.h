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
// The glyphs the PC shows for the codes 0x01..0x1F and 0x7F count as
// characters the code page cannot hold: in a line of text those codes are
// controls, so decoding text never produces one from a printable character.
uint8_t unicodeToCp437(char32_t ch);

// A line read from a file: valid UTF-8 is decoded to code page 437; any other
// byte string is taken byte for byte.
std::string decodeLineToCp437(std::string_view bytes);
// The same into out, whose storage is reused. True when the bytes were
// decoded as UTF-8, false when they were taken byte for byte.
bool decodeLineToCp437(std::string_view bytes, std::string& out);

// ---- The bytes behind a decoded text ----
// A text from a file, the environment or the command line keeps the bytes it
// was read with beside its code page 437 form: the code page 437 form is for
// the screen and the checks, what goes back out is built from the bytes.
// Every code page 437 character of a decoded text stands for one UTF-8
// sequence (decoded as UTF-8) or one byte (byte for byte); characters below
// 0x80 stand for themselves either way.

// The number of bytes the first `count` characters of a text decoded from
// `bytes` stand for (all of `bytes` when it has fewer characters).
size_t hostBytesOfChars(std::string_view bytes, bool utf8, size_t count);

// Code page 437 text (typed, or changed by the user) in the encoding of a
// line read as `utf8`: UTF-8, or the code page's own bytes.
std::string encodeForHost(std::string_view text, bool utf8);

// Code page 437 text as UTF-8; bytes below 0x80 pass through unchanged.
std::string encodeCp437ToUtf8(std::string_view text);

// A text from a file made safe for a message: each C0 control and DEL as a
// caret and a character ("^[" for ESC, "^I" for a tab, "^?" for DEL), so
// that the terminal shows it and never acts on it. Bytes from 0x80 up stay
// as they are: as code page 437 they are characters, and in UTF-8 they are
// parts of characters.
std::string controlsVisible(std::string_view text);

// Appends ch to out as UTF-8.
void appendUtf8(std::string& out, char32_t ch);

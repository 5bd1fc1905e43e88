// White space and prefixes of text as the C library sees them in the C
// locale the programs run in: only the six ASCII blanks are white space, and
// a byte of code page 437 above 127 is never one.
#pragma once

#include <string_view>

// ' ', '\t', '\n', '\v', '\f' and '\r', as isspace() has them.
inline bool isCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Past the white space at `p`; stops at the terminating NUL at the latest.
inline const char* skipSpace(const char* p) {
    while (isCSpace(*p))
        ++p;
    return p;
}
inline char* skipSpace(char* p) {
    while (isCSpace(*p))
        ++p;
    return p;
}
inline std::string_view skipSpace(std::string_view s) {
    while (!s.empty() && isCSpace(s.front()))
        s.remove_prefix(1);
    return s;
}
inline std::string_view trimTrailingSpace(std::string_view s) {
    while (!s.empty() && isCSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Whether the text at `s` begins with `prefix`; stops at the NUL of `s` at
// the latest, which `prefix` never holds.
inline bool startsWith(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (*s != *prefix) return false;
    return true;
}

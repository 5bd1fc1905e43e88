// ASCII text compared without regard to the case of its letters, as
// strncasecmp compares it in the C locale the programs run in. Done here so
// that the static programs do without the C library's strncasecmp, which
// brings a version of itself for each kind of processor (some 25 KB of
// text paged in at start-up).
#pragma once

#include <cstddef>

inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the first `n` characters of `a` and `b`, or all of them where
// both end sooner, are the same but for the case of ASCII letters.
inline bool sameIgnoringCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char x = asciiLower(a[i]);
        if (x != asciiLower(b[i])) return false;
        if (x == '\0') return true;
    }
    return true;
}

// Seeds for the command line's login: one argument each.
#include "fuzz/fuzz_driver.h"

// Each literal ends at its first NUL when it becomes a string, so a seed holding one needs an
// explicit length or the s suffix.
std::vector<std::string> fuzzSeeds() {
    // A hex escape swallows every hex digit after it: \xbc stops at the r of rgen, but before a
    // digit or a to f the literal must be split.
    return {
        "scott/tiger@sales",
        "scott/tiger",
        "/",
        "scott",
        "a@b/c",
        "u/p/q@h@x",
        "abcdefghijklmnopqrst/0123456789abcdefghij@0123456789012345678901234567890123456789ABC",
        "j\xc3\xbcrgen/p\xc3\xa4ssw\xc3\xb6rd@h\xc3\xb4st",
        "\xe2\x82\xac\xe2\x82\xac/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9@x",
        "j\xfcrgen/p\xe4ss@\xff",
        "scott/@",
    };
}

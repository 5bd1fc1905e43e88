// Seeds for text between the host and code page 437: UTF-8 with characters
// the code page holds and has not, the PC's glyph characters, Latin-1 bytes,
// controls and cut sequences.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    return {
        "plain ASCII, commas, and a tab\t"s,
        "Rapport \xE2\x82\xAC,R,u,scrivex Umsatz-\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"s,
        "Backup \xE2\x86\x92 NAS \xE2\x98\xBA \xE2\x97\x99 \xE2\x99\xAA \xC2\xA7 \xC2\xB6 \xE2\x8C\x82"s,
        "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93 caf\xC3\xA9"s,
        "caf\xE9 na\xEFve \x82\xBB"s,
        "\x00\x01\x1a\x7f\r\n"s,
        "cut \xE2\x82 and \xF0\x9F\x98\x80 and \xED\xA0\x80 and \xC0\xAF"s,
    };
}

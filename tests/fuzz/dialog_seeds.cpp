// Seeds for the dialog loop: keystroke codes as the keyboard sends them
// (0 and a scan code for an extended key) that open each pull-down, walk
// it, call its items, open help popups and close them again; and mouse
// reports that click headings, items and the screen, and turn the wheel.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    const std::string altT = "\x00\x14"s, altS = "\x00\x1f"s, altP = "\x00\x19"s;
    const std::string down = "\x00\x50"s, up = "\x00\x48"s, left = "\x00\x4b"s, right = "\x00\x4d"s;
    const std::string f1 = "\x00\x3b"s, f10 = "\x00\x44"s, altF1 = "\x00\x68"s;
    const std::string esc = "\x1b", enter = "\r", tab = "\t";
    return {
        altT + down + down + enter + esc + right + down + enter + esc,
        altS + f1 + esc + down + f1 + esc + esc + f1 + esc,
        altP + enter + "scott" + tab + "x" + esc + altF1 + esc,
        altT + left + left + up + up + "q" + esc + f10 + esc,
        altP + down + down + altF1 + enter + esc + esc + esc,
        // Mouse reports: 255, then button * 2 + press, column, row.
        "\xff\x01\x05\x01\xff\x00\x05\x01\xff\x09\x05\x05\xff\x0b\x05\x05\xff\x01\x06\x03"
        "\xff\x00\x06\x03\xff\x01\x0e\x01\xff\x01\x28\x0c\xff\x00\x28\x0c"s,
    };
}

// Seeds for the screen runtime on any script: scripts that place popups and
// pull-downs partly or wholly off the grid, make them larger than it, or
// give a pull-down more items than the screen has rows, each followed by a
// NUL and keystroke codes that open, walk and close them; and the shipped
// demo script with a walk through its menus, whole and in pieces.
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    const std::string altT = "\x00\x14"s, altP = "\x00\x19"s, altX = "\x00\x2d"s;
    const std::string down = "\x00\x50"s, up = "\x00\x48"s, right = "\x00\x4d"s;
    const std::string f1 = "\x00\x3b"s, f2 = "\x00\x3c"s, f10 = "\x00\x44"s;
    const std::string esc = "\x1b", enter = "\r", tab = "\t";
    const std::string walk = altT + down + down + enter + up + up + up + f1 + esc + right + down +
                             f2 + esc + tab + "ab" + enter + esc + f10;

    std::string longMenu = "screen mainScreen, Long\nmenu\nheading Tools, T, F1, popHelp\n";
    for (int i = 0; i < 40; ++i)
        longMenu += "item Program " + std::to_string(i) + ", " + char('A' + i % 26) +
                    ", tvmQuil, F2, popItem\n";
    longMenu += "heading " + std::string(90, 'W') +
                ", P\nitem Far away, F, tvmDos\nend menu\n"
                "selection F10, 0\nend screen\n"
                "popup popHelp, 20, 70, 10, 30, 1_3\ntext 1, 2, Help off the right edge\n"
                "selection ESC, 0\nend popup\n"
                "popup popItem, -5, -20, 40, 200\ntext 1, 1, Larger than the grid\n"
                "field 2, 2, 300, fldUserName, 15\nselection ESC, 0\nend popup\n";
    std::string offGrid = "popup popFar, 30, 90, 3, 10\ntext 1, 1, Nowhere\n"
                          "selection ALT-X, popup popHuge\nselection ESC, 0\nend popup\n"
                          "popup popHuge, -32000, -32000, 32000, 32000\n"
                          "text 1, 1, Everything\nselection ESC, 0\nend popup\n"
                          "popup popCorner, 24, 78, 5, 8\nfield 1, 1, 20, fldHostStr, 41\n"
                          "selection ESC, 0\nend popup\n";
    std::vector<std::string> seeds = {
        longMenu + '\0' + walk + altT + up + up + "q" + esc + altP + down + enter + f10,
        offGrid + '\0' + altX + esc + esc + "xy" + tab + esc,
        offGrid + '\0',
        longMenu + '\0' + altT + up + f2 + "typed" + esc + esc + f1 + esc,
    };
    std::ifstream in(std::string(TOLVANE_DEMO_DIR) + "/tolvan.scr", std::ios::binary);
    std::stringstream demo;
    demo << in.rdbuf();
    if (!demo.str().empty()) seeds.push_back(demo.str() + '\0' + walk + altP + up + enter + esc);
    for (const std::string& piece : scriptPieces(demo.str(), 3000))
        seeds.push_back(piece + '\0' + walk + esc + tab + "x" + enter + esc);
    return seeds;
}

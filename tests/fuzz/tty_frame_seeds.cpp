// Seeds for the terminal device's frames: a terminal type in the first
// byte, then grid changes, frames, size changes, clears and children.
#include "fuzz/fuzz_driver.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

std::vector<std::string> fuzzSeeds() {
    // A pull-down opened, its highlight moved, closed again.
    std::string menu =
        bytes({1, 2, 1,  26, 10,   0x70, 1, 2, 1, 3, 2, 26, 8, 1,  0,  0, 2, 3, 2, 0, 1,
               3, 3, 24, 1,  0x80, 0x8F, 2, 3, 3, 0, 1, 1,  1, 80, 24, 2, 3, 2, 1, 1, 0});
    return {
        bytes({0x7E}) + menu,        // xterm-256color-like, every shortcut
        bytes({0x06}) + menu,        // tmux-like: no erase, no repeat
        bytes({0x79}) + menu,        // linux-like: 8 colours, bce
        bytes({0x23}) + menu,        // vt220-like: SO/SI, monochrome
        bytes({0x80 | 0x3C}) + menu, // scrolls at its last cell
        bytes(
            {0x7E, 3, 80, 19, 0, 5,  5,  'Z', 0x4E, 2,   5, 5,
             1,    3, 20, 15, 3, 60, 25, 6,   3,    112, 4}), // sizes: 100x24, 40x20, 80x25, 132x9
        bytes({0x7E, 5, 1, 2, 10, 10, 1,  0, 5,    0, 2, 1, 1,
               2,    4, 1, 1, 1,  80, 25, 0, 0x07, 2, 1, 1, 1}), // a child, a clear, a blank screen
        bytes({0x3A, 0, 1, 1, 0x80, 0x80, 0, 2, 1, 'A', 0x87, 0, 3, 1, 'B', 0x87, 2, 1, 1, 0}),
    };
}

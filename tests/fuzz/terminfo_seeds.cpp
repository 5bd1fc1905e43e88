// Seeds for the terminfo entry: the compiled entries of the terminals the
// program knows, as this system has them (xterm's with the extended cursor
// shape strings, the Linux console, screen, tmux, rxvt, VT100 and VT220, a
// hard-copy and a generic type), a few cut or emptied, and the damaged
// entries the fuzzer found (tests/fuzz/findings/terminfo-*).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_driver.h"

namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return in ? bytes.str() : std::string();
}

} // namespace

std::vector<std::string> fuzzSeeds() {
    std::vector<std::string> seeds;
    for (const char* name :
         {"x/xterm", "x/xterm-256color", "l/linux", "s/screen", "t/tmux", "r/rxvt-unicode",
          "v/vt100", "v/vt220", "v/vt52", "d/dumb", "a/ansi", "s/sun"}) {
        for (const char* dir : {"/usr/share/terminfo/", "/lib/terminfo/", "/etc/terminfo/"}) {
            std::string bytes = bytesOf(std::string(dir) + name);
            if (!bytes.empty()) {
                seeds.push_back(bytes);
                break;
            }
        }
    }
    if (!seeds.empty()) {
        std::string xterm = seeds.front();
        seeds.push_back(xterm.substr(0, xterm.size() / 2));
        seeds.push_back(xterm.substr(0, 12));
    }
    seeds.push_back(std::string("\x1a\x01", 2));
    seeds.push_back(std::string("\x1e\x02\x00\x00", 4));
    std::vector<std::string> found;
    for (const auto& file : std::filesystem::directory_iterator(TOLVANE_FUZZ_FINDINGS))
        if (file.path().filename().string().starts_with("terminfo-")) found.push_back(file.path());
    std::sort(found.begin(), found.end());
    for (const std::string& path : found)
        seeds.push_back(bytesOf(path));
    return seeds;
}

// Writes an entry's seeds into a directory, one file each (seed-1, seed-2,
// ...), as the start of a fuzzer's corpus.
#include <cstdio>

#include "fuzz/fuzz_driver.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 1;
    }
    int n = 0;
    for (const std::string& seed : fuzzSeeds()) {
        std::string name = std::string(argv[1]) + "/seed-" + std::to_string(++n);
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size() || std::fclose(f)) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return 0;
}

// A program for the fuzz entries that start programs: writes the words it
// was started with (argv[0] first), each ended by a NUL, to the file that
// TOLVANE_FUZZ_WORDS names, and ends with status 7.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* file = std::getenv("TOLVANE_FUZZ_WORDS");
    FILE* f = file ? std::fopen(file, "wb") : nullptr;
    if (!f) return 1;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    return std::fclose(f) == 0 ? 7 : 1;
}

// tolvan-check: checks a screen script and the user-program file without
// touching the terminal.
#include <cstdio>

#include "launcher/script_check.h"

int main(int argc, char** argv) {
    return tolvanCheckMain(argc, argv, stdout);
}

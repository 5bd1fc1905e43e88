// Seeds for the screen script reader and checker: the shipped demo script,
// whole and in pieces, and a few short scripts with every line form.
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    std::vector<std::string> seeds = {
        "screen mainScreen, Tolvane $VSN\nmenu\nheading Tools, T, F1, popHelp\n"
        "item Quillet, Q, tvmQuil, F1, popHelp\nitem -, ,\nend menu\n"
        "text 5, CENTER, Hello\nselection F10, tvmQuit\nend screen\n",
        "popup popLogin, 7, 15, 9, 50, 1_2\ntext 1, CENTER, Log in\n"
        "field 3, 16, 15, fldUserName, 15, INVISIBLE, CAPS\n"
        "field 5, 16, 30, fldHostStr, 41, NOUPD, NOHI, INT, ALPHA, ALPHANUM, $_ALPHANUM\n"
        "selection ALT-L, 0, 8, 9, [ Log in ]\nselection ESC, popup popLogin\nend popup\r\n\x1a",
        "screen s, t\r\nmenu\r\nheading P, P\r\nitem Add, A, tvmAdd\r\n@userdefs\r\nend menu\r\n"
        "end screen\r\n",
        "popup p, 1, 1, 3, 10, 3\nfield 1, 1, 1, fldMenuLetter, 1\n"
        "selection F1, popup p, 2, 2, help\nend popup\n",
    };
    for (const char* name : {"tolvan.scr", "toluser.scr"}) {
        std::ifstream in(std::string(TOLVANE_DEMO_DIR) + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().empty()) continue;
        seeds.push_back(text.str());
        // and in pieces of a few screens and popups each
        for (const std::string& piece : scriptPieces(text.str(), 3000))
            seeds.push_back(piece);
    }
    return seeds;
}

// Seeds for the user-program file: an operation byte, an entry byte, then
// the file (comments, blank lines, CR LF, a Ctrl-Z end, characters code page
// 437 has not, Latin-1, a long line, an empty mode, like lines), and the
// demo's file.
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    const std::string file = "# my programs\n\nEdit,e,O,ed %username%\r\nMail ,m,u,mutt -f, inbox\n"
                             "Rapport \xE2\x82\xAC,R,u,scrivex Umsatz-\xE2\x82\xAC \xE6\x97\xA5\n"
                             "Backup \xE2\x86\x92 NAS,B,u,backup.sh\n"s;
    std::vector<std::string> seeds = {
        "\x00\x00"s + file,
        "\xC1\x01"s + file,
        "\x01\x02"s + file + "\x1a",
        "\x02\x03"s + "Caf\xE9,C,u,cafe\nTop,T,u,top"s,
        "\x03\x00"s + "Long,L,,"s + std::string(246, 'x') + "\n" + file,
        "\x04\x01"s + "Dup,D,u,d\nDup,D,u,d\n"s,
        "\x04\x02"s + "Dup,D,u,d\nMid,M,u,m\nDup,D,u,d\n"s,
        "\x00\x0a"s + "FzQ,Q,u,taken\nOther,O,u,o\n"s,
        "\x42\x00"s + "N" + std::string(39, 'n') + ",L,u,run " + std::string(196, 'c') + "\n",
        "\x44\x05"s + "  lead,K,o,  spaced command  \n-sep,S,u,x\n"s + file,
        "\x00\x00"s,
    };
    // The demo's own programs, under each operation.
    std::ifstream in(std::string(TOLVANE_DEMO_DIR) + "/toluser.scr", std::ios::binary);
    std::stringstream demo;
    demo << in.rdbuf();
    if (!demo.str().empty())
        for (char op : {'\x00', '\x01', '\x02', '\x03', '\x04'})
            seeds.push_back(std::string{op, '\x01'} + demo.str());
    return seeds;
}

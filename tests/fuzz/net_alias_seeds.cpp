// Seeds for the network configuration file: the file's bytes, the alias and
// the host, separated by NUL bytes; the demo's file among them.
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    std::ifstream in(std::string(TOLVANE_DEMO_DIR) + "/config.znt", std::ios::binary);
    std::stringstream demo;
    demo << in.rdbuf();
    std::vector<std::string> seeds = {
        "tunnex dbname sales=tcp:sales:5025/sales\n\0prod\0tcp:prod:5025/prod"s,
        "TUNNEX  DBNAME  test = tcp:localhost/test\r\n\x1A\0new\0  t:srv:NEW  "s,
        "tunnex dbname a=x\x1A\r\nafter the mark\0a_b$1\0h"s,
        "tunnex dbname a=x\r\0b\0y"s,
        "# " + std::string(200, '-') + "tunnex dbname hidden=x\0hidden\0" + std::string(119, 'h'),
        "tunnex dbname big=" + std::string(5000, 'd') + "\ntunnex dbname c=d\0big2\0h"s,
        "\xC3\xA9t\xE9\ntunnex dbname caf\xC3\xA9=x\n\0 spaced \0h"s,
        "\0first\0" + std::string(130, 'w'),
    };
    if (!demo.str().empty()) seeds.push_back(demo.str() + "\0added\0tcp:added:5025/added"s);
    return seeds;
}

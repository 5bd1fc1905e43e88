// Seeds for running a user program: mode byte, command text, user,
// password and host, separated by NUL bytes.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    return {
        "\x00quillet %USERNAME% -f report.sql\0scott\0tiger\0sales"s,
        "\x01zot %username% %Table[emp]#10% %File[out.dat]#60%\0scott\0tiger\0"s,
        "\x00"
        "brisex %Form#0% %A% %B% %C% %D% %E% %F% %G% %H% %I%\0u\0p\0h"s,
        "\x02 leading %A label longer than nineteen chars[default value]#25%\0a\0b\0c"s,
        "\x01x %[" + std::string(200, 'd') + "]#200% %[x]#200% end %"s,
        "\x00" + std::string(120, 'w') + " %USERNAME%\0user\0password\0" + std::string(40, 'h'),
    };
}

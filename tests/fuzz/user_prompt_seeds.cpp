// Seeds for the prompt popup: a mode byte, a command text with prompts
// (defaults, lengths above and below the width, "#0", a sign, eight and
// nine prompts, labels longer than 19, "%USERNAME%" in any case, "%%", a
// lone "%" at the end), a NUL, then keys: typing, editing keys, moving
// between the fields, OK, Cancel and Esc.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    // The key codes as the entry reads them (1 + byte % 65, for a byte that
    // types nothing).
    const std::string altO(1, char(0xA7)), altC(1, char(0x19)), tab(1, char(0x10));
    const std::string backTab(1, char(0x11)), bs(1, char(0x13)), del(1, char(0x12));
    const std::string left(1, char(0x00)), home(1, char(0x14)), end(1, char(0x15));
    const std::string ctrlU(1, char(0xC2)), ctrlK(1, char(0xC1)), esc(1, char(0x0E));
    return {
        "o"s + "report %Table[emp]#10% %USERNAME%" + '\0' + "dept" + altO,
        "u"s + "scrivex %Report[sales]#60% -o %File[out.txt]%" + '\0' + tab + "x" + bs + bs + home +
            "ab" + end + altO,
        "O"s + "%A%%B[bb]%%C#0%%D# -3%%E#+7%%F[ff]#2%%G%%H%%I%" + '\0' + std::string(50, 'z') +
            tab + std::string(50, 'y') + backTab + altC,
        "u"s + "run %A label longer than nineteen[default text that is long]#40% end" + '\0' +
            left + left + del + "q" + ctrlU + "w" + ctrlK + altO,
        "o"s + "mail %username% %To[%%]% %Subject%" + '\0' + esc,
        "u"s + "x %" + '\0' + "abc" + altO,
        "u"s + "x %" + std::string(200, 'L') + "[" + std::string(200, 'D') + "]#999%" + '\0' +
            std::string(80, 'k') + altO,
    };
}

// Seeds for the environment values: ESCDELAY as numbers, with blanks and
// signs, too large, not numbers; the configuration file's variables in
// whole, abbreviated and mistaken names in both orders; PATH lists with
// empty elements, a trailing separator, blanks, a FIFO and a directory in
// the way, DOS lists with "\" and blanks.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    const char host = 0, dos = 1;
    return {
        host + "100\0"s + "0/etc/config.znt\n6/opt/zh\0/a:/b\0toluser.scr\0/b/toluser.scr\n"s,
        host + " +40\0"s + "2conf.znt\n0whole.znt\0:/a\0tolvan.scr\0tolvan.scr|\n/a/tolvan.scr\n"s,
        host + "10001\0"s + "4con.znt\n8zh-short\n7/home/z\0/a::/b:\0f\0/a/f/\n/b/f\n"s,
        host + "-0\0"s + "9fil.znt\n1lower.znt\0/my tools:/x\0f\0/my tools/f\n/x/f\n"s,
        host + "25ms\0"s + "5files.znt\0\0f\0f\n"s,
        host + "-5\0"s + "6/z\0-\0f\0f|\n"s,
        host + "\0"s + "3Config\0/a/\0sub/f\0/a/sub/f\nsub/\n"s,
        dos + "0\0"s + "0c:\\conf\0  C:\\tools  junk;\\x\\;;/y\0rep\0C:\\tools\\rep\n/y/rep\n"s,
        dos + "99999999999999999999\0"s + "\0/a;/b\0f\0/a/f|\n/b/f\n"s,
    };
}

// Seeds for the environment values: ESCDELAY as numbers, with blanks and
// signs, too large, not numbers; the configuration file's variables in
// whole, abbreviated and mistaken names in both orders; PATH lists with
// empty elements, a trailing separator, blanks, a FIFO and a directory in
// the way, DOS lists with "\" and blanks; the terminal's variables empty,
// with the values that mean something, near misses of them and other
// values, inside tmux and GNU screen, under terminal types that send mouse
// reports and ones that do not.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    const char host = 0, dos = 1;
    // Flags: the terminfo entry's mouse key, and its colours (256, 8, 16,
    // 2, 0, 7, 88, -1).
    const char mouseKey = 2, colours2 = 3 << 2, colours7 = 5 << 2, colours16 = 2 << 2;
    const char device = 0x20; // and the device opened on a pseudo-terminal
    const std::string noFiles = "\0\0-\0f\0\0"s;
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
        host + noFiles + "0\n1\n2\n3\n4\n5\n",
        host + noFiles + "01\n44242.pts-0.host\n5screen",
        host + noFiles + "0 1\n44242.pts-0.host\n5screen.xterm-256color",
        host + noFiles + "4\n5xterm-256color",
        host + noFiles + "00\n5xterm-256color",
        static_cast<char>(host | mouseKey) + noFiles + "0yes\n11\n21\n5linux",
        static_cast<char>(host | mouseKey | colours7) + noFiles + "0 0\n101\n20\n5vt100",
        static_cast<char>(host | colours16) + noFiles +
            "11\n2\n3/tmp/tmux-1000/default,4242,0\n5tmux-256color",
        static_cast<char>(host | colours2) + noFiles + "5rxvt-unicode-256color\n2NO\n1 1",
        host + "25\0"s + "0/etc/config.znt\0/a\0f\0/a/f\0"s + "01\n4S\n3T\n2\n11\n5screen",
        device + noFiles,
        device + noFiles + "44242.pts-0.host",
        device + noFiles + "01\n44242.pts-0.host\n5screen",
        device + noFiles + "00\n21\n3/tmp/tmux-1000/default,4242,0",
        device + noFiles + "2\n5vt100",
        device + noFiles + "11\n5linux",
        device + noFiles + "5dumb",
        device + noFiles + "5",
        device + noFiles + "5no-such-terminal",
    };
}

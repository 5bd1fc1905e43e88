// Reports the user and group ids the process runs with (as the C library
// and as the system calls give them), and for each terminfo entry its
// arguments name whether the device finds it and whether tinfo's own set-up
// of the terminal does: "ids UID EUID GID EGID system UID EUID GID EGID",
// then " NAME=yes|no/yes|no" for each.
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_output.h"
#include "platform/tty/tty_terminfo.h"

#include <term.h>

int main(int argc, char** argv) {
    std::printf("ids %ld %ld %ld %ld system %ld %ld %ld %ld", static_cast<long>(getuid()),
                static_cast<long>(geteuid()), static_cast<long>(getgid()),
                static_cast<long>(getegid()), syscall(SYS_getuid), syscall(SYS_geteuid),
                syscall(SYS_getgid), syscall(SYS_getegid));
    for (int i = 1; i < argc; ++i) {
        TtyCaps caps;
        KeyDecoder decoder;
        keyDecoderInit(decoder, ByteSource{}, true);
        bool found = loadTerminfo(argv[i], caps, decoder);
        int err = 0;
        bool tinfo = setupterm(argv[i], -1, &err) == 0;
        if (cur_term) del_curterm(cur_term);
        std::printf(" %s=%s/%s", argv[i], found ? "yes" : "no", tinfo ? "yes" : "no");
    }
    std::printf("\n");
    // Out before anything at exit (a sanitizer's leak check, which cannot
    // look into a set-uid process) can end the process.
    std::fflush(stdout);
    return 0;
}

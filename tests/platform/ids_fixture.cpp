// Reports the user and group ids the process runs with (as the C library
// and as the system calls give them), and whether the terminfo entry its
// argument names is found: "ids UID EUID GID EGID system UID EUID GID EGID
// entry yes|no".
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/key_decoder.h"
#include "platform/tty_output.h"
#include "platform/tty_terminfo.h"

int main(int argc, char** argv) {
    TtyCaps caps;
    KeyDecoder decoder;
    keyDecoderInit(decoder, ByteSource{}, true);
    bool found = argc > 1 && loadTerminfo(argv[1], caps, decoder);
    std::printf("ids %ld %ld %ld %ld system %ld %ld %ld %ld entry %s\n",
                static_cast<long>(getuid()), static_cast<long>(geteuid()),
                static_cast<long>(getgid()), static_cast<long>(getegid()), syscall(SYS_getuid),
                syscall(SYS_geteuid), syscall(SYS_getgid), syscall(SYS_getegid),
                found ? "yes" : "no");
    // Out before anything at exit (a sanitizer's leak check, which cannot
    // look into a set-uid process) can end the process.
    std::fflush(stdout);
    return 0;
}

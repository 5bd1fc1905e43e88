// The process's user and group ids, for the programs only (not the library
// the tests link): the kernel hands them over at exec in the auxiliary
// vector, and the programs never change their ids, so these answer as the
// system calls would, without one. tinfo asks for all four twice while it
// lists the places to look for an entry (to refuse TERMINFO and HOME to a
// set-uid or set-gid program), before the first frame.
#include <sys/auxv.h>
#include <unistd.h>

extern "C" {

uid_t getuid() noexcept {
    return static_cast<uid_t>(getauxval(AT_UID));
}

uid_t geteuid() noexcept {
    return static_cast<uid_t>(getauxval(AT_EUID));
}

gid_t getgid() noexcept {
    return static_cast<gid_t>(getauxval(AT_GID));
}

gid_t getegid() noexcept {
    return static_cast<gid_t>(getauxval(AT_EGID));
}

} // extern "C"

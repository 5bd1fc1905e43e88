// The login given on the command line, user "/" password ["@" host], split
// without side effects: the first login takes the parts, and the password is
// then blanked where the process keeps its arguments, so that other users
// cannot read it in the process list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A part of the login as the command line gave it: the code page 437 text it
// decoded to (after the cut) and the bytes that text stands for.
struct LoginPartBytes {
    std::string text;
    std::string bytes;
};

// The longest user name, password and host the login keeps.
constexpr size_t loginUserLimit = 15;
constexpr size_t loginPasswordLimit = 15;
constexpr size_t loginHostLimit = 41;

struct LoginArgument {
    bool usage = false; // no "/": not a login, the usage line answers it
    LoginPartBytes user, password, host;
    // Where the whole password (before the cut) lies in the argument's bytes.
    size_t passwordStart = 0;
    size_t passwordEnd = 0;
};

// Splits `bytes` (in the host's encoding) at its first "/", the rest at its
// first "@": user, password, host, each decoded to code page 437 and cut to
// its limit in characters. Any part may be empty.
LoginArgument parseLoginArgument(std::string_view bytes);

// Takes the password out of `arg`, the argument `login` was parsed from, in
// place: what follows it moves up and the bytes freed at the end become NUL,
// so neither the password nor its length can be read there any longer.
void blankLoginPassword(char* arg, const LoginArgument& login);

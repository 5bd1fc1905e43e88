#include "platform/tty/tty_environment.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace {

bool is(const char* value, const char* wanted) {
    return value && std::strcmp(value, wanted) == 0;
}

bool startsWith(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

TtyEnvironment readTtyEnvironment() {
    TtyEnvironment env;
    env.mouse = std::getenv("TOLVANE_MOUSE");
    env.meta8 = std::getenv("TOLVANE_META8");
    env.noColor = std::getenv("NO_COLOR");
    env.tmux = std::getenv("TMUX");
    env.sty = std::getenv("STY");
    return env;
}

// With reports on, GNU screen holds a lone Esc back until the next key,
// which then arrives as Alt with it: there the user has to ask for them.
// The Linux console's reports come from gpm, in the old form.
bool asksForMouseReports(const TtyEnvironment& env, const char* term, bool terminfoMouse) {
    if (is(env.mouse, "0")) return false;
    if (env.sty && !is(env.mouse, "1")) return false;
    if (!term) return false;
    for (const char* kin : {"xterm", "tmux", "screen", "rxvt"})
        if (startsWith(term, kin)) return true;
    return terminfoMouse && !startsWith(term, "linux");
}

bool asksForMeta8(const TtyEnvironment& env) {
    return is(env.meta8, "1");
}

// tmux repeats only plain ASCII, screen nothing; TERM inside them often
// names the outer terminal (xterm-256color).
bool runsMayRepeat(const TtyEnvironment& env) {
    return !env.tmux && !env.sty;
}

bool countsAsMonochrome(const TtyEnvironment& env, int colours) {
    return colours < 8 || (env.noColor && *env.noColor);
}

// The terminfo questions, kept apart: <term.h> defines many short macros.
#include "platform/tty_terminfo.h"

#include <cstring>
#include <term.h>

namespace {

const char* stringCap(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0') return nullptr;
    return s;
}

void copyCap(char* to, size_t size, const char* name) {
    const char* s = stringCap(name);
    if (s && std::strlen(s) < size) std::strcpy(to, s);
}

} // namespace

bool loadTerminfo(int fd, TtyCaps& caps, KeyDecoder& decoder) {
    int err = 0;
    if (setupterm(nullptr, fd, &err) != 0) return false;
    caps.colours = tigetnum("colors");
    if (caps.colours < 0) caps.colours = 0;
    caps.cursorShapes = caps.cursorShapes || stringCap("Ss") != nullptr;
    caps.avoidLastCell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    if (const char* acsc = stringCap("acsc")) ttyCapsSetAcs(caps, acsc);
    copyCap(caps.enterAcs, sizeof caps.enterAcs, "smacs");
    copyCap(caps.exitAcs, sizeof caps.exitAcs, "rmacs");
    if (!caps.enterAcs[0] || !caps.exitAcs[0]) caps.enterAcs[0] = caps.exitAcs[0] = '\0';
    copyCap(caps.blockCursor, sizeof caps.blockCursor, "cvvis");
    copyCap(caps.normalCursor, sizeof caps.normalCursor, "cnorm");
    if (const char* ss = stringCap("Ss")) {
        const char* underline = tiparm(ss, 4);
        const char* block = tiparm(ss, 2);
        if (underline && std::strlen(underline) < sizeof caps.underlineShape)
            std::strcpy(caps.underlineShape, underline);
        if (block && std::strlen(block) < sizeof caps.blockShape)
            std::strcpy(caps.blockShape, block);
    }
    copyCap(caps.ownShape, sizeof caps.ownShape, "Se");
    copyCap(caps.enterAltScreen, sizeof caps.enterAltScreen, "smcup");
    copyCap(caps.exitAltScreen, sizeof caps.exitAltScreen, "rmcup");
    if (!caps.enterAltScreen[0] || !caps.exitAltScreen[0])
        caps.enterAltScreen[0] = caps.exitAltScreen[0] = '\0';
    copyCap(caps.enableAcs, sizeof caps.enableAcs, "enacs");

    struct KeyCap {
        const char* name;
        TermKey key;
    };
    static constexpr KeyCap keyCaps[] = {
        {"kcuu1", TermKey::Up},
        {"kcud1", TermKey::Down},
        {"kcuf1", TermKey::Right},
        {"kcub1", TermKey::Left},
        {"khome", TermKey::Home},
        {"kend", TermKey::End},
        {"kich1", TermKey::Insert},
        {"kdch1", TermKey::Delete},
        {"kcbt", TermKey::BackTab},
        {"kf1", TermKey::F1},
        {"kf2", TermKey(int(TermKey::F1) + 1)},
        {"kf3", TermKey(int(TermKey::F1) + 2)},
        {"kf4", TermKey(int(TermKey::F1) + 3)},
        {"kf5", TermKey(int(TermKey::F1) + 4)},
        {"kf6", TermKey(int(TermKey::F1) + 5)},
        {"kf7", TermKey(int(TermKey::F1) + 6)},
        {"kf8", TermKey(int(TermKey::F1) + 7)},
        {"kf9", TermKey(int(TermKey::F1) + 8)},
        {"kf10", TermKey(int(TermKey::F1) + 9)},
    };
    for (const KeyCap& k : keyCaps)
        if (const char* s = stringCap(k.name)) keyDecoderAddKey(decoder, s, k.key);
    return true;
}

// The terminfo questions, kept apart: <term.h> defines many short macros.
// Capabilities are read by their place in the entry (term.h's names), not
// looked up by name, and the entry is freed once read.
#include "platform/tty_terminfo.h"

#include <cstring>
#include <term.h>

namespace {

const char* present(const char* s) {
    if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
    return s;
}

// Copies a string capability without its padding ("$<2>", "$<5*/>"): the
// frames go to a terminal that needs no delays, and padding copied as it
// stands would show on the screen. Leaves `to` as it is when the entry lacks
// the capability or it does not fit.
void copyCap(char* to, size_t size, const char* cap) {
    const char* s = present(cap);
    if (!s) return;
    char plain[64];
    size_t n = 0;
    for (; *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* end = std::strchr(s, '>');
            if (end) {
                s = end;
                continue;
            }
        }
        if (n + 1 >= size || n + 1 >= sizeof plain) return;
        plain[n++] = *s;
    }
    plain[n] = '\0';
    std::memcpy(to, plain, n + 1);
}

// Whether a capability, given its arguments, produces exactly the ECMA-48
// sequence the renderer writes (padding aside).
bool sendsAs(const char* cap, const char* expected, long a = 0, long b = 0) {
    if (!present(cap)) return false;
    char padded[64], plain[64] = {};
    const char* s = tiparm(cap, a, b);
    if (!s || std::strlen(s) >= sizeof padded) return false;
    std::strcpy(padded, s);
    copyCap(plain, sizeof plain, padded);
    return std::strcmp(plain, expected) == 0;
}

} // namespace

bool loadTerminfo(int fd, const char* term, TtyCaps& caps, KeyDecoder& decoder) {
    int err = 0;
    if (setupterm(term, fd, &err) != 0) return false;
    caps.colours = max_colors;
    if (caps.colours < 0) caps.colours = 0;
    caps.cursorShapes = caps.cursorShapes || present(tigetstr("Ss")) != nullptr;
    caps.avoidLastCell = auto_right_margin && !eat_newline_glitch;
    caps.wrapWaits = auto_right_margin && eat_newline_glitch;
    caps.backColourErase = back_color_erase;
    caps.mouseKey = present(key_mouse) != nullptr;
    caps.repeat = sendsAs(repeat_char, "x\x1b[4b", 'x', 5);
    caps.eraseChars = sendsAs(erase_chars, "\x1b[5X", 5);
    caps.eraseLine = sendsAs(clr_eol, "\x1b[K");
    caps.columnAddress = sendsAs(column_address, "\x1b[5G", 4);
    caps.rowAddress = sendsAs(row_address, "\x1b[5d", 4);
    if (const char* acsc = present(acs_chars)) ttyCapsSetAcs(caps, acsc);
    copyCap(caps.enterAcs, sizeof caps.enterAcs, enter_alt_charset_mode);
    copyCap(caps.exitAcs, sizeof caps.exitAcs, exit_alt_charset_mode);
    copyCap(caps.enableAcs, sizeof caps.enableAcs, ena_acs);
    if (!caps.enterAcs[0] || !caps.exitAcs[0]) caps.enterAcs[0] = caps.exitAcs[0] = '\0';
    copyCap(caps.blockCursor, sizeof caps.blockCursor, cursor_visible);
    copyCap(caps.normalCursor, sizeof caps.normalCursor, cursor_normal);
    if (const char* ss = present(tigetstr("Ss"))) {
        char padded[64];
        if (std::strlen(ss) < sizeof padded) {
            std::strcpy(padded, ss); // tiparm's result is overwritten by the next call
            copyCap(caps.underlineShape, sizeof caps.underlineShape, tiparm(padded, 4));
            copyCap(caps.blockShape, sizeof caps.blockShape, tiparm(padded, 2));
        }
    }
    copyCap(caps.ownShape, sizeof caps.ownShape, tigetstr("Se"));
    copyCap(caps.enterAltScreen, sizeof caps.enterAltScreen, enter_ca_mode);
    copyCap(caps.exitAltScreen, sizeof caps.exitAltScreen, exit_ca_mode);
    if (!caps.enterAltScreen[0] || !caps.exitAltScreen[0])
        caps.enterAltScreen[0] = caps.exitAltScreen[0] = '\0';

    struct KeyCap {
        const char* value;
        TermKey key;
    };
    const KeyCap keyCaps[] = {
        {key_up, TermKey::Up},
        {key_down, TermKey::Down},
        {key_right, TermKey::Right},
        {key_left, TermKey::Left},
        {key_home, TermKey::Home},
        {key_end, TermKey::End},
        {key_ic, TermKey::Insert},
        {key_dc, TermKey::Delete},
        {key_btab, TermKey::BackTab},
        {key_f1, TermKey::F1},
        {key_f2, TermKey(int(TermKey::F1) + 1)},
        {key_f3, TermKey(int(TermKey::F1) + 2)},
        {key_f4, TermKey(int(TermKey::F1) + 3)},
        {key_f5, TermKey(int(TermKey::F1) + 4)},
        {key_f6, TermKey(int(TermKey::F1) + 5)},
        {key_f7, TermKey(int(TermKey::F1) + 6)},
        {key_f8, TermKey(int(TermKey::F1) + 7)},
        {key_f9, TermKey(int(TermKey::F1) + 8)},
        {key_f10, TermKey(int(TermKey::F1) + 9)},
    };
    for (const KeyCap& k : keyCaps)
        if (const char* s = present(k.value)) keyDecoderAddKey(decoder, s, k.key);
    // Everything needed is copied out.
    del_curterm(cur_term);
    return true;
}

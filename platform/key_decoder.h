// Terminal input bytes into PC keystrokes: a code 1..255, or 0 followed by a
// PC scan code. Knows the escape sequences of xterm (both cursor-key modes),
// tmux and screen, the Linux console, rxvt, PuTTY and VT220, the terminal's
// own terminfo key strings, and the ways Alt arrives (ESC prefix, 8-bit meta,
// and meta as UTF-8). Reads through a byte source with a time-out, so it can
// be fed from a string as well as from the terminal.
#pragma once

#include <cstdint>
#include <string_view>

// readByte results besides 0..255.
constexpr int ByteTimeout = -1;   // nothing arrived within the time-out
constexpr int ByteInterrupt = -2; // the wait was interrupted (SIGINT)

struct ByteSource {
    // The next input byte. A negative timeoutMs waits without limit.
    int (*readByte)(void* ctx, int timeoutMs);
    void* ctx;
};

// The keys a sequence can name, before modifiers are applied.
enum class TermKey : uint8_t {
    None,
    Up,
    Down,
    Right,
    Left,
    Home,
    End,
    Insert,
    Delete,
    PageUp,
    PageDown,
    Center, // keypad 5
    BackTab,
    F1, // F1..F12 follow in order
    F12 = F1 + 11,
};

// A key string the terminal's terminfo entry names (kcuu1, kf1, ...).
struct TerminfoKey {
    char bytes[15];
    uint8_t length;
    TermKey key;
};

constexpr int maxTerminfoKeys = 24;
constexpr int defaultEscDelayMs = 25;
// Once ESC [ or ESC O has arrived the rest of a sequence may trail behind on
// a slow link; it is waited for this long.
constexpr int sequenceWaitMs = 500;

struct KeyDecoder {
    ByteSource source{};
    int escDelayMs = defaultEscDelayMs;
    int sequenceDelayMs = sequenceWaitMs;
    bool utf8 = false; // the locale's encoding: meta keys arrive as UTF-8
    TerminfoKey terminfoKeys[maxTerminfoKeys] = {};
    int terminfoKeyCount = 0;
    int pendingScan = -1; // second code of an extended keystroke
    uint8_t held[8] = {}; // bytes read ahead that start the next keystroke
    int heldCount = 0;
};

// Sets up a decoder reading from `source`; the lone-ESC wait comes from
// ESCDELAY (milliseconds) when that is set to a number.
void keyDecoderInit(KeyDecoder& decoder, ByteSource source, bool utf8);

// Adds a terminfo key string; strings too long or empty are ignored.
void keyDecoderAddKey(KeyDecoder& decoder, std::string_view bytes, TermKey key);

// Forgets read-ahead bytes and a pending scan code (keys typed while the
// terminal was lent to a child are dropped).
void keyDecoderDiscard(KeyDecoder& decoder);

// The next keystroke code: 0..255 (0 means a scan code follows on the next
// call), or KeystrokeInterrupt for Ctrl-C or an interrupted wait. Blocks.
// Sequences and characters that have no keystroke are consumed silently.
int keyDecoderNextCode(KeyDecoder& decoder);

// The PC scan code of a key with modifiers (PC keyboards report shifted
// cursor keys as plain ones); 0 when there is none.
int pcScanCode(TermKey key, bool shift, bool ctrl, bool alt);

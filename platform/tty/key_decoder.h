// Terminal input bytes into PC keystrokes: a code 1..255, or 0 followed by a
// PC scan code. Knows the escape sequences of xterm (both cursor-key modes),
// tmux and screen, the Linux console, rxvt, PuTTY and VT220, the terminal's
// own terminfo key strings, and the ways Alt arrives (ESC prefix in the same
// read; 8-bit meta only where asked for and characters are one byte each).
// Escape strings (OSC, DCS, APC, PM, SOS) are swallowed whole; a bracketed
// paste becomes one input event. Reads through a byte source with a
// time-out, so it can be fed from a string as well as from the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tty/terminal_device.h"

// readByte results besides 0..255.
constexpr int ByteTimeout = -1;   // nothing arrived within the time-out
constexpr int ByteInterrupt = -2; // the wait was interrupted (SIGINT)
// Or'ed into a byte that begins a new read: the source had nothing left of
// the read before and had to wait for the terminal again.
constexpr int ByteNewRead = 0x100;

struct ByteSource {
    // The next input byte (possibly with ByteNewRead), or ByteTimeout or
    // ByteInterrupt. A negative timeoutMs waits without limit.
    int (*readByte)(void* ctx, int timeoutMs);
    void* ctx;
    // A steady clock in milliseconds; null for the system's monotonic clock.
    int64_t (*nowMs)(void* ctx) = nullptr;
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
// An escape string longer than this is given up: what follows is read as
// keys again, so a missing terminator cannot swallow the keyboard.
constexpr int escapeStringLimit = 2048;
// The most of a paste kept for its event; the rest is read and dropped.
constexpr int pasteLimit = 4096;

struct KeyDecoder {
    ByteSource source{};
    int escDelayMs = defaultEscDelayMs;
    int sequenceDelayMs = sequenceWaitMs;
    bool utf8 = false; // the locale's encoding: meta keys arrive as UTF-8
    // Outside UTF-8, where the user asked for it and the locale's characters
    // are one byte each: a byte above 127 is Alt with the character of its
    // low seven bits (8-bit meta). Otherwise such a byte is (part of) a
    // character, never Alt.
    bool meta8 = false;
    // In a multibyte locale other than UTF-8 (EUC-JP, GB 18030): the length
    // of the character that `bytes` begin, 0 while it needs more of them,
    // -1 where they begin none; the whole character is swallowed. Null where
    // characters are one byte each.
    int (*characterLength)(const uint8_t* bytes, int count) = nullptr;
    TerminfoKey terminfoKeys[maxTerminfoKeys] = {};
    int terminfoKeyCount = 0;
    int pendingScan = -1; // second code of an extended keystroke
    // Input consumed without a keystroke returns KeystrokeNone instead of
    // going on to the next: a reader that holds frames back while keys are
    // typed ahead then knows to send them before it waits.
    bool reportNone = false;
    // Bytes read ahead (with ByteNewRead) for the next keystroke: as many as
    // the longest terminfo key string that turned out not to be one holds.
    int held[sizeof(TerminfoKey::bytes) + 1] = {};
    int heldCount = 0;
    bool newRead = false; // the byte read last began a new read
    int waitLeftMs = 0;   // what the keystroke being read may still wait, in all
    InputEvent event;     // the input event announced by KeystrokeEvent
    std::string paste;    // the text of a paste event, grown as it arrives
};

// Sets up a decoder reading from `source`; the lone-ESC wait comes from
// ESCDELAY (milliseconds) when that is set to a number.
void keyDecoderInit(KeyDecoder& decoder, ByteSource source, bool utf8);

// Adds a terminfo key string; strings too long or empty, and strings with
// Ctrl-C (byte 3) in them, are ignored.
void keyDecoderAddKey(KeyDecoder& decoder, std::string_view bytes, TermKey key);

// Forgets read-ahead bytes and a pending scan code (keys typed while the
// terminal was lent to a child are dropped).
void keyDecoderDiscard(KeyDecoder& decoder);

// The next keystroke code: 0..255 (0 means a scan code follows on the next
// call), KeystrokeInterrupt for Ctrl-C (wherever it comes, also inside a
// sequence, a string or a paste) or an interrupted wait, or KeystrokeEvent
// for a paste or a mouse report. Blocks. Sequences and characters that have no keystroke are
// consumed silently (with reportNone: each gives KeystrokeNone). The waits for the rest of one
// keystroke add up to at most the ESC wait plus the sequence wait.
int keyDecoderNextCode(KeyDecoder& decoder);

// After KeystrokeEvent: the event (its text stays valid until the next
// keyDecoderNextCode). False when no event is waiting.
bool keyDecoderTakeEvent(KeyDecoder& decoder, InputEvent& event);

// The PC scan code of a key with modifiers (PC keyboards report shifted
// cursor keys as plain ones); 0 when there is none.
int pcScanCode(TermKey key, bool shift, bool ctrl, bool alt);

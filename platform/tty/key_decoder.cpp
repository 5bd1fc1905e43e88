// Escape sequences, meta bytes and control codes into PC keystrokes.
#include "platform/tty/key_decoder.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "platform/tty/mouse_report.h"
#include "platform/tty/terminal_device.h"

namespace {

// Result of one decoding step that produced no keystroke.
constexpr int noKeystroke = -100;

constexpr uint8_t ESC = 0x1B;

// The PC letter scan codes, by letter.
constexpr uint8_t letterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Scan codes of the cursor and editing keys: plain (and shifted), Ctrl, Alt.
struct ScanRow {
    uint8_t plain, ctrl, alt;
};
constexpr ScanRow editingScan[] = {
    {0, 0, 0},      // None
    {72, 141, 152}, // Up
    {80, 145, 160}, // Down
    {77, 116, 157}, // Right
    {75, 115, 155}, // Left
    {71, 119, 151}, // Home
    {79, 117, 159}, // End
    {82, 146, 162}, // Insert
    {83, 147, 163}, // Delete
    {73, 132, 153}, // PageUp
    {81, 118, 161}, // PageDown
    {76, 143, 0},   // Center
    {15, 0, 0},     // BackTab
};

// Alt with a letter or digit: its scan code, or 0 for any other character.
int altScan(int ch) {
    if (ch >= 'a' && ch <= 'z') return letterScan[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return letterScan[ch - 'A'];
    if (ch == '0') return 129;
    if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
    return 0;
}

int64_t now(const KeyDecoder& d) {
    if (d.source.nowMs) return d.source.nowMs(d.source.ctx);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The next byte, with ByteNewRead where it began a read; or a negative
// readByte result.
int readFlagged(KeyDecoder& d, int timeoutMs) {
    if (d.heldCount > 0) {
        int b = d.held[0];
        std::memmove(d.held, d.held + 1, static_cast<size_t>(--d.heldCount) * sizeof d.held[0]);
        return b;
    }
    return d.source.readByte(d.source.ctx, timeoutMs);
}

// The next byte 0..255 (d.newRead tells whether it began a read), or a
// negative readByte result.
int readRaw(KeyDecoder& d, int timeoutMs) {
    int b = readFlagged(d, timeoutMs);
    if (b < 0) return b;
    d.newRead = (b & ByteNewRead) != 0;
    return b & 0xFF;
}

// A wait for the rest of the keystroke being read. A byte already in hand
// costs no time; a wait for one that is not is cut to what is left of the
// keystroke's time, so that the waits of one keystroke cannot add up.
int readWithin(KeyDecoder& d, int waitMs) {
    int b = readRaw(d, 0);
    if (b != ByteTimeout || waitMs <= 0) return b;
    int wait = waitMs < d.waitLeftMs ? waitMs : d.waitLeftMs;
    if (wait <= 0) return ByteTimeout;
    int64_t start = now(d);
    b = readRaw(d, wait);
    int64_t spent = now(d) - start;
    d.waitLeftMs = spent >= d.waitLeftMs ? 0 : d.waitLeftMs - static_cast<int>(spent);
    return b;
}

// Puts bytes back in front of the input, in order, as bytes of the read
// before (they were taken for a sequence and come back as text).
void holdBack(KeyDecoder& d, const uint8_t* bytes, int count) {
    if (count <= 0) return;
    int room = static_cast<int>(std::size(d.held)) - d.heldCount;
    if (count > room) count = room; // never happens with the sequences read here
    std::memmove(d.held + count, d.held, static_cast<size_t>(d.heldCount) * sizeof d.held[0]);
    for (int i = 0; i < count; ++i)
        d.held[i] = bytes[i];
    d.heldCount += count;
}

// Puts the byte read last back, keeping whether it began a read.
void holdBackLast(KeyDecoder& d, int b) {
    if (d.heldCount >= static_cast<int>(std::size(d.held))) return;
    std::memmove(d.held + 1, d.held, static_cast<size_t>(d.heldCount) * sizeof d.held[0]);
    d.held[0] = b | (d.newRead ? ByteNewRead : 0);
    ++d.heldCount;
}

void holdBackByte(KeyDecoder& d, int b) {
    uint8_t byte = static_cast<uint8_t>(b);
    holdBack(d, &byte, 1);
}

int extended(KeyDecoder& d, int scan) {
    if (scan <= 0) return noKeystroke;
    d.pendingScan = scan;
    return 0;
}

// Modifier bits of an xterm modifier parameter (value - 1).
struct Modifiers {
    bool shift = false, ctrl = false, alt = false;
};

Modifiers modifiersFromParam(int param) {
    Modifiers m;
    if (param < 2 || param > 16) return m;
    int bits = param - 1;
    m.shift = bits & 1;
    m.alt = (bits & 2) || (bits & 8);
    m.ctrl = bits & 4;
    return m;
}

// A collected escape sequence: the bytes after ESC [ or ESC O.
struct Sequence {
    uint8_t bytes[32];
    int length = 0;
    bool overflow = false;
    void add(int b) {
        if (length < static_cast<int>(sizeof bytes))
            bytes[length++] = static_cast<uint8_t>(b);
        else
            overflow = true;
    }
};

// Reads the rest of a CSI or SS3 sequence after its introducer. Returns the
// final byte, ByteTimeout when the sequence stopped short (what was read is
// dropped), ByteInterrupt, or 0 when a byte that cannot belong to a sequence
// came; that byte is held back for the next keystroke.
int readSequenceBody(KeyDecoder& d, bool csi, Sequence& seq) {
    for (;;) {
        int b = readWithin(d, d.sequenceDelayMs);
        if (b < 0) return b;
        if (csi && seq.length == 0 && b == '[') {
            // Linux console function keys: ESC [ [ A .. E.
            seq.add(b);
            int f = readWithin(d, d.sequenceDelayMs);
            if (f < 0) return f;
            if (f < 0x40 || f > 0x7E) {
                holdBackLast(d, f);
                return 0;
            }
            seq.add(f);
            return f;
        }
        seq.add(b);
        if (b >= 0x30 && b <= 0x3F) continue;             // parameter
        if (b >= 0x20 && b <= 0x2F && b != '$') continue; // intermediate
        if ((b >= 0x40 && b <= 0x7E) || b == '$')
            return b; // '$' ends rxvt's shifted keys (ESC [ 2 $)
        --seq.length;
        holdBackLast(d, b);
        return 0;
    }
}

// Numeric parameters of a sequence body (digits and ';' before the final).
struct Params {
    int values[4] = {};
    int count = 0;
    bool privateMarker = false; // '<' '=' '>' '?' or an intermediate byte
};

Params parseParams(const Sequence& seq) {
    Params p;
    int n = seq.length - 1; // the final byte is not a parameter
    for (int i = 0; i < n; ++i) {
        uint8_t b = seq.bytes[i];
        if (b >= '0' && b <= '9') {
            if (p.count == 0) p.count = 1;
            int& v = p.values[p.count - 1];
            if (v < 10000) v = v * 10 + (b - '0');
        } else if (b == ';') {
            if (p.count == 0) p.count = 1; // an empty first parameter
            if (p.count < 4)
                ++p.count;
            else
                p.privateMarker = true;
        } else {
            p.privateMarker = true; // ':' sub-parameters, '?', intermediates
        }
    }
    return p;
}

// The key of CSI n ~ (VT220, Linux console, rxvt, PuTTY).
TermKey tildeKey(int n) {
    switch (n) {
    case 1:
        return TermKey::Home; // Find on a VT220
    case 2:
        return TermKey::Insert;
    case 3:
        return TermKey::Delete;
    case 4:
        return TermKey::End; // Select on a VT220
    case 5:
        return TermKey::PageUp;
    case 6:
        return TermKey::PageDown;
    case 7:
        return TermKey::Home; // rxvt
    case 8:
        return TermKey::End; // rxvt
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return static_cast<TermKey>(static_cast<int>(TermKey::F1) + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return static_cast<TermKey>(static_cast<int>(TermKey::F1) + 5 + (n - 17));
    case 23:
        return static_cast<TermKey>(static_cast<int>(TermKey::F1) + 10);
    case 24:
        return TermKey::F12;
    default:
        return TermKey::None;
    }
}

// The key named by a final letter (CSI A, SS3 P, ...).
TermKey letterKey(int final, bool ss3) {
    switch (final) {
    case 'A':
        return TermKey::Up;
    case 'B':
        return TermKey::Down;
    case 'C':
        return TermKey::Right;
    case 'D':
        return TermKey::Left;
    case 'H':
        return TermKey::Home;
    case 'F':
        return TermKey::End;
    case 'E':
    case 'G':
        return TermKey::Center;
    case 'Z':
        return ss3 ? TermKey::None : TermKey::BackTab;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return static_cast<TermKey>(static_cast<int>(TermKey::F1) + (final - 'P'));
    default:
        return TermKey::None;
    }
}

// The keystroke of a key with modifiers.
int keystroke(KeyDecoder& d, TermKey key, Modifiers m) {
    return extended(d, pcScanCode(key, m.shift, m.ctrl, m.alt));
}

// Exact match of ESC + body against the terminfo key strings.
TermKey terminfoMatch(const KeyDecoder& d, const uint8_t* bytes, int length) {
    for (int i = 0; i < d.terminfoKeyCount; ++i) {
        const TerminfoKey& k = d.terminfoKeys[i];
        if (k.length == length && std::memcmp(k.bytes, bytes, static_cast<size_t>(length)) == 0)
            return k.key;
    }
    return TermKey::None;
}

// True when some terminfo key string is longer than `length` and begins
// with these bytes.
bool terminfoPrefix(const KeyDecoder& d, const uint8_t* bytes, int length) {
    for (int i = 0; i < d.terminfoKeyCount; ++i) {
        const TerminfoKey& k = d.terminfoKeys[i];
        if (k.length > length && std::memcmp(k.bytes, bytes, static_cast<size_t>(length)) == 0)
            return true;
    }
    return false;
}

// The text of a bracketed paste, after CSI 200 ~, up to CSI 201 ~; it ends
// early when nothing more comes within the sequence wait. The first
// pasteLimit bytes are kept for the event.
int readPaste(KeyDecoder& d) {
    static constexpr char endMark[] = "\x1b[201~";
    constexpr int endLength = sizeof endMark - 1;
    d.paste.clear();
    auto keep = [&d](char ch) {
        if (d.paste.size() < static_cast<size_t>(pasteLimit)) d.paste += ch;
    };
    int matched = 0; // bytes of the end mark seen so far
    for (;;) {
        int b = readRaw(d, d.sequenceDelayMs);
        if (b == ByteInterrupt || b == 3) return KeystrokeInterrupt;
        if (b == ByteTimeout) break;
        if (b == static_cast<uint8_t>(endMark[matched])) {
            if (++matched == endLength) {
                matched = 0;
                break;
            }
            continue;
        }
        for (int i = 0; i < matched; ++i)
            keep(endMark[i]);
        matched = b == ESC ? 1 : 0;
        if (!matched) keep(static_cast<char>(b));
    }
    for (int i = 0; i < matched; ++i)
        keep(endMark[i]);
    d.event = InputEvent{};
    d.event.kind = InputEvent::Kind::Paste;
    d.event.text = d.paste;
    return KeystrokeEvent;
}

// A mouse report in a CSI sequence: an event, swallowed, or noMouseReport
// when the sequence is something else. X10's three report bytes are read
// here; a byte that cannot belong to them is held back.
constexpr int noMouseReport = -101;

int decodeMouseReport(KeyDecoder& d, const Sequence& seq) {
    InputEvent event;
    MouseReport report = mouseReportFromSequence(seq.bytes, seq.length, event);
    if (isX10MouseIntroducer(seq.bytes, seq.length)) {
        uint8_t bytes[3];
        for (uint8_t& b : bytes) {
            int c = readWithin(d, d.sequenceDelayMs);
            if (c == ByteInterrupt) return KeystrokeInterrupt;
            if (c == ByteTimeout) return noKeystroke;
            if (c < 0x20) {
                holdBackLast(d, c);
                return noKeystroke;
            }
            b = static_cast<uint8_t>(c);
        }
        report = mouseReportX10(bytes, event);
    }
    if (report == MouseReport::None) return noMouseReport;
    if (report == MouseReport::Swallow) return noKeystroke;
    d.event = event;
    return KeystrokeEvent;
}

// The keystroke of `key` with `m`, Alt added where the sequence came after
// an extra ESC; none for no key.
int keystrokeOf(KeyDecoder& d, TermKey key, Modifiers m, bool alt) {
    if (key == TermKey::None) return noKeystroke;
    m.alt = m.alt || alt;
    return keystroke(d, key, m);
}

// The terminal's own key string the sequence is, if any.
TermKey terminfoKeyOf(const KeyDecoder& d, int introducer, const Sequence& seq) {
    uint8_t full[2 + sizeof seq.bytes];
    full[0] = ESC;
    full[1] = static_cast<uint8_t>(introducer);
    std::memcpy(full + 2, seq.bytes, static_cast<size_t>(seq.length));
    return terminfoMatch(d, full, seq.length + 2);
}

// SS3 (ESC O ...): cursor and function keys, the keypad in application
// mode, rxvt's Ctrl-cursor keys (ESC O a..d).
int decodeSs3(KeyDecoder& d, int final, const Params& p, bool alt) {
    Modifiers m;
    if (p.count > 0) m = modifiersFromParam(p.values[p.count - 1]);
    TermKey key = letterKey(final, true);
    if (key == TermKey::None) {
        if (final >= 'a' && final <= 'd') {
            key = letterKey(final - 'a' + 'A', true);
            m.ctrl = true;
        } else if (p.count == 0 && !alt) {
            static constexpr char keypad[] = "*+,-./0123456789"; // ESC O j .. y
            if (final >= 'j' && final <= 'y') return keypad[final - 'j'];
            if (final == 'M') return 13;
            if (final == 'X') return '=';
            if (final == 'I') return 9;
            return noKeystroke;
        }
    }
    return keystrokeOf(d, key, m, alt);
}

// CSI ... with a final byte: the editing keys and F-keys by number (~, and
// rxvt's ^ @ $ for Ctrl, Ctrl-Shift and Shift), rxvt's Shift-cursor keys
// (a..d), and the cursor keys and F1..F4 by letter.
int decodeCsiKey(KeyDecoder& d, int final, const Params& p, bool alt) {
    Modifiers m;
    TermKey key = TermKey::None;
    if (final == '~' || final == '^' || final == '@' || final == '$') {
        if (p.count == 0) return noKeystroke;
        key = tildeKey(p.values[0]);
        if (p.count >= 2) m = modifiersFromParam(p.values[1]);
        if (final == '^' || final == '@') m.ctrl = true; // rxvt: Ctrl (and Ctrl-Shift)
        if (final == '$' || final == '@') m.shift = true;
    } else if (final >= 'a' && final <= 'd' && p.count == 0) {
        key = letterKey(final - 'a' + 'A', false); // rxvt: Shift-cursor keys
        m.shift = true;
    } else {
        key = letterKey(final, false);
        // CSI 1;mod X (xterm); a lone number before the letter is not a key.
        if (p.count >= 2)
            m = modifiersFromParam(p.values[1]);
        else if (p.count == 1 && p.values[0] > 1)
            key = TermKey::None;
    }
    return keystrokeOf(d, key, m, alt);
}

// Decodes ESC [ ... or ESC O ... (introducer already read). `alt` is set
// when the sequence came after an extra ESC (Alt held on terminals that
// prefix the whole sequence).
int decodeSequence(KeyDecoder& d, int introducer, bool alt) {
    bool csi = introducer == '[';
    Sequence seq;
    int final = readSequenceBody(d, csi, seq);
    if (final == ByteInterrupt) return KeystrokeInterrupt;
    if (final == ByteTimeout) {
        // ESC O alone is Alt-Shift-O; anything else that stopped short is
        // dropped.
        if (!csi && seq.length == 0 && !alt) return extended(d, altScan('O'));
        return noKeystroke;
    }
    if (final == 0 || seq.overflow) return noKeystroke;

    // The terminal's own key strings first.
    if (TermKey k = terminfoKeyOf(d, introducer, seq); k != TermKey::None)
        return keystrokeOf(d, k, Modifiers{}, alt);

    if (csi)
        if (int mouse = decodeMouseReport(d, seq); mouse != noMouseReport) return mouse;

    if (csi && seq.length == 2 && seq.bytes[0] == '[') {
        // Linux console F1..F5.
        if (final >= 'A' && final <= 'E')
            return keystrokeOf(
                d, static_cast<TermKey>(static_cast<int>(TermKey::F1) + (final - 'A')), {}, alt);
        return noKeystroke;
    }

    Params p = parseParams(seq);
    if (p.privateMarker) return noKeystroke;
    if (csi && final == '~' && p.count == 1 && p.values[0] == 200) return readPaste(d);
    return csi ? decodeCsiKey(d, final, p, alt) : decodeSs3(d, final, p, alt);
}

// Reads on while the bytes so far are a proper prefix of a terminfo key
// string that the built-in grammar does not cover; returns its key, or None
// with every byte after the first held back again.
TermKey readTerminfoString(KeyDecoder& d, uint8_t* bytes, int& length) {
    while (length < static_cast<int>(sizeof(TerminfoKey::bytes))) {
        if (TermKey k = terminfoMatch(d, bytes, length); k != TermKey::None) return k;
        if (!terminfoPrefix(d, bytes, length)) break;
        int b = readWithin(d, d.sequenceDelayMs);
        if (b < 0) break;
        bytes[length++] = static_cast<uint8_t>(b);
    }
    return TermKey::None;
}

// Swallows an escape string (OSC, DCS, APC, PM, SOS) after its introducer:
// up to BEL or ST (ESC \\, or 0x9C outside UTF-8), or CAN or SUB, which
// cancel it. An ESC that starts no ST ends the string and is read again;
// so is everything past escapeStringLimit bytes or the keystroke's deadline.
int swallowString(KeyDecoder& d) {
    for (int n = 0; n < escapeStringLimit; ++n) {
        int b = readWithin(d, d.sequenceDelayMs);
        if (b == ByteInterrupt || b == 3) return KeystrokeInterrupt;
        if (b == ByteTimeout || b == 0x07 || b == 0x18 || b == 0x1A) return noKeystroke;
        if (b == 0x9C && !d.utf8) return noKeystroke;
        if (b == ESC) {
            int t = readWithin(d, d.sequenceDelayMs);
            if (t == ByteInterrupt || t == 3) return KeystrokeInterrupt;
            if (t == '\\') return noKeystroke;
            if (t >= 0) holdBackLast(d, t);
            holdBackByte(d, ESC);
            return noKeystroke;
        }
    }
    return noKeystroke;
}

// ESC ] (OSC), ESC _ (APC) and ESC ^ (PM) introduce strings: Alt has no key
// with these characters. ESC P (DCS) and ESC X (SOS) are Alt-Shift-P and
// Alt-Shift-X as well; they introduce a string only when more of the same
// read follows. 1 for a string, 0 for none, or KeystrokeInterrupt.
int startsString(KeyDecoder& d, int c) {
    if (c == ']' || c == '_' || c == '^') return 1;
    if (c != 'P' && c != 'X') return 0;
    int next = readRaw(d, 0);
    if (next == ByteInterrupt) return KeystrokeInterrupt;
    if (next < 0) return 0;
    bool sameRead = !d.newRead;
    holdBackLast(d, next);
    return sameRead ? 1 : 0;
}

// After ESC: a sequence, a string, Alt with a character, or Escape itself.
int decodeEscape(KeyDecoder& d) {
    int c = readWithin(d, d.escDelayMs);
    if (c == ByteInterrupt || c == 3) return KeystrokeInterrupt;
    if (c == ByteTimeout) return ESC;
    if (c == '[' || c == 'O') return decodeSequence(d, c, false);
    if (d.newRead) {
        // A byte of a later read: the ESC was a key of its own.
        holdBackLast(d, c);
        return ESC;
    }
    if (int string = startsString(d, c); string != 0)
        return string == KeystrokeInterrupt ? string : swallowString(d);

    uint8_t bytes[sizeof(TerminfoKey::bytes)] = {ESC, static_cast<uint8_t>(c)};
    int length = 2;
    if (terminfoPrefix(d, bytes, 1) && c != ESC) {
        TermKey k = readTerminfoString(d, bytes, length);
        if (k != TermKey::None) return keystroke(d, k, Modifiers{});
        holdBack(d, bytes + 2, length - 2);
    }

    if (c == ESC) {
        // ESC ESC [ ... / ESC ESC O ...: Alt with a key that sends a
        // sequence. Otherwise Escape twice (or Escape and Alt-something).
        int n = readWithin(d, d.escDelayMs);
        if (n == ByteInterrupt || n == 3) return KeystrokeInterrupt;
        if (n == '[' || n == 'O') return decodeSequence(d, n, true);
        if (n >= 0) holdBackLast(d, n);
        holdBackByte(d, ESC);
        return ESC;
    }
    if (c >= 0x80) {
        holdBackLast(d, c); // ESC before a non-ASCII character: the character decides
        return noKeystroke;
    }
    // Alt with a letter or digit; Alt with anything else has no keystroke.
    return extended(d, altScan(c));
}

bool isContinuation(int b) {
    return b >= 0x80 && b <= 0xBF;
}

// The 8-bit string introducers DCS, SOS, OSC, PM and APC.
bool isStringIntroducer(int b) {
    return b == 0x90 || b == 0x98 || b == 0x9D || b == 0x9E || b == 0x9F;
}

// A character of a multibyte locale other than UTF-8 that begins with `b`,
// swallowed whole; a byte that cannot continue it is read again.
int swallowCharacter(KeyDecoder& d, int b) {
    uint8_t bytes[8] = {static_cast<uint8_t>(b)};
    int count = 1;
    for (;;) {
        int length = d.characterLength(bytes, count);
        if (length < 0 && count > 1) holdBackLast(d, bytes[count - 1]);
        if (length != 0 || count == static_cast<int>(sizeof bytes)) return noKeystroke;
        int c = readWithin(d, d.sequenceDelayMs);
        if (c == ByteInterrupt || c == 3) return KeystrokeInterrupt;
        if (c < 0) return noKeystroke;
        bytes[count++] = static_cast<uint8_t>(c);
    }
}

// A byte above 127. In a UTF-8 locale it starts a character, which is never
// Alt; no character above 126 has a keystroke, so the whole character is
// swallowed (a byte that cannot continue it is read again). So it is in
// any other multibyte locale. Where characters are one byte each it is
// that character, or a string introducer, or with 8-bit meta Alt with the
// character of its low seven bits.
int decodeHighByte(KeyDecoder& d, int b) {
    if (!d.utf8) {
        if (d.characterLength && !d.meta8) return swallowCharacter(d, b);
        if (isStringIntroducer(b)) return swallowString(d);
        return d.meta8 ? extended(d, altScan(b & 0x7F)) : noKeystroke;
    }
    int extra = 0;
    if (b >= 0xC2 && b <= 0xDF)
        extra = 1;
    else if (b >= 0xE0 && b <= 0xEF)
        extra = 2;
    else if (b >= 0xF0 && b <= 0xF4)
        extra = 3;
    for (int i = 0; i < extra; ++i) {
        int c = readWithin(d, d.sequenceDelayMs);
        if (c == ByteInterrupt || c == 3) return KeystrokeInterrupt;
        if (c < 0) break;
        if (!isContinuation(c)) {
            holdBackLast(d, c);
            break;
        }
    }
    return noKeystroke;
}

int decodeOne(KeyDecoder& d) {
    int b = readRaw(d, -1);
    if (b == ByteInterrupt || b == 3) return KeystrokeInterrupt;
    if (b < 0) return noKeystroke;
    d.waitLeftMs = d.escDelayMs + d.sequenceDelayMs;
    if (b == ESC) return decodeEscape(d);
    if (b == 0x7F || b == 0x08) return 8;
    if (b == 0) return noKeystroke; // Ctrl-@: a 0 here would announce a scan code
    if (d.terminfoKeyCount > 0 && (b < 0x20 || b >= 0x80)) {
        uint8_t bytes[sizeof(TerminfoKey::bytes)] = {static_cast<uint8_t>(b)};
        int length = 1;
        if (terminfoPrefix(d, bytes, 1) || terminfoMatch(d, bytes, 1) != TermKey::None) {
            TermKey k = readTerminfoString(d, bytes, length);
            if (k != TermKey::None) return keystroke(d, k, Modifiers{});
            holdBack(d, bytes + 1, length - 1);
        }
    }
    if (b >= 0x80) return decodeHighByte(d, b);
    // tmux sends the keypad's Enter as a line feed outside application
    // keypad mode; Ctrl-J is Enter in terminal programs too.
    if (b == '\n') return 13;
    return b;
}

} // namespace

int pcScanCode(TermKey key, bool shift, bool ctrl, bool alt) {
    int k = static_cast<int>(key);
    int f1 = static_cast<int>(TermKey::F1);
    if (k >= f1) {
        int n = k - f1; // 0..11
        if (n >= 10) {
            int base = 133 + (n - 10);
            return alt ? base + 6 : ctrl ? base + 4 : shift ? base + 2 : base;
        }
        return alt ? 104 + n : ctrl ? 94 + n : shift ? 84 + n : 59 + n;
    }
    const ScanRow& row = editingScan[k];
    if (alt) return row.alt;
    if (ctrl) return row.ctrl;
    return row.plain;
}

void keyDecoderInit(KeyDecoder& decoder, ByteSource source, bool utf8) {
    decoder = KeyDecoder{};
    decoder.source = source;
    decoder.utf8 = utf8;
    if (const char* delay = std::getenv("ESCDELAY"); delay && *delay) {
        char* end = nullptr;
        long ms = std::strtol(delay, &end, 10);
        if (*end == '\0' && ms >= 0 && ms <= 10000) decoder.escDelayMs = static_cast<int>(ms);
    }
}

void keyDecoderAddKey(KeyDecoder& decoder, std::string_view bytes, TermKey key) {
    // A string with Ctrl-C in it could not be told from an interrupt.
    if (bytes.empty() || bytes.size() > sizeof(TerminfoKey::bytes) ||
        bytes.find('\x03') != std::string_view::npos ||
        decoder.terminfoKeyCount >= maxTerminfoKeys || key == TermKey::None)
        return;
    TerminfoKey& k = decoder.terminfoKeys[decoder.terminfoKeyCount++];
    std::memcpy(k.bytes, bytes.data(), bytes.size());
    k.length = static_cast<uint8_t>(bytes.size());
    k.key = key;
}

void keyDecoderDiscard(KeyDecoder& decoder) {
    decoder.heldCount = 0;
    decoder.pendingScan = -1;
    decoder.event = InputEvent{};
}

bool keyDecoderTakeEvent(KeyDecoder& decoder, InputEvent& event) {
    if (decoder.event.kind == InputEvent::Kind::None) return false;
    event = decoder.event;
    decoder.event = InputEvent{};
    return true;
}

int keyDecoderNextCode(KeyDecoder& decoder) {
    if (decoder.pendingScan >= 0) {
        int s = decoder.pendingScan;
        decoder.pendingScan = -1;
        return s;
    }
    for (;;) {
        int code = decodeOne(decoder);
        if (code != noKeystroke) return code;
        if (decoder.reportNone) return KeystrokeNone;
    }
}

// Terminal input bytes into PC keystrokes, one table per terminal family.
#include "platform/tty/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tty/terminal_device.h"

namespace {

// Input as it arrives over time: each piece is one read and comes `delayMs`
// after the one before. A read whose time-out is shorter than the delay
// times out (and the time passes on the source's clock); "<INT>" stands for
// an interrupted wait.
struct Piece {
    // Held as a string with its own length, so a piece may contain a NUL byte; the text "<INT>" as
    // a whole piece is taken as the interrupt mark and not as five bytes.
    std::string bytes;
    // Counts from the moment the piece before it was used up, and read() lowers it as time-outs
    // eat into it.
    int delayMs = 0;
};

// Thrown out of read() when the decoder waits without a limit and no input is left; it unwinds
// through keyDecoderNextCode and so ends the otherwise endless loops below.
struct SourceEnd {};

// A scripted terminal with a clock of its own. Time moves on when a wait times out or a late piece
// arrives, never by itself, so the tests of waits run at once and give the same result on a slow
// machine.
struct TimedSource {
    std::vector<Piece> pieces;
    // The piece being read and the next byte in it; pos is 0 until the piece has given its first
    // byte.
    size_t piece = 0, pos = 0;
    int64_t clock = 0;
    // Every call is noted before it is answered, looks with a time-out of 0 included, so back() is
    // the last wait the decoder asked for.
    std::vector<int> waits; // time-outs asked for, in order

    // Returns one byte in the low eight bits, with ByteNewRead added to the first byte of a piece,
    // or else ByteTimeout or ByteInterrupt. A negative time-out means wait for as long as it
    // takes.
    static int read(void* ctx, int timeoutMs) {
        auto& s = *static_cast<TimedSource*>(ctx);
        s.waits.push_back(timeoutMs);
        for (;;) {
            if (s.piece >= s.pieces.size()) {
                // A limited wait past the last piece times out like a quiet terminal, which lets
                // the decoder settle a lone ESC as 27 first. The end comes when it next waits for
                // a new key.
                if (timeoutMs < 0) throw SourceEnd{};
                s.clock += timeoutMs;
                return ByteTimeout;
            }
            Piece& p = s.pieces[s.piece];
            // The delay stands before the first byte only; once a piece has begun, its other bytes
            // are in hand.
            if (s.pos == 0 && p.delayMs > 0) {
                // A wait as long as the delay still gets the byte. A shorter one takes its share:
                // with 100 ms to go, a wait of 25 times out, leaves 75 and moves the clock by 25.
                if (timeoutMs >= 0 && timeoutMs < p.delayMs) {
                    p.delayMs -= timeoutMs;
                    s.clock += timeoutMs;
                    return ByteTimeout;
                }
                s.clock += p.delayMs;
                p.delayMs = 0;
            }
            // The mark is used up by this one call, so the next read goes on with the piece after
            // it. As none of its bytes are handed out, pos is still 0.
            if (p.bytes == "<INT>") {
                ++s.piece;
                return ByteInterrupt;
            }
            if (s.pos < p.bytes.size()) {
                // Without the cast a byte such as 0xFF could come out negative where char is
                // signed, and would be mistaken for a special result.
                int b = static_cast<unsigned char>(p.bytes[s.pos]);
                // The test sees pos before it is raised. In a piece of ESC and 'x' the ESC carries
                // the flag and the 'x' does not, and that is how the decoder can tell that both
                // came in one read.
                return b | (s.pos++ == 0 ? ByteNewRead : 0);
            }
            // The piece is used up, so the loop turns to the next one within the same call, whose
            // first byte is marked as a new read even when it comes without a delay.
            ++s.piece;
            s.pos = 0;
        }
    }
    static int64_t now(void* ctx) { return static_cast<TimedSource*>(ctx)->clock; }
};

// What one run of decodeAll gathered. Codes and pastes are kept apart: the n-th KeystrokeEvent
// among the codes belongs to the n-th paste as long as every event is a paste.
struct Decoded {
    std::vector<int> codes;
    std::vector<std::string> pastes; // the text of each paste event, in order
    int64_t clock = 0;               // the source's time when the input ran out
};

// Everything the decoder produces for the input, until the input runs out.
Decoded decodeAll(std::vector<Piece> pieces, bool utf8 = true,
                  void (*setup)(KeyDecoder&) = nullptr) {
    // The decoder keeps a pointer to this source as its read context, so both live here for the
    // whole run.
    TimedSource source;
    source.pieces = std::move(pieces);
    KeyDecoder d;
    keyDecoderInit(d, ByteSource{TimedSource::read, &source, TimedSource::now}, utf8);
    // Runs after keyDecoderInit, so that a test changes a decoder that is already set up, for
    // instance by adding terminfo keys or turning on meta8.
    if (setup) setup(d);
    Decoded out;
    try {
        // There is no other way out than SourceEnd. The result is declared outside the try block,
        // so what was decoded up to then is kept.
        for (;;) {
            int code = keyDecoderNextCode(d);
            out.codes.push_back(code);
            InputEvent event;
            // The event is taken before the next code is asked for, and its text is copied into
            // the result. An event that cannot be taken leaves its code without a paste, which a
            // comparison of both lists shows.
            if (code == KeystrokeEvent && keyDecoderTakeEvent(d, event))
                out.pastes.emplace_back(event.text);
        }
    } catch (const SourceEnd&) {
    }
    out.clock = source.clock;
    return out;
}

std::vector<int> decode(std::vector<Piece> pieces, bool utf8 = true,
                        void (*setup)(KeyDecoder&) = nullptr) {
    return decodeAll(std::move(pieces), utf8, setup).codes;
}

using Codes = std::vector<int>;
// An extended PC keystroke is two codes, handed out by two calls of keyDecoderNextCode: 0, then
// the scan code. The up arrow is ext(72), that is {0, 72}.
Codes ext(int scan) {
    return {0, scan};
}
constexpr int INT = KeystrokeInterrupt;
constexpr int EVT = KeystrokeEvent;

// One case of a table: the pieces fed in and the complete list of codes they must give, so a stray
// extra code fails the row as a missing one does.
struct Row {
    const char* what;
    std::vector<Piece> input;
    Codes expected;
};

void checkTable(const std::vector<Row>& table, bool utf8 = true) {
    // Each row gets a decoder and a source of its own, so nothing left over from one row can reach
    // the next. EXPECT lets the table run on after a failure.
    for (const Row& row : table)
        EXPECT_EQ(decode(row.input, utf8), row.expected) << row.what;
}

// The number after the semicolon is the modifier: 2 Shift, 3 Alt, 5 Ctrl. For F1 to F10 it moves
// the scan code by 25, 45 or 35, so F1 (59) becomes 84, 104 or 94. Shift on a cursor or page key
// changes nothing, while Ctrl and Alt have codes of their own there.
TEST(KeyDecoder, XtermBothCursorModes) {
    checkTable({
        {"up", {{"\x1b[A"}}, ext(72)},
        {"down", {{"\x1b[B"}}, ext(80)},
        {"right", {{"\x1b[C"}}, ext(77)},
        {"left", {{"\x1b[D"}}, ext(75)},
        {"home", {{"\x1b[H"}}, ext(71)},
        {"end", {{"\x1b[F"}}, ext(79)},
        {"app up", {{"\x1bOA"}}, ext(72)},
        {"app down", {{"\x1bOB"}}, ext(80)},
        {"app right", {{"\x1bOC"}}, ext(77)},
        {"app left", {{"\x1bOD"}}, ext(75)},
        {"app home", {{"\x1bOH"}}, ext(71)},
        {"app end", {{"\x1bOF"}}, ext(79)},
        {"F1", {{"\x1bOP"}}, ext(59)},
        {"F4", {{"\x1bOS"}}, ext(62)},
        {"F5", {{"\x1b[15~"}}, ext(63)},
        {"F6", {{"\x1b[17~"}}, ext(64)},
        {"F10", {{"\x1b[21~"}}, ext(68)},
        {"F11", {{"\x1b[23~"}}, ext(133)},
        {"insert", {{"\x1b[2~"}}, ext(82)},
        {"delete", {{"\x1b[3~"}}, ext(83)},
        {"page up", {{"\x1b[5~"}}, ext(73)},
        {"page down", {{"\x1b[6~"}}, ext(81)},
        {"shift-page up", {{"\x1b[5;2~"}}, ext(73)},
        {"ctrl-page up", {{"\x1b[5;5~"}}, ext(132)},
        {"alt-page down", {{"\x1b[6;3~"}}, ext(161)},
        {"shift-tab", {{"\x1b[Z"}}, ext(15)},
        {"alt-F1", {{"\x1b[1;3P"}}, ext(104)},
        {"alt-F1 tilde form", {{"\x1b[11;3~"}}, ext(104)},
        {"shift-F1", {{"\x1b[1;2P"}}, ext(84)},
        {"ctrl-F2", {{"\x1b[1;5Q"}}, ext(95)},
        {"alt-F5", {{"\x1b[15;3~"}}, ext(108)},
        {"shift-up is up", {{"\x1b[1;2A"}}, ext(72)},
        {"ctrl-left", {{"\x1b[1;5D"}}, ext(115)},
        {"alt-delete", {{"\x1b[3;3~"}}, ext(163)},
        {"old xterm alt-F1", {{"\x1bO3P"}}, ext(104)},
        {"two keys in one read", {{"\x1b[A\x1b[B"}}, Codes{0, 72, 0, 80}},
    });
}

// An extra ESC in front of a whole sequence means Alt, so ESC ESC O P gives the same 104 as the
// form with a modifier number. A line feed is turned into 13 because the keypad's Enter arrives as
// one; two of them are two keystrokes and are not folded.
TEST(KeyDecoder, TmuxAndScreen) {
    checkTable({
        {"home", {{"\x1b[1~"}}, ext(71)},
        {"end", {{"\x1b[4~"}}, ext(79)},
        {"F1", {{"\x1bOP"}}, ext(59)},
        {"alt-F1 xterm-keys", {{"\x1b[1;3P"}}, ext(104)},
        {"alt-F1 escape prefixed", {{"\x1b\x1bOP"}}, ext(104)},
        {"alt-up escape prefixed", {{"\x1b\x1bOA"}}, ext(152)},
        {"page up", {{"\x1b[5~"}}, ext(73)},
        {"page down", {{"\x1b[6~"}}, ext(81)},
        {"shift-page up xterm-keys", {{"\x1b[5;2~"}}, ext(73)},
        {"ctrl-page down xterm-keys", {{"\x1b[6;5~"}}, ext(118)},
        {"enter", {{"\r"}}, Codes{13}},
        {"tmux keypad enter, a line feed", {{"\n"}}, Codes{13}},
        {"keypad enter twice in one read", {{"\n\n"}}, Codes{13, 13}},
    });
}

// The console's function keys carry a second '[' that would by itself be a valid final byte of a
// sequence. The last row shows why it needs care: if the sequence ended at that bracket, the 'Z'
// after it would come through as a typed letter.
TEST(KeyDecoder, LinuxConsole) {
    checkTable({
        {"F1", {{"\x1b[[A"}}, ext(59)},
        {"F3", {{"\x1b[[C"}}, ext(61)},
        {"F5", {{"\x1b[[E"}}, ext(63)},
        {"F6", {{"\x1b[17~"}}, ext(64)},
        {"home", {{"\x1b[1~"}}, ext(71)},
        {"end", {{"\x1b[4~"}}, ext(79)},
        {"insert", {{"\x1b[2~"}}, ext(82)},
        {"page up", {{"\x1b[5~"}}, ext(73)},
        {"page down", {{"\x1b[6~"}}, ext(81)},
        {"keypad 5", {{"\x1b[G"}}, ext(76)},
        {"unknown console key then a letter", {{"\x1b[[Zq"}}, Codes{'q'}},
    });
}

// This family marks modifiers by the last byte: '$' for Shift and '^' for Ctrl in place of '~',
// lower-case letters for shifted or Ctrl arrows, and an ESC in front for Alt. '$' is not a final
// byte by the usual rules for such sequences, so the decoder has to end on it specially.
TEST(KeyDecoder, RxvtAndPutty) {
    checkTable({
        {"F1", {{"\x1b[11~"}}, ext(59)},
        {"F2", {{"\x1b[12~"}}, ext(60)},
        {"F4", {{"\x1b[14~"}}, ext(62)},
        {"F5", {{"\x1b[15~"}}, ext(63)},
        {"home", {{"\x1b[7~"}}, ext(71)},
        {"end", {{"\x1b[8~"}}, ext(79)},
        {"putty home", {{"\x1b[1~"}}, ext(71)},
        {"putty end", {{"\x1b[4~"}}, ext(79)},
        {"page up", {{"\x1b[5~"}}, ext(73)},
        {"page down", {{"\x1b[6~"}}, ext(81)},
        {"shift-page up", {{"\x1b[5$"}}, ext(73)},
        {"ctrl-page up", {{"\x1b[5^"}}, ext(132)},
        {"alt-page down", {{"\x1b\x1b[6~"}}, ext(161)},
        {"putty page up and down in one read", {{"\x1b[5~\x1b[6~"}}, Codes{0, 73, 0, 81}},
        {"alt-F1", {{"\x1b\x1b[11~"}}, ext(104)},
        {"ctrl-F1", {{"\x1b[11^"}}, ext(94)},
        {"shift-insert", {{"\x1b[2$"}}, ext(82)},
        {"shift-up", {{"\x1b[a"}}, ext(72)},
        {"ctrl-up", {{"\x1bOa"}}, ext(141)},
        {"shift-tab", {{"\x1b[Z"}}, ext(15)},
    });
}

// Find and Select take the places of Home and End. The keypad in application mode gives plain
// characters, so those rows expect one code and not the pair that ext() makes.
TEST(KeyDecoder, Vt220) {
    checkTable({
        {"insert here", {{"\x1b[2~"}}, ext(82)},
        {"remove", {{"\x1b[3~"}}, ext(83)},
        {"find", {{"\x1b[1~"}}, ext(71)},
        {"select", {{"\x1b[4~"}}, ext(79)},
        {"prev screen", {{"\x1b[5~"}}, ext(73)},
        {"next screen", {{"\x1b[6~"}}, ext(81)},
        {"PF1", {{"\x1bOP"}}, ext(59)},
        {"F6", {{"\x1b[17~"}}, ext(64)},
        {"F7", {{"\x1b[18~"}}, ext(65)},
        {"F8", {{"\x1b[19~"}}, ext(66)},
        {"F9", {{"\x1b[20~"}}, ext(67)},
        {"F10", {{"\x1b[21~"}}, ext(68)},
        {"keypad enter in application mode", {{"\x1bOM"}}, Codes{13}},
        {"keypad 7 in application mode", {{"\x1bOw"}}, Codes{'7'}},
    });
}

// A letter gives the same Alt code in either case. Some literals are cut in two because a \x
// escape takes in every hex digit that follows: "\x1ba" would be a single, too large character.
// The delay of 30 ms is just above the default wait of 25 ms after ESC, so the letter then stands
// alone.
TEST(KeyDecoder, EscapeAndAlt) {
    checkTable({
        {"alt-a",
         {{"\x1b"
           "a"}},
         ext(30)},
        {"alt-shift-a",
         {{"\x1b"
           "A"}},
         ext(30)},
        {"alt-l", {{"\x1bl"}}, ext(38)},
        {"alt-z", {{"\x1bz"}}, ext(44)},
        {"alt-1",
         {{"\x1b"
           "1"}},
         ext(120)},
        {"alt-9",
         {{"\x1b"
           "9"}},
         ext(128)},
        {"alt-0",
         {{"\x1b"
           "0"}},
         ext(129)},
        {"escape, then a letter after the wait", {{"\x1b"}, {"a", 30}}, Codes{27, 'a'}},
        {"escape alone", {{"\x1b"}}, Codes{27}},
        {"escape twice", {{"\x1b\x1b"}}, Codes{27, 27}},
        {"escape, then alt-a",
         {{"\x1b\x1b"
           "a"}},
         Codes{27, 0, 30}},
        {"alt with punctuation has no key", {{"\x1b,x"}}, Codes{'x'}},
        {"alt-shift-o: ESC O and nothing more", {{"\x1bO"}, {"x", 900}}, Codes{0, 24, 'x'}},
        {"escape, then ctrl-c", {{"\x1b\x03"}}, Codes{INT}},
    });
}

// The keystroke Alt with a character gives: 0 and the scan code for a letter
// or digit, nothing for anything else.
Codes altOf(int ch) {
    // Works out only which characters have an Alt key; the scan code comes from decoding ESC and
    // the character in one read. The test of meta bytes thus checks that both ways of sending Alt
    // agree, while the fixed codes are checked in EscapeAndAlt.
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    bool digit = ch >= '0' && ch <= '9';
    if (!letter && !digit) return {};
    return decode({{std::string{'\x1b', static_cast<char>(ch)}}});
}

std::string utf8Of(int cp) {
    // The two-byte form below holds up to U+07FF, enough for the range used here. U+00E1 becomes
    // 0xC0 | 3 and 0x80 | 0x21, that is 0xC3 0xA1.
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
}

// The letter after each character is the probe: if too few bytes were swallowed an extra code
// would show, and if too many were, the 'b' would be missing.
TEST(KeyDecoder, Utf8CharactersAreNeverAlt) {
    // Every character U+0080..U+00FF, alone and followed by a letter, in one
    // read and split across two: swallowed whole, never a key of its own.
    for (int cp = 0x80; cp <= 0xFF; ++cp) {
        std::string ch = utf8Of(cp);
        // The 'b' is appended to a std::string and not written into a literal, so it cannot be
        // drawn into a hex escape.
        EXPECT_EQ(decode({{ch + "b"}}), Codes{'b'}) << "U+" << std::hex << cp;
        EXPECT_EQ(decode({{ch.substr(0, 1)}, {ch.substr(1) + "b", 10}}), Codes{'b'})
            << "split U+" << std::hex << cp;
    }
    // A character that breaks off loses only the bytes that belong to it. The byte that does not
    // fit is read afresh, so an ESC there can still begin an Alt key.
    checkTable({
        {"euro sign",
         {{"\xe2\x82\xac"
           "b"}},
         Codes{'b'}},
        {"cjk text",
         {{"\xe6\x97\xa5\xe6\x9c\xac"
           "b"}},
         Codes{'b'}},
        {"emoji",
         {{"\xf0\x9f\x98\x80"
           "b"}},
         Codes{'b'}},
        {"a raw meta byte is no Alt either", {{"\xe1"}}, Codes{}},
        {"a lone continuation byte",
         {{"\xa1"
           "b"}},
         Codes{'b'}},
        {"a lead byte cut short gives back what follows",
         {{"\xc3"
           "b"}},
         Codes{'b'}},
        {"a lead byte cut short by escape",
         {{"\xe2\x82\x1b"
           "a"}},
         ext(30)},
        {"escape before an accented letter",
         {{"\x1b\xc3\xa1"
           "b"}},
         Codes{'b'}},
    });
}

void withMeta8(KeyDecoder& d) {
    d.meta8 = true;
}

TEST(KeyDecoder, MetaBytesAreAltOnlyWhereAskedFor) {
    // Asked for, outside a UTF-8 locale a byte 0x80 | c is Alt with c.
    for (int c = 0; c < 0x80; ++c) {
        // With the high bit set these are 0x90, 0x98, 0x9D, 0x9E and 0x9F. Each opens a string,
        // which would swallow the 'b' that the second check expects back.
        if (c == 0x10 || c == 0x18 || c == 0x1D || c == 0x1E || c == 0x1F)
            continue; // the 8-bit string introducers, below
        EXPECT_EQ(decode({{std::string(1, static_cast<char>(0x80 | c))}}, false, withMeta8),
                  altOf(c))
            << "byte 0x" << std::hex << (0x80 | c);
        // Not asked for, it is a character of the locale's, never a key.
        EXPECT_EQ(decode({{std::string(1, static_cast<char>(0x80 | c)) + "b"}}, false), Codes{'b'})
            << "byte 0x" << std::hex << (0x80 | c);
    }
    // With meta8 on, 0xC3 is 0x80 | 'C' and gives Alt-C, scan code 46, while 0xA1 is 0x80 | '!'
    // and has no key. The same two bytes give nothing at all in the table below, where meta8 is
    // off.
    for (const Row& row : std::vector<Row>{
             {"other high bytes give nothing",
              {{"\xa4\xff"
                "b"}},
              Codes{'b'}},
             {"a UTF-8 character is read as meta bytes", {{"\xc3\xa1"}}, ext(46)},
         })
        EXPECT_EQ(decode(row.input, false, withMeta8), row.expected) << row.what;
    checkTable(
        {
            {"a Latin-1 a-umlaut is no Alt-D", {{"\xe4"}}, Codes{}},
            {"nor is a letter after it", {{"\xe4q"}}, Codes{'q'}},
            {"a UTF-8 character gives nothing", {{"\xc3\xa1"}}, Codes{}},
        },
        false);
}

// A multibyte encoding whose second byte may be ASCII, as GB 18030's and
// Shift JIS's are: a lead byte 0x81..0xFE takes one byte 0x40..0xFE after it.
int twoByteCharacters(const uint8_t* bytes, int count) {
    // The answer is the length of the character, 0 when more bytes are needed, or -1 when the
    // bytes cannot be one. 0x81 alone gives 0, 0x81 0x40 gives 2 and 0x81 0x1B gives -1. At least
    // one byte must be passed.
    if (bytes[0] < 0x81 || bytes[0] == 0xFF) return 1;
    if (count < 2) return 0;
    return bytes[1] >= 0x40 && bytes[1] != 0x7F && bytes[1] != 0xFF ? 2 : -1;
}

TEST(KeyDecoder, CharactersOfAMultibyteLocaleAreNeverAlt) {
    // The lambda captures nothing, so it converts to the plain function pointer that decode takes
    // as its set-up.
    auto multibyte = [](KeyDecoder& d) { d.characterLength = twoByteCharacters; };
    // In the split row the second byte 0x71 is itself the code of 'q', so a decoder that dropped
    // just the lead byte would give two letters. After 0x81 the ESC is refused with -1 and read
    // again, which makes Alt-Q, scan code 16.
    for (const Row& row : std::vector<Row>{
             {"EUC-JP text that meta bytes would read as Alt-Q, Alt-Y",
              {{"\xd8\xa1\xd9\xa1"}},
              Codes{}},
             {"a second byte in ASCII belongs to the character", {{"\x81\x40q"}}, Codes{'q'}},
             {"split across two reads", {{"\x81"}, {"\x71q", 10}}, Codes{'q'}},
             {"a byte that cannot continue it is read again", {{"\x81\x1bq"}}, ext(16)},
             {"Ctrl-C inside one still interrupts", {{"\x81\x03"}}, Codes{INT}},
             {"an 8-bit string introducer is a lead byte there", {{"\x9d\x41q"}}, Codes{'q'}},
         })
        EXPECT_EQ(decode(row.input, false, multibyte), row.expected) << row.what;
}

// NUL must not pass, since a 0 announces a scan code and the 'b' after it would be taken for one.
// That row gives the length 2 because a string built from the bare literal would end at the NUL.
// An interrupt inside a sequence drops what had come of it, so the 'A' is then a letter.
TEST(KeyDecoder, ControlCodes) {
    checkTable({
        {"DEL is backspace", {{"\x7f"}}, Codes{8}},
        {"BS is backspace", {{"\x08"}}, Codes{8}},
        {"ctrl-c interrupts", {{"\x03"}}, Codes{INT}},
        {"an interrupted wait interrupts", {{"<INT>"}}, Codes{INT}},
        {"interrupt in the middle of a sequence", {{"\x1b["}, {"<INT>"}, {"A"}}, Codes{INT, 'A'}},
        {"ctrl-z passes", {{"\x1a"}}, Codes{26}},
        {"ctrl-e, ctrl-k and ctrl-u pass", {{"\x05\x0b\x15"}}, Codes{5, 11, 21}},
        {"ctrl-u after a lone escape", {{"\x1b"}, {"\x15", 100}}, Codes{27, 21}},
        {"ctrl-backslash passes", {{"\x1c"}}, Codes{28}},
        {"tab, enter", {{"\t\r"}}, Codes{9, 13}},
        {"NUL gives nothing", {{std::string("\0b", 2)}}, Codes{'b'}},
        {"printable text", {{"a~ "}}, Codes{'a', '~', ' '}},
    });
}

// The 'q' behind each sequence shows where the decoder took it to end. Even a sequence of 60
// digits is read to its final byte and not cut at some length, which would spill digits as keys. A
// control byte ends the sequence early and still counts as a key.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
    checkTable({
        {"unknown CSI then a letter", {{"\x1b[99Xq"}}, Codes{'q'}},
        {"device attributes reply", {{"\x1b[?1;2cq"}}, Codes{'q'}},
        {"SGR mouse motion report", {{"\x1b[<35;10;5Mq"}}, Codes{'q'}},
        {"unknown tilde number", {{"\x1b[99~q"}}, Codes{'q'}},
        {"unknown SS3", {{"\x1bOzq"}}, Codes{'q'}},
        {"overlong sequence", {{"\x1b[" + std::string(60, '1') + "~q"}}, Codes{'q'}},
        {"control byte breaks a sequence", {{"\x1b[1\rq"}}, Codes{13, 'q'}},
    });
}

// Two limits are at work. After a bare ESC the rest must come within 25 ms, so 10 ms joins and 100
// ms does not; once '[' or 'O' has followed, gaps of 100 to 200 ms are bridged, and one of 900 ms
// is too long.
TEST(KeyDecoder, SequencesSplitAcrossReads) {
    checkTable({
        {"CSI then the final late", {{"\x1b["}, {"A", 100}}, ext(72)},
        {"SS3 then F1 late", {{"\x1bO"}, {"P", 200}}, ext(59)},
        {"parameters in pieces", {{"\x1b[1"}, {";3", 150}, {"P", 150}}, ext(104)},
        {"escape then the rest late is no sequence", {{"\x1b"}, {"[A", 100}}, Codes{27, '[', 'A'}},
        {"a sequence that stops short is dropped", {{"\x1b[1;"}, {"q", 900}}, Codes{'q'}},
        {"escape at the end of a read, the rest of the sequence late",
         {{"ab\x1b"}, {"[A", 10}},
         Codes{'a', 'b', 0, 72}},
    });
}

// The waits a source was asked for, without the looks at what is in hand.
std::vector<int> timedWaits(const TimedSource& source) {
    // The order is kept, and so is -1, the wait without a limit.
    std::vector<int> waits;
    for (int w : source.waits)
        if (w != 0) waits.push_back(w);
    return waits;
}

// With reportNone each piece of input that gives no keystroke (a character
// above ASCII, a sequence without a key, a terminal's reply) says so, so
// that the reader can send a frame before it waits; without it the decoder
// goes on to the next keystroke.
TEST(KeyDecoder, InputWithoutAKeystrokeIsReportedWhenAsked) {
    // Three letters, each followed by a piece without a key: a two-byte character, a sequence
    // whose final byte is the 'q', and a string closed by BEL. With the flag that makes six codes,
    // without it three.
    const std::vector<Piece> input = {{"a\xc3\xa4"
                                       "b\x1b[99;9q"
                                       "c\x1b]11;rgb:0/0/0\x07"}};
    EXPECT_EQ(decode(input), (Codes{'a', 'b', 'c'}));
    EXPECT_EQ(decode(input, true, [](KeyDecoder& d) { d.reportNone = true; }),
              (Codes{'a', KeystrokeNone, 'b', KeystrokeNone, 'c', KeystrokeNone}));
}

TEST(KeyDecoder, WaitsShortAfterEscapeLongerInsideSequences) {
    // The first call reads all three pieces and returns the 0; the 72 is then handed out with no
    // further wait, so the list below has three entries for two codes.
    TimedSource source;
    source.pieces = {{"\x1b"}, {"[", 10}, {"A", 10}};
    KeyDecoder d;
    // The wait after ESC must be the default one, whatever the environment the tests are started
    // in says.
    unsetenv("ESCDELAY");
    keyDecoderInit(d, ByteSource{TimedSource::read, &source, TimedSource::now}, true);
    EXPECT_EQ(keyDecoderNextCode(d), 0);
    EXPECT_EQ(keyDecoderNextCode(d), 72);
    // Waiting for a key: no limit; after ESC: 25 ms; inside the sequence:
    // the sequence wait.
    EXPECT_EQ(timedWaits(source), (std::vector<int>{-1, 25, sequenceWaitMs}));
    // Bytes in hand are taken without a wait.
    TimedSource whole;
    // The same decoder is set up anew on a second source. The one unlimited wait gets the ESC, and
    // the other two bytes are found by looks with a time-out of 0, which timedWaits leaves out.
    whole.pieces = {{"\x1b[A"}};
    keyDecoderInit(d, ByteSource{TimedSource::read, &whole, TimedSource::now}, true);
    EXPECT_EQ(keyDecoderNextCode(d), 0);
    EXPECT_EQ(timedWaits(whole), std::vector<int>{-1});
}

TEST(KeyDecoder, AltOnlyWhenEscapeAndKeyShareARead) {
    // With a long ESCDELAY the wait lets a slow link finish a sequence, but
    // a key typed after Escape in a later read is a key of its own.
    setenv("ESCDELAY", "1000", 1);
    // For a letter or digit the read decides, so a "1" with no delay at all is separate when it
    // begins a new piece. For a sequence the time decides: "[A" after 300 ms is inside the 1000 ms
    // and is joined to its ESC.
    checkTable({
        {"escape and a letter in one read", {{"\x1bx"}}, ext(45)},
        {"escape, then a letter 300 ms later", {{"\x1b"}, {"x", 300}}, Codes{27, 'x'}},
        {"escape, then a digit at once in a later read", {{"\x1b"}, {"1"}}, Codes{27, '1'}},
        {"escape, then a sequence's rest 300 ms later", {{"\x1b"}, {"[A", 300}}, ext(72)},
        {"escape, then SS3's rest 300 ms later", {{"\x1b"}, {"OP", 300}}, ext(59)},
        {"escape twice, then a letter later", {{"\x1b\x1b"}, {"a", 10}}, Codes{27, 27, 'a'}},
        {"escape twice and a letter in one read",
         {{"\x1b\x1b"
           "a"}},
         Codes{27, 0, 30}},
        {"escape twice, then a sequence's rest later", {{"\x1b\x1b"}, {"[A", 10}}, ext(152)},
        {"escape and nothing more within the wait", {{"\x1b"}, {"x", 1500}}, Codes{27, 'x'}},
    });
    // The variable belongs to the whole process, and tests that run later count on the default of
    // 25 ms.
    unsetenv("ESCDELAY");
}

TEST(KeyDecoder, EscdelayOverridesTheEscapeWait) {
    // With the input used up after the ESC, the decoder's wait for more times out and settles it
    // as 27. That wait is the last one noted, so back() is the time-out it took from the
    // environment.
    auto waitAfterEscape = [] {
        TimedSource source;
        source.pieces = {{"\x1b"}};
        KeyDecoder d;
        keyDecoderInit(d, ByteSource{TimedSource::read, &source, TimedSource::now}, true);
        EXPECT_EQ(keyDecoderNextCode(d), 27);
        return source.waits.back();
    };
    setenv("ESCDELAY", "100", 1);
    EXPECT_EQ(waitAfterEscape(), 100);
    // 60 ms is past the default wait but inside the 100 set above, so this passes only if the
    // variable is obeyed; the next line goes beyond it.
    EXPECT_EQ(decode({{"\x1b"}, {"[A", 60}}), ext(72));
    EXPECT_EQ(decode({{"\x1b"}, {"[A", 160}}), (Codes{27, '[', 'A'}));
    setenv("ESCDELAY", "0", 1);
    EXPECT_EQ(waitAfterEscape(), 0);
    EXPECT_EQ(decode({{"\x1b"
                       "a"}}),
              ext(30)); // same read: still Alt
    setenv("ESCDELAY", "soon", 1);
    EXPECT_EQ(waitAfterEscape(), 25); // not a number: the default
    unsetenv("ESCDELAY");
}

TEST(KeyDecoder, TheWaitsOfOneKeystrokeDoNotAddUp) {
    // A sequence trickling in, each byte just inside the sequence wait: the
    // decoder gives it up once the ESC wait plus the sequence wait have
    // passed, and what comes after is read as keys.
    std::vector<Piece> trickle = {{"\x1b[1"}};
    for (int i = 0; i < 8; ++i)
        trickle.push_back({"1", 400});
    // The first late '1' comes at 400 ms and is still swallowed. At 800 ms the time is up, so the
    // other seven and the 'A' are keys. A limit that began again with each byte would swallow them
    // all.
    trickle.push_back({"A", 400});
    Decoded out = decodeAll(trickle);
    EXPECT_EQ(out.codes, (Codes{'1', '1', '1', '1', '1', '1', '1', 'A'}));

    // The same for a string and for a character trickling in.
    std::vector<Piece> string = {{"\x1b]0;"}};
    for (int i = 0; i < 4; ++i)
        string.push_back({"t", 400});
    // One of the four letters falls inside the limit and three come out. In the line below, the
    // last byte of the character comes too late, but alone it is a stray continuation byte and
    // gives no key either.
    EXPECT_EQ(decode(string), (Codes{'t', 't', 't'}));
    EXPECT_EQ(decode({{"\xe2"}, {"\x82", 400}, {"\xac", 400}, {"b", 1}}), (Codes{'b'}));
}

// Whatever had been gathered is dropped, so INT is the only code: no 27 for the ESC in hand and no
// event for the paste that was begun.
TEST(KeyDecoder, CtrlCActsWhereverItComes) {
    checkTable({
        {"after escape", {{"\x1b\x03"}}, Codes{INT}},
        {"after escape twice", {{"\x1b\x1b\x03"}}, Codes{INT}},
        {"inside a sequence", {{"\x1b[1;\x03"}}, Codes{INT}},
        {"inside a sequence, a read later", {{"\x1b[1;"}, {"\x03", 100}}, Codes{INT}},
        {"inside a string", {{"\x1b]0;ti\x03"}}, Codes{INT}},
        {"inside a string, a read later", {{"\x1b]0;ti"}, {"\x03", 100}}, Codes{INT}},
        {"inside a character", {{"\xe2\x82\x03"}}, Codes{INT}},
        {"inside a paste", {{"\x1b[200~ab\x03"}}, Codes{INT}},
    });
}

TEST(KeyDecoder, EscapeStringsAreSwallowedWhole) {
    struct Kind {
        const char* name;
        const char* introducer;
    };
    const Kind kinds[] = {
        {"OSC", "\x1b]"}, {"DCS", "\x1bP"}, {"APC", "\x1b_"}, {"PM", "\x1b^"}, {"SOS", "\x1bX"}};
    // It is made of printable characters, so any part of it that leaked out would show up as keys.
    const char* payload = "11;rgb:0000/0000/0000";
    for (const Kind& k : kinds) {
        std::string start = std::string(k.introducer) + payload;
        EXPECT_EQ(decode({{start + "\x07q"}}), Codes{'q'}) << k.name << " with BEL";
        EXPECT_EQ(decode({{start + "\x1b\\q"}}), Codes{'q'}) << k.name << " with ST";
        // The backslash comes 30 ms after its ESC, longer than the 25 ms a lone ESC is given.
        // Inside a string the decoder must therefore hold the ESC longer, or the codes would be
        // 27, a backslash and 'q'.
        EXPECT_EQ(decode({{start.substr(0, 5)}, {start.substr(5), 30}, {"\x1b"}, {"\\q", 30}}),
                  Codes{'q'})
            << k.name << " split across reads";
        EXPECT_EQ(decode({{start + "\x18q"}}), Codes{'q'}) << k.name << " cancelled by CAN";
        // An ESC that is not followed by a backslash ends the string and begins a sequence of its
        // own, so the arrow key is not lost.
        EXPECT_EQ(decode({{start + "\x1b[Aq"}}), (Codes{0, 72, 'q'}))
            << k.name << " ended by a sequence";
        EXPECT_EQ(decode({{start}, {"q", 2000}}), Codes{'q'}) << k.name << " unterminated";
        // Past the bound the string is given up and its bytes are keys again.
        EXPECT_EQ(decode({{std::string(k.introducer) + std::string(escapeStringLimit, ';') +
                           "xy\x1b"
                           "a"}}),
                  (Codes{'x', 'y', 0, 30}))
            << k.name << " past the bound";
    }
    // ESC with 'P' or 'X' is also what Alt-Shift with the letter sends. If nothing more comes in
    // the same read it is taken as that key, as the last two rows show. In UTF-8 the byte 0x9C may
    // be the second half of a character and must not end the string.
    checkTable({
        {"window title, then a key", {{"\x1b]0;title\x1b\\\x1b[B"}}, ext(80)},
        {"DECRQSS reply", {{"\x1bP1$r0m\x1b\\q"}}, Codes{'q'}},
        {"kitty graphics reply", {{"\x1b_Gi=1;OK\x1b\\q"}}, Codes{'q'}},
        {"0x9C is part of a UTF-8 payload, not ST", {{"\x1b]0;\xc4\x9c\x07q"}}, Codes{'q'}},
        {"Alt-Shift-P alone in its read", {{"\x1bP"}}, ext(25)},
        {"Alt-Shift-X, then a key in a later read", {{"\x1bX"}, {"q", 50}}, Codes{0, 45, 'q'}},
    });
    // Outside UTF-8 the single bytes 0x9D and 0x90 open a string and 0x9C closes it, and the 7-bit
    // and 8-bit forms may be mixed.
    checkTable(
        {
            {"8-bit OSC with 8-bit ST",
             {{"\x9d"
               "0;title\x9cq"}},
             Codes{'q'}},
            {"8-bit DCS with ESC \\",
             {{"\x90"
               "1$r0m\x1b\\q"}},
             Codes{'q'}},
            {"7-bit APC with 8-bit ST", {{"\x1b_Gi=1\x9cq"}}, Codes{'q'}},
        },
        false);
}

TEST(KeyDecoder, BracketedPasteIsOneEvent) {
    // The codes and the texts are compared apart, which shows both that a paste is a single code
    // and that none of its text came through as keys.
    struct PasteRow {
        const char* what;
        std::vector<Piece> input;
        Codes codes;
        std::vector<std::string> pastes;
    };
    // Inside a paste an ESC means nothing unless the whole end mark follows: "\x1b[201x" agrees
    // with the mark up to its last byte and must be given back to the text in full. A pause that
    // outlasts the wait closes a paste whose end mark is missing.
    const PasteRow rows[] = {
        {"text with a line break", {{"\x1b[200~foo\r\nbar\x1b[201~q"}}, {EVT, 'q'}, {"foo\r\nbar"}},
        {"an empty paste", {{"\x1b[200~\x1b[201~"}}, {EVT}, {""}},
        {"escape sequences inside are text",
         {{"\x1b[200~a\x1b[Ab\x1b[201x\x1b[201~"}},
         {EVT},
         {"a\x1b[Ab\x1b[201x"}},
        {"UTF-8 text", {{"\x1b[200~j\xc3\xbcrgen\x1b[201~"}}, {EVT}, {"j\xc3\xbcrgen"}},
        {"split across reads",
         {{"\x1b[20"}, {"0~fo", 20}, {"o\x1b[2", 20}, {"01~q", 20}},
         {EVT, 'q'},
         {"foo"}},
        {"the end never comes: what came is the paste, later keys are keys",
         {{"\x1b[200~abc"}, {"q", 2000}},
         {EVT, 'q'},
         {"abc"}},
        {"two pastes", {{"\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~"}}, {EVT, EVT}, {"a", "b"}},
        {"an end mark alone is swallowed", {{"\x1b[201~q"}}, {'q'}, {}},
    };
    for (const PasteRow& row : rows) {
        Decoded out = decodeAll(row.input);
        EXPECT_EQ(out.codes, row.codes) << row.what;
        EXPECT_EQ(out.pastes, row.pastes) << row.what;
    }
    // A paste longer than the bound keeps its first pasteLimit bytes; the
    // rest is read and dropped, so none of it becomes keys.
    std::string big(pasteLimit + 100, 'x');
    // The end mark lies behind the dropped bytes and must still be recognised, or the 'q' would be
    // swallowed too.
    Decoded out = decodeAll({{"\x1b[200~" + big + "\x1b[201~q"}});
    EXPECT_EQ(out.codes, (Codes{EVT, 'q'}));
    // ASSERT and not EXPECT, because the next line reads the first element.
    ASSERT_EQ(out.pastes.size(), 1u);
    EXPECT_EQ(out.pastes[0], std::string(pasteLimit, 'x'));
}

TEST(KeyDecoder, TerminfoKeyStrings) {
    // These keys are strings that the built-in tables lack or read differently, as loading a
    // terminal's description would add them. The 8-bit CSI is cut in two because 'A' is a hex
    // digit and would be drawn into the escape.
    auto withKeys = [](KeyDecoder& d) {
        keyDecoderAddKey(d, "\x1b[224z", TermKey::F1); // Sun-style
        keyDecoderAddKey(d, "\x1bp", TermKey::F1);     // HP-style, not CSI
        keyDecoderAddKey(d,
                         "\x9b"
                         "A",
                         TermKey::Up);                 // 8-bit CSI
        keyDecoderAddKey(d, "\x1b[11~", TermKey::F12); // overrides the built-in meaning
        keyDecoderAddKey(d, "\x1b[I", TermKey::PageUp); // SCO-style kpp and knp
        keyDecoderAddKey(d, "\x1b[G", TermKey::PageDown);
    };
    EXPECT_EQ(decode({{"\x1b[I"}}, false, withKeys), ext(73));
    EXPECT_EQ(decode({{"\x1b[G"}}, false, withKeys), ext(81));
    EXPECT_EQ(decode({{"\x1b[G"}}, false), ext(76)) << "keypad 5 without them";
    EXPECT_EQ(decode({{"\x1b[224z"}}, false, withKeys), ext(59));
    EXPECT_EQ(decode({{"\x1bp"}}, false, withKeys), ext(59));
    EXPECT_EQ(decode({{"\x9b"
                       "A"}},
                     false, withKeys),
              ext(72));
    // The added meaning wins over the built-in one: F12 (134) and not F1 (59).
    EXPECT_EQ(decode({{"\x1b[11~"}}, false, withKeys), ext(134));
    // An ESC in front of this string is an Escape of its own, 27, and does not turn F1 into Alt-F1
    // as it does before ESC O P.
    EXPECT_EQ(decode({{"\x1b\x1bp"}}, false, withKeys), (Codes{27, 0, 59}));
    // Without them the same bytes mean what they usually do.
    EXPECT_EQ(decode({{"\x1bp"}}, false), ext(25));
    EXPECT_EQ(decode({{"\x1b[224zq"}}, false), Codes{'q'});
    // A string the decoder only has half of is no key; its bytes come
    // through as what they are.
    EXPECT_EQ(decode({{"\x1bq"}}, false, withKeys), ext(16));
}

// Ctrl-C inside the longest terminfo key strings the decoder keeps, once
// most of the string has come, or where an entry puts it in a key string:
// the interrupt still comes.
TEST(KeyDecoder, CtrlCInsideALongTerminfoKeyString) {
    auto withLongKeys = [](KeyDecoder& d) {
        // Bytes of 0xFF give no keystroke by themselves, so when the Ctrl-C breaks the string off
        // nothing but the interrupt is expected.
        keyDecoderAddKey(d, std::string(15, '\xff'), TermKey::F1);
        keyDecoderAddKey(d, "\x1b" + std::string(14, 'z'), TermKey::Home);
        // The decoder must not let this string match, or the Ctrl-C in it would be lost as part of
        // the End key.
        keyDecoderAddKey(d, "\x06[\x03", TermKey::End); // never a key: ends in Ctrl-C
    };
    EXPECT_EQ(decode({{"\x06[\x03"}}, false, withLongKeys), (Codes{6, '[', INT}));
    // The counts are one byte, about half, and 14. The last is one short of the 0xFF string but
    // completes the one that begins with ESC.
    for (size_t before : {1, 8, 14}) {
        SCOPED_TRACE(before);
        EXPECT_EQ(decode({{std::string(before, '\xff') + "\x03"}}, false, withLongKeys),
                  Codes{INT});
        Codes escaped = decode({{"\x1b" + std::string(before, 'z') + "\x03"}}, false, withLongKeys);
        ASSERT_FALSE(escaped.empty());
        // Only the last code is compared: with 14 letters the Home key is complete and comes
        // first, while with fewer the bytes before the Ctrl-C are read in other ways.
        EXPECT_EQ(escaped.back(), INT);
    }
}

// Mouse reports: each decoded code as text, an event as what it says.
std::vector<std::string> decodeReports(std::vector<Piece> pieces) {
    TimedSource source;
    source.pieces = std::move(pieces);
    KeyDecoder d;
    // Unlike decodeAll, this passes no clock function with the source.
    keyDecoderInit(d, ByteSource{TimedSource::read, &source}, true);
    std::vector<std::string> out;
    try {
        for (;;) {
            int code = keyDecoderNextCode(d);
            InputEvent e;
            if (code != KeystrokeEvent) {
                // Codes are written as decimal numbers: a 'q' appears as "113" and the up arrow as
                // the two entries "0" and "72".
                out.push_back(std::to_string(code));
            } else if (!keyDecoderTakeEvent(d, e) || e.kind != InputEvent::Kind::Mouse) {
                out.push_back("event without a mouse report");
            } else {
                out.push_back(std::string(e.press ? "press " : "release ") +
                              std::to_string(e.button) + " at " + std::to_string(e.col) + "," +
                              std::to_string(e.row) +
                              (e.modifiers ? " mod " + std::to_string(e.modifiers) : ""));
            }
            // Checked after plain keys as well, so an event that stays behind, or one no code
            // announced, is noticed at once.
            EXPECT_FALSE(keyDecoderTakeEvent(d, e)) << "an event is taken once";
        }
    } catch (const SourceEnd&) {
    }
    return out;
}

struct ReportRow {
    const char* what;
    std::vector<Piece> input;
    std::vector<std::string> expected;
};

void checkReports(const std::vector<ReportRow>& table) {
    for (const ReportRow& row : table)
        EXPECT_EQ(decodeReports(row.input), row.expected) << row.what;
}

// The first number is the button plus 4 for Shift, 8 for Alt and 16 for Ctrl: 22 is 2 + 4 + 16, so
// button 2 with modifiers 20, and 81 is 65 + 16. Columns and rows count from 1 in the report and
// from 0 in the event. A final 'M' is a press and 'm' a release.
TEST(KeyDecoderMouse, SgrReports) {
    checkReports({
        {"left press", {{"\x1b[<0;10;5M"}}, {"press 0 at 9,4"}},
        {"left release", {{"\x1b[<0;10;5m"}}, {"release 0 at 9,4"}},
        {"middle with Alt", {{"\x1b[<9;80;25M"}}, {"press 1 at 79,24 mod 8"}},
        {"right with Shift and Ctrl", {{"\x1b[<22;1;1M"}}, {"press 2 at 0,0 mod 20"}},
        {"wheel up", {{"\x1b[<64;3;4M"}}, {"press 64 at 2,3"}},
        {"wheel down with Ctrl", {{"\x1b[<81;3;4M"}}, {"press 65 at 2,3 mod 16"}},
        {"beyond the grid", {{"\x1b[<0;300;100M"}}, {"press 0 at 299,99"}},
        {"after an extra ESC", {{"\x1b\x1b[<0;2;2M"}}, {"press 0 at 1,1"}},
        {"then a key",
         {{"\x1b[<0;2;2Mq\x1b[<0;2;2m"}},
         {"press 0 at 1,1", "113", "release 0 at 1,1"}},
    });
}

// X10 sends three raw bytes, each raised by 32: '#', '+', '%' are 35, 43, 37, so button 3, column
// 11, row 5, which the event gives as 10,4. The bytes are taken as they are, even 0xEF, which
// would otherwise begin a UTF-8 character. The urxvt form raises only the button, so 100 is 68:
// the wheel's 64 plus 4 for Shift. Button 3 stands for a release, without saying of which button.
TEST(KeyDecoderMouse, X10AndUrxvtReports) {
    checkReports({
        {"X10 press", {{"\x1b[M !!"}}, {"press 0 at 0,0"}},
        {"X10 release", {{"\x1b[M#+%"}}, {"release 3 at 10,4"}},
        {"X10 right with Ctrl", {{"\x1b[M2!!"}}, {"press 2 at 0,0 mod 16"}},
        {"X10 wheel down", {{"\x1b[Ma!!"}}, {"press 65 at 0,0"}},
        {"X10 far right: bytes above 127", {{"\x1b[M \xef!"}}, {"press 0 at 206,0"}},
        {"X10 report bytes that look like keys", {{"\x1b[M [A"}}, {"press 0 at 58,32"}},
        {"X10 then a key", {{"\x1b[M !!q"}}, {"press 0 at 0,0", "113"}},
        {"urxvt press", {{"\x1b[32;10;5M"}}, {"press 0 at 9,4"}},
        {"urxvt release", {{"\x1b[35;10;5M"}}, {"release 3 at 9,4"}},
        {"urxvt wheel up with Shift", {{"\x1b[100;1;2M"}}, {"press 64 at 0,1 mod 4"}},
    });
}

// The three bytes of an X10 report come after what already looks like a complete sequence, so the
// decoder has to go on waiting for them; otherwise a late " !!" would be typed as text.
TEST(KeyDecoderMouse, ReportsSplitAcrossReads) {
    checkReports({
        {"SGR in two pieces", {{"\x1b[<0;1"}, {"0;5M", 100}}, {"press 0 at 9,4"}},
        {"SGR final late", {{"\x1b[<0;10;5"}, {"m", 200}}, {"release 0 at 9,4"}},
        {"X10 after its introducer", {{"\x1b[M"}, {" !!", 100}}, {"press 0 at 0,0"}},
        {"X10 byte by byte", {{"\x1b[M"}, {" ", 50}, {"!", 50}, {"!", 50}}, {"press 0 at 0,0"}},
        {"urxvt in two pieces", {{"\x1b[32;1"}, {"0;5M", 100}}, {"press 0 at 9,4"}},
    });
}

// A report that is refused must still be read to its end, so each row expects the 'q' alone. An
// X10 report has no final byte to look for: an ESC is too small to be one of its values and begins
// a new sequence instead, and a long pause gives the report up.
TEST(KeyDecoderMouse, MalformedReportsAreSwallowed) {
    checkReports({
        {"SGR with two numbers", {{"\x1b[<0;10Mq"}}, {"113"}},
        {"SGR with four numbers", {{"\x1b[<0;1;1;1Mq"}}, {"113"}},
        {"SGR with an empty number", {{"\x1b[<0;;5Mq"}}, {"113"}},
        {"SGR at column 0", {{"\x1b[<0;0;5Mq"}}, {"113"}},
        {"SGR motion", {{"\x1b[<32;3;3Mq"}}, {"113"}},
        {"SGR sideways wheel", {{"\x1b[<66;3;3Mq"}}, {"113"}},
        {"SGR extra button", {{"\x1b[<128;3;3Mq"}}, {"113"}},
        {"SGR wheel release", {{"\x1b[<64;3;3mq"}}, {"113"}},
        {"SGR sub-parameters", {{"\x1b[<0:1;3;3Mq"}}, {"113"}},
        {"SGR huge numbers", {{"\x1b[<0;99999999;3Mq"}}, {"113"}},
        {"SGR overlong", {{"\x1b[<0;1;" + std::string(40, '1') + "Mq"}}, {"113"}},
        {"X10 at column 0", {{"\x1b[M  !q"}}, {"113"}},
        {"X10 motion", {{"\x1b[M@!!q"}}, {"113"}},
        {"X10 cut short by a key sequence", {{"\x1b[M \x1b[A"}}, {"0", "72"}},
        {"X10 cut short by a pause", {{"\x1b[M "}, {"q", 900}}, {"113"}},
        {"urxvt at row 0", {{"\x1b[32;1;0Mq"}}, {"113"}},
        {"none of it reaches a field: every byte a report",
         {{"\x1b[<0;10;5M\x1b[M !!\x1b[32;1;1M\x1b[<2;3;4m"}},
         {"press 0 at 9,4", "press 0 at 0,0", "press 0 at 0,0", "release 2 at 2,3"}},
    });
}

} // namespace

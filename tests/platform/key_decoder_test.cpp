// Terminal input bytes into PC keystrokes, one table per terminal family.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal_device.h"

namespace {

// Input as it arrives over time: each piece comes `delayMs` after the one
// before. A read whose time-out is shorter than the delay times out (and
// the time passes); "<INT>" stands for an interrupted wait.
struct Piece {
    std::string bytes;
    int delayMs = 0;
};

struct SourceEnd {};

struct TimedSource {
    std::vector<Piece> pieces;
    size_t piece = 0, pos = 0;
    std::vector<int> waits; // time-outs asked for, in order

    static int read(void* ctx, int timeoutMs) {
        auto& s = *static_cast<TimedSource*>(ctx);
        s.waits.push_back(timeoutMs);
        for (;;) {
            if (s.piece >= s.pieces.size()) {
                if (timeoutMs >= 0) return ByteTimeout;
                throw SourceEnd{};
            }
            Piece& p = s.pieces[s.piece];
            if (s.pos == 0 && p.delayMs > 0) {
                if (timeoutMs >= 0 && timeoutMs < p.delayMs) {
                    p.delayMs -= timeoutMs;
                    return ByteTimeout;
                }
                p.delayMs = 0;
            }
            if (p.bytes == "<INT>") {
                ++s.piece;
                return ByteInterrupt;
            }
            if (s.pos < p.bytes.size()) return static_cast<unsigned char>(p.bytes[s.pos++]);
            ++s.piece;
            s.pos = 0;
        }
    }
};

// Every code the decoder produces for the input, until the input runs out.
std::vector<int> decode(std::vector<Piece> pieces, bool utf8 = true,
                        void (*setup)(KeyDecoder&) = nullptr) {
    TimedSource source;
    source.pieces = std::move(pieces);
    KeyDecoder d;
    keyDecoderInit(d, ByteSource{TimedSource::read, &source}, utf8);
    if (setup) setup(d);
    std::vector<int> codes;
    try {
        for (;;)
            codes.push_back(keyDecoderNextCode(d));
    } catch (const SourceEnd&) {
    }
    return codes;
}

using Codes = std::vector<int>;
Codes ext(int scan) {
    return {0, scan};
}
constexpr int INT = KeystrokeInterrupt;

struct Row {
    const char* what;
    std::vector<Piece> input;
    Codes expected;
};

void checkTable(const std::vector<Row>& table, bool utf8 = true) {
    for (const Row& row : table)
        EXPECT_EQ(decode(row.input, utf8), row.expected) << row.what;
}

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

TEST(KeyDecoder, TmuxAndScreen) {
    checkTable({
        {"home", {{"\x1b[1~"}}, ext(71)},
        {"end", {{"\x1b[4~"}}, ext(79)},
        {"F1", {{"\x1bOP"}}, ext(59)},
        {"alt-F1 xterm-keys", {{"\x1b[1;3P"}}, ext(104)},
        {"alt-F1 escape prefixed", {{"\x1b\x1bOP"}}, ext(104)},
        {"alt-up escape prefixed", {{"\x1b\x1bOA"}}, ext(152)},
    });
}

TEST(KeyDecoder, LinuxConsole) {
    checkTable({
        {"F1", {{"\x1b[[A"}}, ext(59)},
        {"F3", {{"\x1b[[C"}}, ext(61)},
        {"F5", {{"\x1b[[E"}}, ext(63)},
        {"F6", {{"\x1b[17~"}}, ext(64)},
        {"home", {{"\x1b[1~"}}, ext(71)},
        {"end", {{"\x1b[4~"}}, ext(79)},
        {"insert", {{"\x1b[2~"}}, ext(82)},
        {"keypad 5", {{"\x1b[G"}}, ext(76)},
        {"unknown console key then a letter", {{"\x1b[[Zq"}}, Codes{'q'}},
    });
}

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
        {"alt-F1", {{"\x1b\x1b[11~"}}, ext(104)},
        {"ctrl-F1", {{"\x1b[11^"}}, ext(94)},
        {"shift-insert", {{"\x1b[2$"}}, ext(82)},
        {"shift-up", {{"\x1b[a"}}, ext(72)},
        {"ctrl-up", {{"\x1bOa"}}, ext(141)},
        {"shift-tab", {{"\x1b[Z"}}, ext(15)},
    });
}

TEST(KeyDecoder, Vt220) {
    checkTable({
        {"insert here", {{"\x1b[2~"}}, ext(82)},
        {"remove", {{"\x1b[3~"}}, ext(83)},
        {"find", {{"\x1b[1~"}}, ext(71)},
        {"select", {{"\x1b[4~"}}, ext(79)},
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

TEST(KeyDecoder, MetaBytes) {
    checkTable(
        {
            {"8-bit alt-a", {{"\xe1"}}, ext(30)},
            {"8-bit alt-1", {{"\xb1"}}, ext(120)},
            {"8-bit alt-0", {{"\xb0"}}, ext(129)},
            {"other high bytes give nothing",
             {{"\xa4\xff"
               "b"}},
             Codes{'b'}},
        },
        false);
    checkTable({
        {"utf-8 alt-a", {{"\xc3\xa1"}}, ext(30)},
        {"utf-8 alt-shift-a", {{"\xc3\x81"}}, ext(30)},
        {"utf-8 alt-1", {{"\xc2\xb1"}}, ext(120)},
        {"utf-8 alt-0", {{"\xc2\xb0"}}, ext(129)},
        {"raw meta byte in a utf-8 locale", {{"\xe1"}}, ext(30)},
        {"euro sign gives nothing",
         {{"\xe2\x82\xac"
           "b"}},
         Codes{'b'}},
        {"cjk text gives nothing",
         {{"\xe6\x97\xa5\xe6\x9c\xac"
           "b"}},
         Codes{'b'}},
        {"u-umlaut (meta |) gives nothing",
         {{"\xc3\xbc"
           "b"}},
         Codes{'b'}},
        {"emoji gives nothing",
         {{"\xf0\x9f\x98\x80"
           "b"}},
         Codes{'b'}},
    });
}

TEST(KeyDecoder, ControlCodes) {
    checkTable({
        {"DEL is backspace", {{"\x7f"}}, Codes{8}},
        {"BS is backspace", {{"\x08"}}, Codes{8}},
        {"ctrl-c interrupts", {{"\x03"}}, Codes{INT}},
        {"an interrupted wait interrupts", {{"<INT>"}}, Codes{INT}},
        {"interrupt in the middle of a sequence", {{"\x1b["}, {"<INT>"}, {"A"}}, Codes{INT, 'A'}},
        {"ctrl-z passes", {{"\x1a"}}, Codes{26}},
        {"ctrl-backslash passes", {{"\x1c"}}, Codes{28}},
        {"tab, enter", {{"\t\r"}}, Codes{9, 13}},
        {"NUL gives nothing", {{std::string("\0b", 2)}}, Codes{'b'}},
        {"printable text", {{"a~ "}}, Codes{'a', '~', ' '}},
    });
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
    checkTable({
        {"unknown CSI then a letter", {{"\x1b[99Xq"}}, Codes{'q'}},
        {"device attributes reply", {{"\x1b[?1;2cq"}}, Codes{'q'}},
        {"bracketed paste marker",
         {{"\x1b[200~"
           "q"}},
         Codes{'q'}},
        {"SGR mouse report", {{"\x1b[<0;10;5Mq"}}, Codes{'q'}},
        {"unknown tilde number", {{"\x1b[99~q"}}, Codes{'q'}},
        {"unknown SS3", {{"\x1bOzq"}}, Codes{'q'}},
        {"overlong sequence", {{"\x1b[" + std::string(60, '1') + "~q"}}, Codes{'q'}},
        {"control byte breaks a sequence", {{"\x1b[1\rq"}}, Codes{13, 'q'}},
    });
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
    checkTable({
        {"CSI then the final late", {{"\x1b["}, {"A", 100}}, ext(72)},
        {"SS3 then F1 late", {{"\x1bO"}, {"P", 200}}, ext(59)},
        {"parameters in pieces", {{"\x1b[1"}, {";3", 150}, {"P", 150}}, ext(104)},
        {"escape then the rest late is no sequence", {{"\x1b"}, {"[A", 100}}, Codes{27, '[', 'A'}},
        {"a sequence that stops short is dropped", {{"\x1b[1;"}, {"q", 900}}, Codes{'q'}},
        {"utf-8 alt-a split", {{"\xc3"}, {"\xa1", 10}}, ext(30)},
    });
}

TEST(KeyDecoder, WaitsShortAfterEscapeLongerInsideSequences) {
    TimedSource source;
    source.pieces = {{"\x1b[A"}};
    KeyDecoder d;
    unsetenv("ESCDELAY");
    keyDecoderInit(d, ByteSource{TimedSource::read, &source}, true);
    EXPECT_EQ(keyDecoderNextCode(d), 0);
    EXPECT_EQ(keyDecoderNextCode(d), 72);
    ASSERT_GE(source.waits.size(), 3u);
    EXPECT_LT(source.waits[0], 0);   // waiting for a key: no limit
    EXPECT_EQ(source.waits[1], 25);  // after ESC
    EXPECT_GE(source.waits[2], 500); // inside the sequence
}

TEST(KeyDecoder, EscdelayOverridesTheEscapeWait) {
    setenv("ESCDELAY", "100", 1);
    EXPECT_EQ(decode({{"\x1b"}, {"a", 60}}), ext(30));
    EXPECT_EQ(decode({{"\x1b"}, {"a", 160}}), (Codes{27, 'a'}));
    setenv("ESCDELAY", "0", 1);
    EXPECT_EQ(decode({{"\x1b"}, {"a", 1}}), (Codes{27, 'a'}));
    EXPECT_EQ(decode({{"\x1b"
                       "a"}}),
              ext(30)); // same read: still Alt
    setenv("ESCDELAY", "soon", 1);
    EXPECT_EQ(decode({{"\x1b"}, {"a", 30}}), (Codes{27, 'a'})); // not a number: 25 ms
    unsetenv("ESCDELAY");
}

TEST(KeyDecoder, TerminfoKeyStrings) {
    auto withKeys = [](KeyDecoder& d) {
        keyDecoderAddKey(d, "\x1b[224z", TermKey::F1); // Sun-style
        keyDecoderAddKey(d, "\x1bp", TermKey::F1);     // HP-style, not CSI
        keyDecoderAddKey(d,
                         "\x9b"
                         "A",
                         TermKey::Up);                 // 8-bit CSI
        keyDecoderAddKey(d, "\x1b[11~", TermKey::F12); // overrides the built-in meaning
    };
    EXPECT_EQ(decode({{"\x1b[224z"}}, false, withKeys), ext(59));
    EXPECT_EQ(decode({{"\x1bp"}}, false, withKeys), ext(59));
    EXPECT_EQ(decode({{"\x9b"
                       "A"}},
                     false, withKeys),
              ext(72));
    EXPECT_EQ(decode({{"\x1b[11~"}}, false, withKeys), ext(134));
    EXPECT_EQ(decode({{"\x1b\x1bp"}}, false, withKeys), (Codes{27, 0, 59}));
    // Without them the same bytes mean what they usually do.
    EXPECT_EQ(decode({{"\x1bp"}}, false), ext(25));
    EXPECT_EQ(decode({{"\x1b[224zq"}}, false), Codes{'q'});
    // A string the decoder only has half of is no key; its bytes come
    // through as what they are.
    EXPECT_EQ(decode({{"\x1bq"}}, false, withKeys), ext(16));
}

} // namespace

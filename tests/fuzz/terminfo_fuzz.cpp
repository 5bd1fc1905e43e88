// Fuzz entry for the terminfo entry as the device reads it: any bytes as
// the compiled entry file of a terminal type, found under TERMINFO. Whatever
// the file holds:
// - reading it writes nothing to the terminal (tinfo complains on stderr
//   about some damaged entries);
// - an entry that is not taken leaves every capability at its default and
//   adds no key string;
// - one that is taken gives the same capabilities and key strings when
//   read a second time, a colour count of 0 or more, string capabilities
//   that end inside their room and keep no padding ("$<5>"), and at most
//   the decoder's number of key strings, none longer than its room;
// - with its key strings, plain typed text still comes out as itself, and
//   Ctrl-C still interrupts, also in the middle of one of those strings.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_files.h"
#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_output.h"
#include "platform/tty/tty_terminfo.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "terminfo_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

constexpr const char* typeName = "tolvane-fuzz";

// TERMINFO names a directory of the run's own, which holds the one entry;
// nothing else tinfo could look at is named.
struct Places {
    ScratchDir dir{"tolvane-terminfo-fuzz"};
    std::string file = dir.path + "/t/" + typeName;
    std::string said = dir.path + "/stderr";
    Places() {
        if (mkdir((dir.path + "/t").c_str(), 0755) != 0) std::abort();
        setenv("TERMINFO", dir.path.c_str(), 1);
        setenv("HOME", dir.path.c_str(), 1);
        unsetenv("TERMINFO_DIRS");
    }
};

// Bytes to decode, one read, then nothing more.
struct Bytes {
    std::string_view text;
    size_t at = 0;
    static int read(void* ctx, int timeoutMs) {
        auto* s = static_cast<Bytes*>(ctx);
        if (s->at < s->text.size()) {
            int b = static_cast<unsigned char>(s->text[s->at]);
            return s->at++ == 0 ? b | ByteNewRead : b;
        }
        return timeoutMs >= 0 ? ByteTimeout : ByteInterrupt;
    }
};

struct Loaded {
    bool taken;
    TtyCaps caps;
    KeyDecoder decoder;
};

void load(Loaded& out, Bytes& source) {
    out.caps = TtyCaps{};
    keyDecoderInit(out.decoder, ByteSource{Bytes::read, &source}, true);
    out.taken = loadTerminfo(typeName, out.caps, out.decoder);
}

// Loads with standard error going to `said`: what was written there.
std::string loadQuietly(Loaded& out, Bytes& source, const std::string& said) {
    int toFile = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int saved = dup(2);
    if (toFile < 0 || saved < 0 || dup2(toFile, 2) < 0) std::abort();
    load(out, source);
    if (dup2(saved, 2) < 0) std::abort();
    close(saved);
    close(toFile);
    return readBytes(said);
}

template <size_t N> bool ends(const char (&s)[N]) {
    return std::memchr(s, '\0', N) != nullptr;
}

template <size_t N> bool endsUnpadded(const char (&s)[N]) {
    if (!ends(s)) return false;
    const char* pad = std::strstr(s, "$<");
    return !pad || !std::strchr(pad, '>');
}

bool sameCaps(const TtyCaps& a, const TtyCaps& b) {
    return a.colours == b.colours && a.monochrome == b.monochrome && a.utf8 == b.utf8 &&
           a.cursorShapes == b.cursorShapes && a.avoidLastCell == b.avoidLastCell &&
           a.wrapWaits == b.wrapWaits && a.backColourErase == b.backColourErase &&
           a.repeat == b.repeat && a.eraseChars == b.eraseChars && a.eraseLine == b.eraseLine &&
           a.columnAddress == b.columnAddress && a.rowAddress == b.rowAddress &&
           a.mouseKey == b.mouseKey && std::memcmp(a.acs, b.acs, sizeof a.acs) == 0 &&
           std::strcmp(a.enterAcs, b.enterAcs) == 0 && std::strcmp(a.exitAcs, b.exitAcs) == 0 &&
           std::strcmp(a.blockCursor, b.blockCursor) == 0 &&
           std::strcmp(a.normalCursor, b.normalCursor) == 0 &&
           std::strcmp(a.underlineShape, b.underlineShape) == 0 &&
           std::strcmp(a.blockShape, b.blockShape) == 0 &&
           std::strcmp(a.ownShape, b.ownShape) == 0 &&
           std::strcmp(a.enterAltScreen, b.enterAltScreen) == 0 &&
           std::strcmp(a.exitAltScreen, b.exitAltScreen) == 0 &&
           std::strcmp(a.enableAcs, b.enableAcs) == 0;
}

bool sameKeys(const KeyDecoder& a, const KeyDecoder& b) {
    if (a.terminfoKeyCount != b.terminfoKeyCount) return false;
    for (int i = 0; i < a.terminfoKeyCount; ++i) {
        const TerminfoKey &x = a.terminfoKeys[i], &y = b.terminfoKeys[i];
        if (x.length != y.length || x.key != y.key || std::memcmp(x.bytes, y.bytes, x.length))
            return false;
    }
    return true;
}

// Decodes `text` with the entry's key strings: the codes up to the first
// interrupt (included), or all of them.
std::string decoded(const KeyDecoder& withKeys, std::string_view text) {
    Bytes source{text};
    KeyDecoder d;
    keyDecoderInit(d, ByteSource{Bytes::read, &source}, true);
    std::memcpy(d.terminfoKeys, withKeys.terminfoKeys, sizeof d.terminfoKeys);
    d.terminfoKeyCount = withKeys.terminfoKeyCount;
    std::string codes;
    for (int budget = 4 * static_cast<int>(text.size()) + 8; budget > 0; --budget) {
        int code = keyDecoderNextCode(d);
        if (code == KeystrokeInterrupt) {
            if (source.at < text.size()) return codes + '!';
            return codes; // the wait at the end
        }
        if (code == KeystrokeEvent) continue;
        codes += static_cast<char>(code);
    }
    std::abort(); // codes from nothing
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Places places;
    if (!writeBytes(places.file, std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    Bytes none;
    static Loaded first, again;
    // The first read shows a sanitizer's report, the second what was said.
    load(first, none);
    std::string said = loadQuietly(again, none, places.said);
    if (!said.empty()) std::fprintf(stderr, "stderr: %s\n", said.c_str());
    check(said.empty());
    check(first.taken == again.taken);
    check(sameCaps(first.caps, again.caps));
    check(sameKeys(first.decoder, again.decoder));
    if (!first.taken) {
        check(sameCaps(first.caps, TtyCaps{}));
        check(first.decoder.terminfoKeyCount == 0);
        return 0;
    }
    const TtyCaps& c = first.caps;
    check(c.colours >= 0);
    check(endsUnpadded(c.enterAcs) && endsUnpadded(c.exitAcs) && endsUnpadded(c.enableAcs));
    check(endsUnpadded(c.blockCursor) && endsUnpadded(c.normalCursor));
    check(endsUnpadded(c.underlineShape) && endsUnpadded(c.blockShape) && endsUnpadded(c.ownShape));
    check(endsUnpadded(c.enterAltScreen) && endsUnpadded(c.exitAltScreen));
    check(!c.enterAltScreen[0] == !c.exitAltScreen[0]);
    const KeyDecoder& d = first.decoder;
    check(d.terminfoKeyCount >= 0 && d.terminfoKeyCount <= maxTerminfoKeys);
    for (int i = 0; i < d.terminfoKeyCount; ++i)
        check(d.terminfoKeys[i].length >= 1 &&
              d.terminfoKeys[i].length <= sizeof d.terminfoKeys[i].bytes);

    const std::string text = "Hello, World 0123 ~|{}[]^_`";
    check(decoded(d, text) == text);
    for (int i = 0; i < d.terminfoKeyCount; ++i) {
        const TerminfoKey& k = d.terminfoKeys[i];
        std::string cut(k.bytes, k.length - 1u);
        std::string codes = decoded(d, cut + '\x03' + "ab");
        check(!codes.empty() && codes.back() == '!');
    }
    return 0;
}

// Fuzz entry for text between the host and code page 437: any bytes as a
// line of a file, and the same bytes as code page 437 text. Whatever they
// hold:
// - valid UTF-8 decodes character by character, each to the code of its
//   character or "?", and never to a control code that was not one in the
//   bytes; anything else is taken byte for byte;
// - the bytes behind each decoded character are found again, and together
//   they are the whole line;
// - code page 437 text goes out as UTF-8 and comes back the same;
// - every character the code page holds for text round-trips.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/cp437.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "cp437_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

size_t controls(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        n += isControl(static_cast<unsigned char>(c));
    return n;
}

void everyCodeRoundTrips() {
    for (int code = 0x20; code < 0x100; ++code) {
        if (code == 0x7F) continue;
        std::string utf8;
        appendUtf8(utf8, cp437ToUnicode[code]);
        std::string back;
        check(decodeLineToCp437(utf8, back));
        check(back.size() == 1 && static_cast<unsigned char>(back[0]) == code);
        check(encodeCp437ToUtf8(back) == utf8);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool tableChecked = (everyCodeRoundTrips(), true);
    (void)tableChecked;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::string text;
    const bool utf8 = decodeLineToCp437(bytes, text);
    if (!utf8) {
        check(text == bytes);
    } else {
        check(controls(text) == controls(bytes)); // controls only where the bytes had them
        // Character by character: the bytes behind it decode to it alone.
        size_t at = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            size_t n = hostBytesOfChars(bytes.substr(at), true, 1);
            check(n >= 1 && n <= 4 && at + n <= bytes.size());
            std::string one;
            check(decodeLineToCp437(bytes.substr(at, n), one));
            check(one.size() == 1 && one[0] == text[i]);
            at += n;
        }
        check(at == bytes.size());
        check(hostBytesOfChars(bytes, true, text.size()) == bytes.size());
    }
    check(hostBytesOfChars(bytes, false, text.size()) == std::min(text.size(), bytes.size()));

    // The bytes as code page 437 text: out as UTF-8, back the same.
    std::string out = encodeCp437ToUtf8(bytes);
    std::string back;
    check(decodeLineToCp437(out, back));
    check(back == bytes);
    check(encodeForHost(bytes, false) == bytes && encodeForHost(bytes, true) == out);
    return 0;
}

// Fuzz entry for the key decoder: any byte string, with time-outs falling
// where the input's first byte says, must decode to keystroke codes 0..255
// (a 0 always followed by a scan code), interrupts, paste events within
// their bound or well-formed mouse events, and must end.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/tty/key_decoder.h"
#include "platform/tty/terminal_device.h"

namespace {

struct FuzzSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint32_t timeouts; // decides which timed reads time out
    bool exhausted = false;

    static int read(void* ctx, int timeoutMs) {
        auto* s = static_cast<FuzzSource*>(ctx);
        if (timeoutMs >= 0) {
            s->timeouts = s->timeouts * 1103515245u + 12345u;
            if ((s->timeouts >> 16) % 4 == 0) return ByteTimeout;
        }
        if (s->pos < s->size) return s->data[s->pos++];
        if (timeoutMs >= 0) return ByteTimeout;
        s->exhausted = true; // a wait without limit at the end: stop
        return ByteInterrupt;
    }
};

// A paste within its bound, or a mouse event of a known button, modifier
// bits only, and a cell counted from 0.
bool wellFormed(const InputEvent& e) {
    if (e.kind == InputEvent::Kind::Paste) return e.text.size() <= pasteLimit;
    if (e.kind != InputEvent::Kind::Mouse) return false;
    bool button = e.button <= 3 || e.button == 64 || e.button == 65;
    return button && (e.modifiers & ~0x1C) == 0 && e.col >= 0 && e.row >= 0 &&
           !(e.button == 3 && e.press);
}

// A multibyte encoding whose second byte may be ASCII (as in GB 18030).
int twoByteCharacters(const uint8_t* bytes, int count) {
    if (bytes[0] < 0x81 || bytes[0] == 0xFF) return 1;
    if (count < 2) return 0;
    return bytes[1] >= 0x40 && bytes[1] != 0x7F && bytes[1] != 0xFF ? 2 : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzSource source{data + 1, size - 1, 0, data[0]};
    KeyDecoder d;
    keyDecoderInit(d, ByteSource{FuzzSource::read, &source}, (data[0] & 0x80) != 0);
    d.meta8 = (data[0] & 0x40) != 0;
    if (data[0] & 0x20) d.characterLength = twoByteCharacters;
    // Every byte yields at most one keystroke of two codes; anything more
    // means the decoder produces codes from nothing.
    size_t budget = 2 * size + 8;
    bool scanDue = false;
    for (;;) {
        int code = keyDecoderNextCode(d);
        if (code == KeystrokeInterrupt) {
            if (scanDue) std::abort(); // an extended keystroke cut in two
            if (source.exhausted) break;
        } else if (code == KeystrokeEvent) {
            InputEvent event;
            if (scanDue || !keyDecoderTakeEvent(d, event) || !wellFormed(event)) std::abort();
        } else if (code < 0 || code > 255) {
            std::abort();
        } else if (scanDue) {
            scanDue = false;
        } else if (code == 0) {
            scanDue = true;
        }
        if (budget-- == 0) std::abort();
    }
    return 0;
}

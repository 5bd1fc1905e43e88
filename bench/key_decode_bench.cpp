// Key decoding throughput: a mix of plain characters, cursor and function
// keys in both xterm modes, Alt keys and UTF-8 text, fed from memory.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/tty/key_decoder.h"

namespace {

struct MemorySource {
    std::string bytes;
    size_t pos = 0;
    static int read(void* ctx, int) {
        auto* s = static_cast<MemorySource*>(ctx);
        if (s->pos == s->bytes.size()) s->pos = 0; // round again
        return static_cast<unsigned char>(s->bytes[s->pos++]);
    }
};

std::string keyMix() {
    std::string s;
    for (int i = 0; i < 32; ++i) {
        s += "scott/tiger";
        s += "\x1b[A\x1b[B\x1bOC\x1bOD"; // arrows, both cursor-key modes
        s += "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F";
        s += "\x1bOP\x1b[15~\x1b[21~\x1b[1;3P"; // F1, F5, F10, Alt-F1
        s += "\x1bt\x1bx";                      // Alt-T, Alt-X
        s += "\xc3\xa9t\xc3\xa9\r\t";           // UTF-8 text, Enter, Tab
    }
    return s;
}

void BM_DecodeKeys(benchmark::State& state) {
    MemorySource source{keyMix()};
    KeyDecoder d;
    keyDecoderInit(d, ByteSource{MemorySource::read, &source}, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(keyDecoderNextCode(d));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeKeys);

} // namespace

// Reading a file whose one line is 100 MB long, as the script reader reads
// it (pieces of 254 characters) and as the alias lookup does (whole lines,
// the rest passed over): time, and how much the peak resident memory grew
// (goal: a bounded block, whatever the line's length).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/launcher.h"
#include "platform/host/text_file.h"

namespace {

constexpr size_t lineBytes = 100u * 1024 * 1024;

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The file, written a block at a time so that making it costs no memory.
struct LongLineFile {
    std::string path;
    LongLineFile() {
        char name[] = "/tmp/tolvane-longline-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        path = name;
        std::string block(64 * 1024, 'x');
        for (size_t done = 0; done < lineBytes; done += block.size())
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        std::string rest = "\ntunnex dbname far=t:far\n";
        if (write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) std::abort();
        close(fd);
    }
    ~LongLineFile() { unlink(path.c_str()); }
};

void BM_ReadLongLineInPieces(benchmark::State& state) {
    LongLineFile file;
    long before = peakResidentKb();
    size_t pieces = 0;
    for (auto _ : state) {
        FilePtr f(std::fopen(file.path.c_str(), "rb"));
        DosLineReader reader{};
        reader.file = f.get();
        reader.limit = 254;
        std::string line;
        while (readDosLine(reader, line))
            ++pieces;
    }
    state.counters["pieces"] = static_cast<double>(pieces) / state.iterations();
    state.counters["peak_growth_MB"] = (peakResidentKb() - before) / 1024.0;
}
BENCHMARK(BM_ReadLongLineInPieces)->Unit(benchmark::kMillisecond);

void BM_LookUpAliasPastALongLine(benchmark::State& state) {
    LongLineFile file;
    setenv("CONFIG_FILE", file.path.c_str(), 1);
    long before = peakResidentKb();
    for (auto _ : state) {
        char dest[connectStringSize];
        resolveHostAlias(dest, sizeof dest, "far");
        benchmark::DoNotOptimize(dest);
    }
    state.counters["peak_growth_MB"] = (peakResidentKb() - before) / 1024.0;
}
BENCHMARK(BM_LookUpAliasPastALongLine)->Unit(benchmark::kMillisecond);

} // namespace

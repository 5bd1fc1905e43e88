// tolvan-check on a large script: 50,000 popups and a pull-down of 50,000
// items, each item naming its own help popup, beside the user's programs.
// Checking should cost a small factor of reading the same script.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/read_script_loop.h"
#include "launcher/launcher.h"
#include "launcher/script_check.h"
#include "screen_script/script_reader.h"

namespace {

constexpr int popupCount = 50000;

std::string generatedScript() {
    std::string s = "screen mainScreen, Tolvane\nmenu\nheading Tools, T\n";
    for (int i = 0; i < popupCount; ++i)
        s += "item Item " + std::to_string(i) + ", , tvmQuil, F1, popHelp" + std::to_string(i) +
             "\n";
    s += "heading Programs, P\nitem Add a program, A, tvmAdd\n@userdefs\nend menu\n"
         "selection F10, tvmQuit\nend screen\n";
    for (int i = 0; i < popupCount; ++i)
        s += "popup popHelp" + std::to_string(i) +
             ", 5, 10, 3, 40\ntext 1, 2, Help\nselection ESC, 0\nend popup\n";
    return s;
}

// The script and a toluser.scr in a directory of their own, the current
// one while the benchmark runs.
struct ScriptDir {
    std::string dir, path, previous;
    ScriptDir() {
        char name[] = "/tmp/tolvane-check-bench-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir = name;
        path = dir + "/tolvan.scr";
        write(path, generatedScript());
        std::string programs;
        for (int i = 0; i < 500; ++i)
            programs += "Program " + std::to_string(i) + ",,u,prog" + std::to_string(i) + "\n";
        write(dir + "/toluser.scr", programs);
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) std::abort();
        previous = cwd;
    }
    ~ScriptDir() {
        if (chdir(previous.c_str()) != 0) std::abort();
        unlink(path.c_str());
        unlink((dir + "/toluser.scr").c_str());
        rmdir(dir.c_str());
    }
    static void write(const std::string& file, const std::string& text) {
        FILE* f = std::fopen(file.c_str(), "w");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
        std::fclose(f);
    }
};

void BM_CheckLargeScript(benchmark::State& state) {
    ScriptDir dir;
    size_t warnings = 0;
    for (auto _ : state)
        warnings = checkScreenScript(dir.path.c_str(), "tolvan.scr").size();
    state.counters["popups"] = popupCount;
    state.counters["diagnostics"] = static_cast<double>(warnings);
}
BENCHMARK(BM_CheckLargeScript)->Unit(benchmark::kMillisecond);

// The reader alone on the same script, for the factor between the two.
void BM_ReadLargeScriptForCheck(benchmark::State& state) {
    ScriptDir dir;
    readScriptEachRound(state, dir.path.c_str());
}
BENCHMARK(BM_ReadLargeScriptForCheck)->Unit(benchmark::kMillisecond);

} // namespace

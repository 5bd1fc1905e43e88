// The benchmark loop that reads one script file with the launcher's
// tables, each round into a fresh model.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

#include "launcher/launcher.h"
#include "screen_script/script_reader.h"

inline int16_t quietScriptReport(int16_t, const char*) {
    return 0;
}

inline void readScriptEachRound(benchmark::State& state, const char* path) {
    for (auto _ : state) {
        state.PauseTiming();
        resetScreenModel();
        state.ResumeTiming();
        FILE* f = std::fopen(path, "r");
        int16_t rc =
            readScreenScript(f, screenList, popupList, commandTable, fieldTable, quietScriptReport);
        std::fclose(f);
        if (rc != 0) state.SkipWithError("the generated script did not read");
    }
    resetScreenModel();
}

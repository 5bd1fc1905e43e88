// A pull-down of 1,000 to 300,000 user programs: every key of an open
// pull-down (Up, Down, Home, End, PgUp, PgDn, a hot key) with the highlight
// near the head of the list and near its end, and opening it, then a table
// of the growth: each key at the end against the head, and each opening
// against a 1,000-item one (goal: within 2x everywhere).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "screen_runtime/dialog.h"
#include "screen_runtime/dialog_state.h"
#include "screen_script/screen_model.h"
#include "support/memory_device.h"
#include "terminal/terminal.h"

namespace {

constexpr int sizes[] = {1000, 10000, 100000, 300000};
// The highlight starts this far from either end: outside the first and
// the last window, so that a key costs the same drawing at both places.
constexpr int fromEnd = 30;

int16_t noCommand(MenuItem*) {
    return 0;
}

// A menu bar of one heading with `count` items, one separator in every 50,
// the two hot keys next to the starting places (Alt-H at the head, Alt-Z at
// the end).
struct LongList {
    MenuHeading* heading = nullptr;
    std::vector<MenuItem*> items;

    explicit LongList(int count) {
        memoryDeviceReset();
        termAttachDevice(&memoryDevice);
        termInit();
        resetScreenModel();
        heading = static_cast<MenuHeading*>(arenaAlloc(sizeof(MenuHeading)));
        *heading = MenuHeading{};
        heading->label = arenaStrdup("Programs");
        heading->col = 4;
        MenuItem** link = &heading->items;
        for (int i = 0; i < count; ++i) {
            auto* it = static_cast<MenuItem*>(arenaAlloc(sizeof(MenuItem)));
            *it = MenuItem{};
            bool separator = i % 50 == 49 && i != fromEnd + 1 && i != count - fromEnd + 1;
            it->label = arenaStrdup(separator ? "-" : "A user program");
            it->command = separator ? nullptr : noCommand;
            *link = it;
            link = &it->next;
            items.push_back(it);
        }
        items[fromEnd + 1]->hotKey = KeyAltH;
        items[count - fromEnd + 1]->hotKey = KeyAltZ;
        noteMenuChanged();
    }
};

enum class Key { up, down, home, end, pageUp, pageDown, hotKey };
const std::map<Key, const char*> keyNames = {
    {Key::up, "Up"},       {Key::down, "Down"},     {Key::home, "Home"},      {Key::end, "End"},
    {Key::pageUp, "PgUp"}, {Key::pageDown, "PgDn"}, {Key::hotKey, "hot key"},
};

void press(PullDownState& p, Key key, bool atEnd) {
    switch (key) {
    case Key::up:
        highlightPrevItem(p);
        break;
    case Key::down:
        highlightNextItem(p);
        break;
    case Key::home:
        highlightFirstItem(p);
        break;
    case Key::end:
        highlightLastItem(p);
        break;
    case Key::pageUp:
        highlightPageItem(p, -1);
        break;
    case Key::pageDown:
        highlightPageItem(p, 1);
        break;
    case Key::hotKey:
        // The dialog loop highlights the item and runs it; the run closes
        // the pull-down, which the opening figure measures.
        highlightItem(p, itemWithHotKey(p, atEnd ? KeyAltZ : KeyAltH));
        break;
    }
}

// One key with the highlight on the item `fromEnd` from the head or from
// the end; each round puts it back there first, at the same cost at both.
void keyBench(benchmark::State& state, Key key, bool atEnd, int count) {
    LongList list(count);
    PullDownState p;
    openPullDown(p, list.heading);
    MenuItem* start = list.items[atEnd ? count - fromEnd : fromEnd];
    for (auto _ : state) {
        highlightItem(p, start);
        press(p, key, atEnd);
        benchmark::DoNotOptimize(p.item);
    }
    closePullDown(p);
}

void openBench(benchmark::State& state, int count) {
    LongList list(count);
    PullDownState p;
    openPullDown(p, list.heading); // the list's index is made here, once
    closePullDown(p);
    for (auto _ : state) {
        openPullDown(p, list.heading);
        closePullDown(p);
        benchmark::DoNotOptimize(screenCells);
    }
}

std::string keyName(Key key, bool atEnd, int count) {
    return std::string("key/") + keyNames.at(key) + (atEnd ? "/end/" : "/head/") +
           std::to_string(count);
}

std::string openName(int count) {
    return "open/" + std::to_string(count);
}

// Keeps every run's time per iteration (ns) besides showing it.
struct GrowthReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                ns[run.run_name.function_name] =
                    run.GetAdjustedRealTime() *
                    (run.time_unit == benchmark::kMicrosecond ? 1e3 : 1);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    for (int count : sizes) {
        benchmark::RegisterBenchmark(openName(count).c_str(), openBench, count);
        for (const auto& [key, name] : keyNames)
            for (bool atEnd : {false, true})
                benchmark::RegisterBenchmark(keyName(key, atEnd, count).c_str(), keyBench, key,
                                             atEnd, count);
    }
    benchmark::Initialize(&argc, argv);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The growth: each key at the end of the list over the same key at its
    // head, and each opening over the 1,000-item one.
    auto at = [&](const std::string& name) {
        auto it = reporter.ns.find(name);
        return it == reporter.ns.end() ? 0.0 : it->second;
    };
    bool allWithin = true;
    std::printf("\n%-10s", "end/head");
    for (int count : sizes)
        std::printf(" %9d", count);
    std::printf("\n");
    for (const auto& [key, name] : keyNames) {
        std::printf("%-10s", name);
        for (int count : sizes) {
            double head = at(keyName(key, false, count)), end = at(keyName(key, true, count));
            double ratio = head > 0 ? end / head : 0;
            allWithin = allWithin && ratio > 0 && ratio <= 2;
            std::printf(" %8.2fx", ratio);
        }
        std::printf("\n");
    }
    std::printf("%-10s", "open/1k");
    for (int count : sizes) {
        double first = at(openName(sizes[0])), open = at(openName(count));
        double ratio = first > 0 ? open / first : 0;
        allWithin = allWithin && ratio > 0 && ratio <= 2;
        std::printf(" %8.2fx", ratio);
    }
    std::printf("\nevery key at the end and every opening within 2x: %s\n",
                allWithin ? "yes" : "NO");
    benchmark::Shutdown();
    return allWithin ? 0 : 1;
}

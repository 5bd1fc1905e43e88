// Reading a large screen script: 10,000 lines of a main screen with a big
// menu and many popups, read from a file as the launcher reads it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/read_script_loop.h"
#include "launcher/launcher.h"
#include "screen_script/script_reader.h"

namespace {

constexpr int targetLines = 10000;

// A script like the shipped one, only much larger: 40 headings of 24 items,
// then popups of nine lines each until the line count is reached.
std::string generatedScript(int* lines) {
    std::string s;
    int n = 0;
    // The text passed in must hold no newline of its own, or n falls behind the real number of
    // lines.
    auto line = [&](const std::string& text) {
        s += text;
        s += '\n';
        ++n;
    };
    line("# generated for the benchmark");
    line("screen mainScreen, Tolvane");
    line("menu");
    for (int h = 0; h < 40; ++h) {
        // The letters wrap after Z, so heading 26 gets A again. The char conversion is needed
        // because the sum is an int, which cannot be joined to a string with +.
        line("heading Heading " + std::to_string(h) + ", " + char('A' + h % 26) + ", F1, popHelp" +
             std::to_string(h));
        for (int i = 0; i < 24; ++i) {
            // Items 7, 15 and 23 become separators, which leaves 21 named items under each
            // heading.
            if (i % 8 == 7)
                line("item -, ,");
            else
                line("item Quillet query tool " + std::to_string(i) + ", " + char('A' + i % 26) +
                     ", tvmQuil, F1, popHelp" + std::to_string(h));
        }
    }
    line("end menu");
    line("text 5, CENTER, ╔══════════════════════════════════════════════╗");
    line("text 7, CENTER, ║                 Tolvane $VSN                 ║");
    line("text 25, 1, F1 Help  Alt+T/S/P Menus  Arrows Move  Enter Run  Esc Close");
    line("selection F10, tvmQuit");
    line("end screen");
    // The part above takes 1009 lines: 3, then 40 headings of 25 lines each, then 6. At nine lines
    // a popup, 998 popups bring n to 9991, where the test stops the loop.
    for (int p = 0; n + 10 <= targetLines; ++p) {
        line("popup popGen" + std::to_string(p) + ", 7, 15, 9, 50, 1_2");
        line("text 1, CENTER, Log in to Tolvane");
        line("text 3, 4, User name:");
        line("field 3, 16, 15, fldUserName, 15");
        line("text 4, 4, Password:");
        line("field 4, 16, 15, fldPassword, 15, INVISIBLE");
        line("selection ALT-L, 0, 8, 9, [ Alt-L Log in ]");
        line("selection ESC, popup popGen0, 8, 29, [ Esc Cancel ]");
        line("end popup");
    }
    // Comment lines fill up the rest, nine of them here, so the total is exactly targetLines.
    while (n < targetLines)
        line("# padding");
    *lines = n;
    return s;
}

struct ScriptFile {
    std::string path;
    int lines = 0;
    ScriptFile() {
        char name[] = "/tmp/tolvane-bench-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        // Copied only now, because mkstemp has put the real name in place of the X's.
        path = name;
        std::string text = generatedScript(&lines);
        // A short write aborts as well, since a script cut off in the middle would not be the one
        // to measure.
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
        close(fd);
    }
    ~ScriptFile() { unlink(path.c_str()); }
};

void BM_ReadLargeScript(benchmark::State& state) {
    ScriptFile file;
    readScriptEachRound(state, file.path.c_str());
    state.counters["lines"] = file.lines;
}
BENCHMARK(BM_ReadLargeScript)->Unit(benchmark::kMillisecond);

} // namespace

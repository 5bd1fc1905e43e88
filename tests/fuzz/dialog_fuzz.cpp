// Fuzz entry for the dialog loop: the shipped screen script's main screen
// run on any sequence of keystrokes and mouse reports, with every command a no-op, so that
// pull-downs, help popups, popups opened by selections, field editing and
// focus moves meet in any order. Whatever the keys, nothing is written
// outside the grid, the save areas or the bound buffers (the sanitizers
// watch), and when the keys run out the screen is left as the loop left it.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "screen_script/script_reader.h"
#include "terminal/terminal.h"

#ifndef TOLVANE_DEMO_SCRIPT
#define TOLVANE_DEMO_SCRIPT "examples/demo/tolvan.scr"
#endif

namespace {

int16_t noCommand(MenuItem*) {
    return 0;
}

int16_t quietReport(int16_t code, const char*) {
    return code;
}

// The launcher's command names, each bound to nothing.
std::vector<CommandBinding> idleCommands() {
    std::vector<CommandBinding> rows;
    for (const CommandBinding* c = commandTable; c->name; ++c)
        rows.push_back({c->name, noCommand});
    rows.push_back({nullptr, nullptr});
    return rows;
}

Screen* mainScreen() {
    static Screen* screen = [] {
        static const std::vector<CommandBinding> commands = idleCommands();
        FILE* f = std::fopen(TOLVANE_DEMO_SCRIPT, "r");
        if (!f) {
            std::fprintf(stderr, "dialog_fuzz: cannot open %s\n", TOLVANE_DEMO_SCRIPT);
            std::abort();
        }
        int16_t rc =
            readScreenScript(f, screenList, popupList, commands.data(), fieldTable, quietReport);
        std::fclose(f);
        ScreenList* node = rc == 0 ? lookupByName(screenList, "mainScreen") : nullptr;
        if (!node) std::abort();
        return static_cast<Screen*>(node->content);
    }();
    return screen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Screen* screen = mainScreen();
    for (const FieldBinding* f = fieldTable; f->name; ++f)
        std::memset(f->buffer, 0, f->size);
    memoryDeviceReset();
    termAttachDevice(&memoryDevice);
    termInit();
    // Each byte is a keystroke code; 0 takes the next byte as its scan code,
    // and 255 (a code without a keystroke) the next three as a mouse report:
    // button and press, column, row, anywhere on the grid and around it.
    auto& codes = memoryDeviceState.codes;
    static constexpr uint8_t buttons[] = {0, 1, 2, 3, 64, 65};
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 255 && i + 3 < size) {
            uint8_t b = data[i + 1];
            queueMouse(buttons[(b >> 1) % 6], (b & 1) != 0, data[i + 2] % 90 - 4,
                       data[i + 3] % 32 - 3);
            i += 3;
            continue;
        }
        codes.push_back(data[i]);
        if (data[i] == 0) codes.push_back(i + 1 < size ? data[++i] : 0);
    }
    try {
        runDialog(screen, modeDraw | modeInteract);
    } catch (const KeyQueueEmpty&) {
    }
    return 0;
}

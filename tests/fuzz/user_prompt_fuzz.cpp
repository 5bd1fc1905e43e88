// Fuzz entry for the prompt popup of a user program, driven with keys: any
// command text and mode, then any keys typed into the popup its prompts
// make (over the shipped script's main screen). Whatever the keys:
// - the popup ends with OK, Cancel or Esc, and puts the screen back as it
//   was;
// - typing changes only the prompts' values, each within its room (its
//   length, or its default if longer): the labels and every other byte of
//   the prompts' text area stay;
// - run through the menu's handler with the same keys, a popup that was
//   not confirmed starts nothing and gives its key back, and the screen
//   stays as it was; a confirmed one tries the start (of a program that is
//   nowhere, so nothing runs) and the handler says it did not start.
//
// Input: a mode byte, the command text, a NUL, then the keys: a byte from
// a blank to "~" types that character, any other byte is a key code.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_files.h"
#include "launcher/launcher.h"
#include "launcher/user_launch.h"
#include "screen_runtime/dialog.h"
#include "support/memory_device.h"
#include "terminal/terminal.h"

#ifndef TOLVANE_DEMO_SCRIPT
#define TOLVANE_DEMO_SCRIPT "examples/demo/tolvan.scr"
#endif

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "user_prompt_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

int16_t quietReport(int16_t code, const char*) {
    return code;
}

// The program every command starts with: found nowhere (PATH names an
// empty directory), so a confirmed popup never runs anything.
constexpr std::string_view nowhere = "tolvane-fuzz-nowhere ";

struct Setup {
    ScratchDir emptyPath{"tolvane-prompt-fuzz"};
    Setup() {
        setenv("PATH", emptyPath.path.c_str(), 1);
        FILE* f = std::fopen(TOLVANE_DEMO_SCRIPT, "r");
        if (!f) {
            std::fprintf(stderr, "user_prompt_fuzz: cannot open %s\n", TOLVANE_DEMO_SCRIPT);
            std::abort();
        }
        int16_t rc =
            readScreenScript(f, screenList, popupList, commandTable, fieldTable, quietReport);
        std::fclose(f);
        if (rc != 0) std::abort();
    }
};

void queueInput(std::string_view keys) {
    for (char c : keys) {
        auto b = static_cast<unsigned char>(c);
        if (b >= ' ' && b <= '~')
            queueText(std::string(1, c));
        else
            try {
                queueKey(static_cast<KeyCode>(1 + b % KeyCtrlU));
            } catch (const std::invalid_argument&) {
                // a key code no keystroke gives (Alt-0)
            }
    }
    // Whatever is left open closes.
    for (int i = 0; i < 4; ++i)
        queueKey(KeyEsc);
}

void freshScreen() {
    memoryDeviceReset();
    termAttachDevice(&memoryDevice);
    termInit();
    showScreen("mainScreen", screenList, modeDraw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Setup setup;
    if (size < 1) return 0;
    const char mode = "ouOx"[data[0] % 4];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return 0;
    const std::string text(rest.substr(0, nul));
    const std::string_view keys = rest.substr(nul + 1);

    // The popup on its own, its text area watched.
    freshScreen();
    UserPrompts prompts;
    collectUserPrompts(text, prompts);
    if (prompts.count == 0) return 0;
    const UserPrompts before = prompts;
    std::string labels[maxUserPrompts];
    for (int k = 0; k < prompts.count; ++k)
        labels[k] = prompts.prompts[k].label;
    uint8_t screen[gridBytes];
    std::memcpy(screen, screenCells, sizeof screen);
    UserPopup popup;
    buildUserPopup(prompts, popup);
    queueInput(keys);
    KeyCode r = 0;
    try {
        r = runPopup(popup.name, &popup.node);
    } catch (const KeyQueueEmpty&) {
        check(!"the popup closes on Esc");
    }
    check(r == KeyAltO || r == KeyAltC || r == KeyEsc);
    check(std::memcmp(screen, screenCells, sizeof screen) == 0);
    bool inValue[promptAreaSize] = {};
    for (int k = 0; k < prompts.count; ++k) {
        const UserPrompt& p = prompts.prompts[k];
        // A value has room for its length, or for its default if that is
        // longer.
        const size_t at = static_cast<size_t>(p.value - prompts.area);
        size_t defaultLen = std::strlen(before.area + at);
        size_t room = static_cast<size_t>(p.maxLen) > defaultLen ? p.maxLen : defaultLen;
        check(std::strcmp(p.label, labels[k].c_str()) == 0);
        check(std::strlen(p.value) <= room);
        for (size_t i = 0; i <= room; ++i)
            inValue[at + i] = true;
    }
    for (size_t i = 0; i < promptAreaSize; ++i)
        check(inValue[i] || prompts.area[i] == before.area[i]);

    // The same keys through the menu's handler.
    freshScreen();
    std::memcpy(screen, screenCells, sizeof screen);
    std::string program = mode + std::string(nowhere) + text;
    MenuItem item{};
    item.label = const_cast<char*>("Fuzz");
    item.command = runUserProgram;
    item.program = program.data();
    queueInput(keys);
    int16_t result = 0;
    try {
        result = runUserProgram(&item);
    } catch (const KeyQueueEmpty&) {
        check(!"every popup closes on Esc");
    }
    if (r != KeyAltO) {
        check(result == r);
        check(std::memcmp(screen, screenCells, sizeof screen) == 0);
        check(memoryDeviceState.suspends == 0);
    } else {
        check(result == -1);
    }
    return 0;
}

// Fuzz entry for the screen runtime on any screen script: the input is a
// script, a NUL byte, then keystroke codes. The script is read with every
// command a no-op (a line the reader stops on is dropped and the rest read
// again); its first screen is drawn and run on the keys, then each
// of its first popups is run on the same keys from that screen.
//
// Whatever the script places where (popups and pull-downs off the grid or
// larger than it, lists longer than the screen), the work per key stays
// bounded: the input is cut to a script of 16 KB and 1,000 keys, and every
// save area is at most the grid's size, which the entry checks, so what a
// key costs is bounded by the script's size and the grid, never by the
// numbers in it. After each popup, however it ended, the write position and
// the style stack are what they were before it, and so is the screen
// wherever the script keeps each popup's items inside its rectangle and
// names no missing popup.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "screen_script/script_reader.h"
#include "terminal/terminal.h"

namespace {

constexpr size_t mostScriptBytes = 16 * 1024;
constexpr size_t mostKeys = 1000;
constexpr int mostPopupsRun = 4;

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "script_dialog_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

int16_t noCommand(MenuItem*) {
    return 0;
}

int16_t quietReport(int16_t code, const char*) {
    return code;
}

const std::vector<CommandBinding>& idleCommands() {
    static const std::vector<CommandBinding> rows = [] {
        std::vector<CommandBinding> r;
        for (const CommandBinding* c = commandTable; c->name; ++c)
            r.push_back({c->name, noCommand});
        r.push_back({nullptr, nullptr});
        return r;
    }();
    return rows;
}

// Save areas never hold more than the grid.
uint8_t* gridSizedHeap(size_t bytes) {
    check(bytes <= sizeof screenCells);
    return new (std::nothrow) uint8_t[bytes];
}

void queueKeyCodes(const std::vector<int>& keys) {
    memoryDeviceState.codes = keys;
    memoryDeviceState.next = 0;
}

// Runs `run` until it returns or the keys run out.
template <class Run> void untilKeysEnd(Run run) {
    try {
        run();
    } catch (const KeyQueueEmpty&) {
    }
}

bool popupExists(const char* name) {
    return !name || lookupByName(popupList, name);
}

bool inside(const Popup& p, int left, int row, int right) {
    return left >= p.left && right <= p.right && row >= p.top && row <= p.bottom;
}

bool textInside(const Popup& p, const TextItem& t) {
    return inside(p, t.col, t.row, t.col + static_cast<int>(std::strlen(t.text)) - 1);
}

// Whether the screen after a popup can be compared with the one before:
// every popup the items name exists (a missing one is reported on the
// screen outside any popup, as designed), and every popup's items lie
// inside its rectangle (one placed beyond it is drawn where nothing saved
// the cells).
bool screenComparable() {
    for (ScreenList* list : {screenList, popupList}) {
        for (ScreenList* node = list; node->name; node = node->next) {
            const Popup* popup = list == popupList ? static_cast<Popup*>(node->content) : nullptr;
            Screen* body = popup ? popup->body : static_cast<Screen*>(node->content);
            for (ScreenItem* it = body->items; it; it = it->next) {
                if (it->kind == KindText) {
                    if (popup && !textInside(*popup, *static_cast<TextItem*>(it->data)))
                        return false;
                } else if (it->kind == KindSelection) {
                    auto* sel = static_cast<SelectionItem*>(it->data);
                    if ((sel->flags & SelectionOpensPopup) && !popupExists(sel->popupName))
                        return false;
                    if (popup && sel->label && !textInside(*popup, *sel->label)) return false;
                } else if (it->kind == KindField) {
                    auto* f = static_cast<FieldItem*>(it->data);
                    if (popup && !inside(*popup, f->col, f->row, f->col + f->width - 1))
                        return false;
                } else if (it->kind == KindMenuBar) {
                    if (popup) return false; // drawn on row 1, wherever the popup is
                    for (auto* h = static_cast<MenuHeading*>(it->data); h; h = h->next) {
                        if (!popupExists(h->helpPopup)) return false;
                        for (MenuItem* m = h->items; m; m = m->next)
                            if (!popupExists(m->helpPopup)) return false;
                    }
                }
            }
        }
    }
    return true;
}

// The physical line of the script the reader stopped on.
void noteLine(void* context, bool userFile, int line, const char*) {
    if (!userFile) *static_cast<int*>(context) = line;
}
void noRecord(void*, ScriptRecordKind, void*, int, int) {}

// Removes physical line `line` (1-based) from `text`; false when it has none.
bool dropLine(std::string& text, int line) {
    size_t from = 0;
    for (int i = 1; i < line; ++i) {
        from = text.find('\n', from);
        if (from == std::string::npos) return false;
        ++from;
    }
    if (from >= text.size()) return false;
    size_t to = text.find('\n', from);
    text.erase(from, to == std::string::npos ? std::string::npos : to - from + 1);
    return true;
}

// Reads the script into a fresh model. A mutated script mostly fails on
// one line, and the reader stops there; that line is dropped and the rest
// read again, a few times, so that most inputs reach the runtime.
bool readScript(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (int attempt = 0; attempt < 8 && !text.empty(); ++attempt) {
        resetScreenModel();
        int stoppedAt = 0;
        ScriptObserver observer{&stoppedAt, noteLine, noRecord};
        scriptObserver = &observer;
        FILE* f = fmemopen(text.data(), text.size(), "r");
        int16_t rc = f ? readScreenScript(f, screenList, popupList, idleCommands().data(),
                                          fieldTable, quietReport)
                       : -1;
        if (f) std::fclose(f);
        scriptObserver = nullptr;
        if (rc == 0) return true;
        if (!f || !dropLine(text, stoppedAt)) break;
    }
    resetScreenModel();
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const uint8_t* scriptEnd = nul ? nul : end;
    size_t scriptSize = std::min(static_cast<size_t>(scriptEnd - data), mostScriptBytes);
    // Each key byte is a keystroke code; 0 takes the next byte as its scan code.
    std::vector<int> keys;
    for (const uint8_t* p = nul ? nul + 1 : end; p < end && keys.size() < mostKeys; ++p) {
        keys.push_back(*p);
        if (*p == 0) keys.push_back(p + 1 < end ? *++p : 0);
    }

    if (!readScript(data, scriptSize)) return 0;
    for (const FieldBinding* f = fieldTable; f->name; ++f)
        std::memset(f->buffer, 0, f->size);
    uint8_t* (*defaultHeap)(size_t) = saveAreaHeap;
    saveAreaHeap = gridSizedHeap;
    memoryDeviceReset();
    termAttachDevice(&memoryDevice);
    termInit();

    if (screenList->name) {
        auto* screen = static_cast<Screen*>(screenList->content);
        runDialog(screen, modeDraw);
        queueKeyCodes(keys);
        untilKeysEnd([&] { runDialog(screen, modeInteract); });
    }

    bool comparable = screenComparable();
    int popupsRun = 0;
    for (ScreenList* node = popupList; node->name && popupsRun < mostPopupsRun;
         node = node->next, ++popupsRun) {
        std::vector<uint8_t> before(screenCells, screenCells + sizeof screenCells);
        int16_t col = cursorCol, row = cursorRow;
        int depth = styleDepth;
        uint16_t attr = currentAttr;
        queueKeyCodes(keys);
        untilKeysEnd([&] { runPopup(node->name, popupList); });
        if (comparable) check(std::memcmp(before.data(), screenCells, sizeof screenCells) == 0);
        check(cursorCol == col && cursorRow == row);
        check(styleDepth == depth && currentAttr == attr);
    }

    saveAreaHeap = defaultHeap;
    resetScreenModel();
    return 0;
}

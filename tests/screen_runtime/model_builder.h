// Small helpers that build screens, popups, menu bars and their items into
// the script arena, as the script reader would, for the runtime tests.
#pragma once

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "screen_script/screen_model.h"
#include "terminal/terminal.h"

namespace model {

template <class T> T* make() {
    T* p = static_cast<T*>(arenaAlloc(sizeof(T)));
    *p = T{};
    return p;
}

inline char* str(const char* s) {
    return arenaStrdup(s);
}

// Fills the closing node of `list` and appends a fresh one.
inline void addToList(ScreenList* list, const char* name, void* content) {
    ScreenList* node = list;
    while (node->name)
        node = node->next;
    node->content = content;
    node->name = str(name);
    node->next = make<ScreenList>();
}

// Appends items to one Screen in script order.
struct Items {
    Screen* screen = nullptr;
    ScreenItem* last = nullptr;
    ScreenItem* barItem = nullptr;

    ScreenItem* add(ItemKind kind, void* data) {
        auto* item = make<ScreenItem>();
        item->kind = kind;
        item->data = data;
        if (last)
            last->next = item;
        else
            screen->items = item;
        last = item;
        return item;
    }

    TextItem* text(int col, int row, const char* s) {
        auto* t = make<TextItem>();
        t->col = static_cast<int16_t>(col);
        t->row = static_cast<int16_t>(row);
        t->text = str(s);
        add(KindText, t);
        return t;
    }

    // A selection that ends the dialog with its key.
    SelectionItem* selection(KeyCode key, const char* label = nullptr, int col = 0, int row = 0,
                             CommandHandler command = nullptr) {
        auto* sel = make<SelectionItem>();
        sel->key = key;
        sel->command = command;
        if (label) {
            sel->label = make<TextItem>();
            sel->label->col = static_cast<int16_t>(col);
            sel->label->row = static_cast<int16_t>(row);
            sel->label->text = str(label);
        }
        add(KindSelection, sel);
        return sel;
    }

    SelectionItem* popupSelection(KeyCode key, const char* popup, const char* label = nullptr,
                                  int col = 0, int row = 0) {
        SelectionItem* sel = selection(key, label, col, row);
        sel->flags = SelectionOpensPopup;
        sel->popupName = str(popup);
        return sel;
    }

    FieldItem* field(int col, int row, int width, char* buffer, int maxLen = -1,
                     uint16_t attrs = 0) {
        auto* f = make<FieldItem>();
        f->col = static_cast<int16_t>(col);
        f->row = static_cast<int16_t>(row);
        f->width = static_cast<int16_t>(width);
        f->maxLen = static_cast<int16_t>(maxLen < 0 ? width : maxLen);
        f->attrs = attrs;
        f->buffer = buffer;
        add(KindField, f);
        return f;
    }

    // A heading appended to the screen's menu bar (made on first use).
    MenuHeading* heading(const char* label, KeyCode hotKey = 0) {
        auto* h = make<MenuHeading>();
        h->label = str(label);
        h->hotKey = hotKey;
        if (!barItem) {
            barItem = add(KindMenuBar, h);
        } else {
            auto* prev = static_cast<MenuHeading*>(barItem->data);
            while (prev->next)
                prev = prev->next;
            prev->next = h;
        }
        return h;
    }
};

inline MenuItem* item(MenuHeading* heading, const char* label, KeyCode hotKey = 0,
                      CommandHandler command = nullptr) {
    auto* it = make<MenuItem>();
    it->label = str(label);
    it->hotKey = hotKey;
    it->command = command;
    if (!heading->items) {
        heading->items = it;
    } else {
        MenuItem* prev = heading->items;
        while (prev->next)
            prev = prev->next;
        prev->next = it;
    }
    noteMenuChanged();
    return it;
}

inline Items screen(const char* name, const char* title = "") {
    Items items;
    items.screen = make<Screen>();
    items.screen->title = title ? str(title) : nullptr;
    addToList(screenList, name, items.screen);
    return items;
}

// A popup of the given frame rectangle; its body takes the items.
inline Items popup(const char* name, int left, int top, int right, int bottom, StyleIndex style = 4,
                   Popup** out = nullptr) {
    auto* p = make<Popup>();
    p->left = static_cast<int16_t>(left);
    p->top = static_cast<int16_t>(top);
    p->right = static_cast<int16_t>(right);
    p->bottom = static_cast<int16_t>(bottom);
    p->style = style;
    p->body = make<Screen>();
    addToList(popupList, name, p);
    if (out) *out = p;
    Items items;
    items.screen = p->body;
    return items;
}

// Commands that record how they were called.
struct CommandCall {
    MenuItem* item;
    uint16_t cursorShape;
    std::string note; // whatever the test's observer wrote down
};
inline std::vector<CommandCall> calls;
inline std::function<std::string(MenuItem*)> observer;

inline int16_t recordCommand(MenuItem* item) {
    calls.push_back({item, termGetCursorShape(), observer ? observer(item) : std::string()});
    return 0;
}

} // namespace model

// A palette in which every style has an attribute of its own, so that a
// cell's attribute tells which style wrote it.
constexpr uint16_t testPalette[8] = {0x07, 0x1F, 0x2F, 0x3E, 0x4F, 0x5E, 0x6F, 0x70};
inline uint8_t styleAttr(int style) {
    return static_cast<uint8_t>(testPalette[style]);
}

// A fresh terminal and device; the model stays.
inline void restartTerminal(bool mono = false) {
    memoryDeviceReset(mono);
    termAttachDevice(&memoryDevice);
    termInit();
    std::memcpy(palette, testPalette, sizeof palette);
    std::memset(screenCells, 0, sizeof screenCells);
}

// Every runtime test starts on a fresh terminal and an empty model.
inline void startRuntimeTest(bool mono = false) {
    restartTerminal(mono);
    resetScreenModel();
    model::calls.clear();
    model::observer = nullptr;
    editUserProgramHook = nullptr;
}

// The whole grid, for comparing screens before and after.
inline std::vector<uint8_t> gridSnapshot() {
    return std::vector<uint8_t>(screenCells, screenCells + sizeof screenCells);
}

// Queues keystrokes written as text with key names in angle brackets:
// "ab<Left><Enter><AltQ><F1><BTab><^U>".
inline void queueScript(std::string_view script) {
    static const struct {
        const char* name;
        KeyCode key;
    } names[] = {{"Left", KeyLeft}, {"Right", KeyRight},  {"Up", KeyUp},     {"Down", KeyDown},
                 {"Esc", KeyEsc},   {"Enter", KeyEnter},  {"Tab", KeyTab},   {"BTab", KeyBackTab},
                 {"Del", KeyDel},   {"BS", KeyBackspace}, {"Home", KeyHome}, {"End", KeyEnd},
                 {"Ins", KeyIns},   {"AltF1", KeyAltF1},  {"^E", KeyCtrlE},  {"^K", KeyCtrlK},
                 {"^U", KeyCtrlU},  {"PgUp", KeyPgUp},    {"PgDn", KeyPgDn}};
    while (!script.empty()) {
        if (script[0] != '<') {
            size_t n = script.find('<');
            queueText(script.substr(0, n));
            script.remove_prefix(n == std::string_view::npos ? script.size() : n);
            continue;
        }
        size_t close = script.find('>');
        std::string name(script.substr(1, close - 1));
        script.remove_prefix(close + 1);
        KeyCode key = 0;
        for (const auto& n : names)
            if (name == n.name) key = n.key;
        if (name.size() >= 2 && name[0] == 'F' && name != "F")
            key = static_cast<KeyCode>(KeyF1 + std::stoi(name.substr(1)) - 1);
        if (name.size() == 4 && name.compare(0, 3, "Alt") == 0) {
            char c = name[3];
            key = c >= '0' && c <= '9' ? static_cast<KeyCode>(KeyAlt0 + (c - '0'))
                                       : static_cast<KeyCode>(KeyAltA + (c - 'A'));
        }
        if (key == 0) throw std::invalid_argument("unknown key name " + name);
        queueKey(key);
    }
}

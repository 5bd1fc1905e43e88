// Drawing and covering the screen: a main screen with a menu bar, a
// pull-down opened and closed, a popup opened and closed; a popup far larger
// than the grid and a pull-down of 40,000 items.
#include <benchmark/benchmark.h>

#include <cstring>

#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "screen_script/screen_model.h"
#include "terminal/terminal.h"

namespace {

template <class T> T* make() {
    T* p = static_cast<T*>(arenaAlloc(sizeof(T)));
    *p = T{};
    return p;
}

char* str(const char* s) {
    return arenaStrdup(s);
}

int16_t noCommand(MenuItem*) {
    return 0;
}

void append(Screen* screen, ScreenItem*& last, ItemKind kind, void* data) {
    auto* item = make<ScreenItem>();
    item->kind = kind;
    item->data = data;
    (last ? last->next : screen->items) = item;
    last = item;
}

void addToList(ScreenList* list, const char* name, void* content) {
    while (list->name)
        list = list->next;
    list->content = content;
    list->name = str(name);
    list->next = make<ScreenList>();
}

// A main screen like the launcher's: a title, a few texts and a menu bar of
// five headings with six items each.
struct Model {
    Screen* main = nullptr;
    MenuHeading* tools = nullptr;
    MenuHeading* longMenu = nullptr;
    char field[32] = "scott";
    Model() {
        memoryDeviceReset();
        termAttachDevice(&memoryDevice);
        termInit();
        resetScreenModel();
        main = make<Screen>();
        main->title = str("Tolvane Launcher 1.04");
        ScreenItem* last = nullptr;
        for (int row = 5; row <= 20; row += 3) {
            auto* t = make<TextItem>();
            t->row = static_cast<int16_t>(row);
            t->col = 10;
            t->text = str("A line of text on the main screen");
            append(main, last, KindText, t);
        }
        MenuHeading* prev = nullptr;
        for (const char* label : {"File", "Tools", "Network", "Options", "User"}) {
            auto* h = make<MenuHeading>();
            h->label = str(label);
            MenuItem* prevItem = nullptr;
            for (const char* itemLabel :
                 {"Quillet", "Brisel forms", "Carteo menus", "-", "Scrivo reports", "Shell"}) {
                auto* it = make<MenuItem>();
                it->label = str(itemLabel);
                it->command = itemLabel[0] == '-' ? nullptr : noCommand;
                (prevItem ? prevItem->next : h->items) = it;
                prevItem = it;
            }
            if (prev)
                prev->next = h;
            else
                append(main, last, KindMenuBar, h);
            prev = h;
            if (!tools && std::strcmp(label, "Tools") == 0) tools = h;
        }
        addToList(screenList, "mainScreen", main);

        auto* popup = make<Popup>();
        popup->left = 20;
        popup->top = 8;
        popup->right = 59;
        popup->bottom = 17;
        popup->style = 4;
        popup->body = make<Screen>();
        ScreenItem* plast = nullptr;
        auto* t = make<TextItem>();
        t->row = 10;
        t->col = 22;
        t->text = str("Program failed to start");
        append(popup->body, plast, KindText, t);
        auto* f = make<FieldItem>();
        f->row = 12;
        f->col = 22;
        f->width = 20;
        f->maxLen = 20;
        f->buffer = field;
        append(popup->body, plast, KindField, f);
        addToList(popupList, "popNews", popup);

        // A popup far larger than the grid: only its part on the grid is
        // saved, cleared and put back.
        auto* huge = make<Popup>();
        *huge = *popup;
        huge->left = huge->top = -16000;
        huge->right = huge->bottom = 16000;
        addToList(popupList, "popHuge", huge);

        // A pull-down of 40,000 items, shown as a window that scrolls.
        longMenu = make<MenuHeading>();
        longMenu->label = str("Programs");
        longMenu->col = 4;
        MenuItem** link = &longMenu->items;
        for (int i = 0; i < 40000; ++i) {
            auto* it = make<MenuItem>();
            it->label = str("A user program");
            it->command = noCommand;
            *link = it;
            link = &it->next;
        }
        runDialog(main, modeDraw);
    }
};

void BM_DrawMainScreen(benchmark::State& state) {
    Model m;
    for (auto _ : state) {
        runDialog(m.main, modeDraw);
        benchmark::DoNotOptimize(screenCells);
    }
}
BENCHMARK(BM_DrawMainScreen);

void BM_OpenAndClosePullDown(benchmark::State& state) {
    Model m;
    PullDownState pd;
    for (auto _ : state) {
        openPullDown(pd, m.tools);
        closePullDown(pd);
        benchmark::DoNotOptimize(screenCells);
    }
}
BENCHMARK(BM_OpenAndClosePullDown);

// The popup holds no selection, so it opens (animation, frame, items) and
// closes again at once.
void BM_OpenAndClosePopup(benchmark::State& state) {
    Model m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runPopup("popNews", popupList));
    }
}
BENCHMARK(BM_OpenAndClosePopup);

void BM_OpenAndCloseHugePopup(benchmark::State& state) {
    Model m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runPopup("popHuge", popupList));
    }
}
BENCHMARK(BM_OpenAndCloseHugePopup);

// Opening the long pull-down, Up to its last item (the window jumps
// there), then closing it.
void BM_LongPullDownToItsLastItem(benchmark::State& state) {
    Model m;
    PullDownState pd;
    for (auto _ : state) {
        openPullDown(pd, m.longMenu);
        MenuItem* last = m.longMenu->items;
        while (last->next)
            last = last->next;
        highlightItem(pd, last);
        closePullDown(pd);
        benchmark::DoNotOptimize(screenCells);
    }
}
BENCHMARK(BM_LongPullDownToItsLastItem)->Unit(benchmark::kMicrosecond);

} // namespace

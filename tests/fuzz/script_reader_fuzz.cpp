// Fuzz entry for the screen script reader, with the launcher's own tables:
// any file must read to a model whose every record is whole (names and
// texts terminated, fields within their buffers, menus never empty), or
// stop with a code 1..13.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher.h"
#include "screen_script/script_reader.h"

namespace {

int16_t reportedCode;
int16_t noteError(int16_t code, const char* line) {
    reportedCode = code;
    if (line) (void)std::strlen(line);
    return code;
}

// A broken invariant is reported and ends the run, as a fuzzer expects.
#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "script_reader_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

size_t touch(const char* s) {
    return s ? std::strlen(s) : 0;
}

size_t bufferSize(const char* buffer) {
    for (const FieldBinding* f = fieldTable; f->name; ++f)
        if (f->buffer == buffer) return f->size;
    return 0;
}

void checkMenu(const MenuHeading* h) {
    for (; h; h = h->next) {
        touch(h->label);
        touch(h->helpPopup);
        check(h->items != nullptr);
        for (const MenuItem* it = h->items; it; it = it->next) {
            touch(it->label);
            touch(it->helpPopup);
            touch(it->program);
            check(it->label && (it->label[0] == '-' || it->command));
        }
    }
}

void checkScreen(const Screen* s) {
    check(s != nullptr);
    touch(s->title);
    for (const ScreenItem* item = s->items; item; item = item->next) {
        switch (item->kind) {
        case KindText:
            touch(static_cast<const TextItem*>(item->data)->text);
            break;
        case KindSelection: {
            auto* sel = static_cast<const SelectionItem*>(item->data);
            if (sel->label) touch(sel->label->text);
            if (sel->flags & SelectionOpensPopup) check(sel->popupName != nullptr);
            touch(sel->popupName);
            break;
        }
        case KindField: {
            auto* f = static_cast<const FieldItem*>(item->data);
            size_t size = bufferSize(f->buffer);
            // A negative maxLen is read as given: such a field takes no text.
            check(size > 0 && f->maxLen < static_cast<long>(size));
            break;
        }
        case KindMenuBar:
            checkMenu(static_cast<const MenuHeading*>(item->data));
            break;
        default:
            check(false);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetScreenModel();
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    reportedCode = -1;
    int16_t rc = readScreenScript(file, screenList, popupList, commandTable, fieldTable, noteError);
    std::fclose(file);
    check(rc >= 0 && rc <= 13);
    check(rc == 3 || reportedCode == rc); // told once, with what it returns
    // A definition is named when it starts; one left open by an error ends
    // its list.
    for (const ScreenList* n = screenList; n && n->name; n = n->next)
        checkScreen(static_cast<const Screen*>(n->content));
    for (const ScreenList* n = popupList; n && n->name; n = n->next)
        checkScreen(static_cast<const Popup*>(n->content)->body);
    resetScreenModel();
    return 0;
}

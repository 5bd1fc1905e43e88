// Fuzz entry for field editing: a field of any geometry (off the screen,
// zero or negative width, maxLen below, at or above its width, negative),
// bound to a buffer of exactly the size the reader allows, with any text in
// it, takes any sequence of editing keys in both modes. The buffer must
// never be written past, its text must stay within maxLen (or the length it
// started with), and the cursor must stay on the field: in its window or
// one cell past it.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/memory_device.h"
#include "screen_runtime/field_edit.h"
#include "terminal/terminal.h"

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "field_edit_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t next() { return pos < size ? data[pos++] : 0; }
    bool more() const { return pos < size; }
};

using EditingKey = void (*)(FieldCursor&, FieldItem*, uint8_t op);

// Key bytes 3..9; 0..2 type the byte that follows.
const EditingKey editingKeys[] = {
    [](FieldCursor& c, FieldItem* f, uint8_t) { fieldCursorLeft(c, f); },
    [](FieldCursor& c, FieldItem* f, uint8_t) { fieldCursorRight(c, f); },
    [](FieldCursor& c, FieldItem* f, uint8_t) { fieldHome(c, f); },
    [](FieldCursor& c, FieldItem* f, uint8_t) { fieldEnd(c, f); },
    [](FieldCursor& c, FieldItem* f, uint8_t) { fieldDelete(c, f); },
    [](FieldCursor& c, FieldItem* f, uint8_t) { fieldBackspace(c, f); },
    [](FieldCursor& c, FieldItem* f, uint8_t op) {
        if (op & 0x80)
            trimField(f); // as every command and the dialog's end do
        else if (op & 0x40)
            fieldClear(c, f);
        else if (op & 0x20)
            fieldCutToEnd(c, f);
        else
            fieldToggleInsert(c);
    },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        memoryDeviceReset();
        termAttachDevice(&memoryDevice);
        termInit();
        return true;
    }();
    (void)started;

    Input in{data, size};
    size_t bufferSize = 1 + in.next() % 130;
    FieldItem field{};
    field.col = static_cast<int16_t>(static_cast<int8_t>(in.next()) % 90);
    field.row = static_cast<int16_t>(static_cast<int8_t>(in.next()) % 30);
    field.width = static_cast<int16_t>(static_cast<int8_t>(in.next()) % 100);
    // As the reader leaves it: at most the buffer's size - 1, maybe negative.
    int maxLen = static_cast<int>(in.next() % (bufferSize + 3)) - 3;
    field.maxLen = static_cast<int16_t>(maxLen);
    field.attrs = in.next();
    size_t textLength = in.next() % bufferSize;

    // Exactly the bytes the binding promises, so that a write past them is
    // caught.
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    std::memset(buffer.get(), 0, bufferSize);
    for (size_t i = 0; i < textLength; ++i) {
        char c = static_cast<char>(in.next());
        buffer[i] = c ? c : ' ';
    }
    field.buffer = buffer.get();

    FieldCursor cur;
    cur.insert = in.next() & 1;
    focusField(cur, &field);
    size_t limit = static_cast<size_t>(maxLen > 0 ? maxLen : 0);
    if (textLength > limit) limit = textLength;
    int width = field.width;

    while (in.more()) {
        uint8_t op = in.next();
        if (op % 10 < 3)
            fieldTypeChar(cur, &field, static_cast<char>(in.next()));
        else
            editingKeys[op % 10 - 3](cur, &field, op);
        check(std::memchr(buffer.get(), '\0', bufferSize) != nullptr);
        check(std::strlen(buffer.get()) <= limit);
        check(field.scroll >= 0);
        check(cur.col >= field.col); // else the keys act before the buffer
        // A window of no cells has no place for the cursor to stay in.
        if (width > 0) check(cur.col <= field.col + width);
        check(cur.row == field.row);
    }
    return 0;
}

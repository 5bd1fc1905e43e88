// A terminal emulator in memory (libvterm) that the device's output is fed
// into, read back as characters, colours and cursor state.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

struct EmulatedScreen {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursorVisible = true;
    int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool cursorBlink = true;
    bool altScreen = false;
    int mouseMode = VTERM_PROP_MOUSE_NONE; // the mouse reports the program asked for
    std::string replies;                   // what the emulator answers (device queries)

    EmulatedScreen(int rows = 25, int cols = 80) {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        static VTermScreenCallbacks callbacks{};
        callbacks.settermprop = &EmulatedScreen::onProp;
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_output_set_callback(vt, &EmulatedScreen::onOutput, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~EmulatedScreen() { vterm_free(vt); }
    EmulatedScreen(const EmulatedScreen&) = delete;
    EmulatedScreen& operator=(const EmulatedScreen&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

    // 1-based column and row, as the grid counts them.
    VTermScreenCell cell(int col, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
    // The character shown, with an empty cell as a blank.
    uint32_t charAt(int col, int row) const {
        uint32_t ch = cell(col, row).chars[0];
        return ch == 0 ? ' ' : ch;
    }
    // A row's text as UTF-8.
    std::string rowText(int row, int from = 1, int to = 80) const {
        std::string s;
        for (int col = from; col <= to; ++col) {
            uint32_t ch = charAt(col, row);
            if (ch < 0x80) {
                s.push_back(static_cast<char>(ch));
            } else if (ch < 0x800) {
                s.push_back(static_cast<char>(0xC0 | (ch >> 6)));
                s.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
            } else {
                s.push_back(static_cast<char>(0xE0 | (ch >> 12)));
                s.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
                s.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
            }
        }
        return s;
    }
    VTermPos cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        return p;
    }

    // Palette index of a colour, -1 for the terminal's default colour.
    static int colourIndex(const VTermColor& c) {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
        return -2;
    }

  private:
    static int onProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<EmulatedScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            self->cursorVisible = val->boolean;
        else if (prop == VTERM_PROP_CURSORSHAPE)
            self->cursorShape = val->number;
        else if (prop == VTERM_PROP_CURSORBLINK)
            self->cursorBlink = val->boolean;
        else if (prop == VTERM_PROP_ALTSCREEN)
            self->altScreen = val->boolean;
        else if (prop == VTERM_PROP_MOUSE)
            self->mouseMode = val->number;
        return 1;
    }
    static void onOutput(const char* s, size_t len, void* user) {
        static_cast<EmulatedScreen*>(user)->replies.append(s, len);
    }
};

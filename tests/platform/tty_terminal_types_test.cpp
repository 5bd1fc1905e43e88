// The renderer on real terminfo entries, in and outside UTF-8: a scripted
// session of frames read back through a terminal emulator and compared with
// the grid cell by cell, so a capability used wrongly shows as a wrong cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grid_on_screen.h"
#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_output.h"
#include "platform/tty/tty_terminfo.h"
#include "screen_grid.h"
#include "vterm_screen.h"

namespace {

using grid_on_screen::firstDifference;

struct Frame {
    const char* what;
    Grid grid;
    int16_t col, row;
    uint16_t shape;
};

// A launcher's session: the main screen, a pull-down opened, its highlight
// moved and closed, a popup with a field and blinking text, a blank screen.
std::vector<Frame> session() {
    std::vector<Frame> frames;
    Grid main(0xB0, 0x71);
    main.fill(1, 1, 80, 1, ' ', 0x70);
    main.text(4, 1, "Tools  System  Programs", 0x70);
    main.put(4, 1, 'T', 0x74);
    main.box(16, 5, 63, 11, true, 0x1F);
    main.text(34, 7, "Tolvane 1.04", 0x1E);
    main.fill(1, 25, 80, 25, ' ', 0x30);
    main.text(1, 25, "F1 Help  Alt+T/S/P Menus  F10 Quit", 0x30);
    main.fill(70, 24, 80, 24, 0xB1, 0x07);
    main.fill(75, 23, 80, 23, 0xB2, 0x08);
    frames.push_back({"main screen", main, 1, 1, 0x2020});

    Grid menu = main;
    menu.box(3, 2, 28, 9, false, 0x70);
    const char* items[] = {
        "Quillet query tool", "Forms overview", "Run Form...", "Import", "Export",
        "Scrivo reports"};
    for (int i = 0; i < 6; ++i)
        menu.text(4, 3 + i, items[i], 0x70);
    Grid first = menu;
    first.fill(4, 3, 27, 3, ' ', 0x0F);
    first.text(4, 3, items[0], 0x0F);
    frames.push_back({"pull-down open", first, 4, 3, 0x2020});
    Grid second = menu;
    second.fill(4, 4, 27, 4, ' ', 0x0F);
    second.text(4, 4, items[1], 0x0F);
    frames.push_back({"highlight moved", second, 4, 4, 0x2020});
    frames.push_back({"pull-down closed", main, 1, 1, 0x2020});

    Grid popup = main;
    popup.box(20, 8, 60, 16, true, 0x4F);
    popup.text(24, 10, "Connect string:", 0x4F);
    popup.fill(40, 10, 58, 10, ' ', 0x1E);
    popup.text(40, 10, "scott", 0x1E);
    popup.text(24, 12, "Not logged in", 0xCE); // blinking
    popup.fill(24, 14, 56, 14, ' ', 0x07);
    popup.put(30, 14, 0x00, 0x07);
    popup.fill(21, 15, 59, 15, ' ', 0x00);
    popup.text(21, 15, "hidden", 0x00);
    frames.push_back({"popup", popup, 45, 10, 0x0607});
    Grid typed = popup;
    typed.text(45, 10, "/tiger", 0x1E);
    frames.push_back({"typing in a field", typed, 51, 10, 0x0207});
    frames.push_back({"popup closed", main, 1, 1, 0x2020});
    Grid scattered = main;
    for (int i = 0; i < 40; ++i)
        scattered.put(1 + (i * 37) % 80, 2 + (i * 7) % 23, static_cast<uint8_t>('a' + i % 26),
                      static_cast<uint8_t>(0x10 + i));
    scattered.put(80, 25, 'Z', 0x30);
    frames.push_back({"scattered changes", scattered, 80, 25, 0x2020});
    frames.push_back({"cleared for the end", Grid(' ', 0x07), 1, 1, 0x0607});
    return frames;
}

struct Case {
    const char* term;
    bool utf8;
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.term;
    for (char& c : name)
        if (c == '-') c = '_';
    return name + (info.param.utf8 ? "_Utf8" : "_C");
}

class TerminalTypes : public testing::TestWithParam<Case> {};

TtyCaps capsFor(const Case& c) {
    TtyCaps caps;
    caps.utf8 = c.utf8;
    KeyDecoder decoder;
    keyDecoderInit(decoder, ByteSource{}, c.utf8);
    EXPECT_TRUE(loadTerminfo(c.term, caps, decoder)) << c.term;
    caps.monochrome = caps.colours < 8;
    return caps;
}

TEST_P(TerminalTypes, ScriptedSessionShowsTheGridCellByCell) {
    TtyCaps caps = capsFor(GetParam());
    TtyRenderer r;
    ttyRendererInit(r, caps, 80, 25);
    EmulatedScreen emu;
    vterm_set_utf8(emu.vt, caps.utf8 ? 1 : 0);
    for (const Frame& f : session()) {
        std::string_view out = ttyRenderFrame(r, f.grid.cells, f.col, f.row, f.shape);
        EXPECT_EQ(out.find("$<"), std::string_view::npos) << f.what << ": padding sent";
        if (!caps.utf8) {
            for (char c : out)
                ASSERT_LT(static_cast<uint8_t>(c), 0x80) << f.what << ": UTF-8 outside UTF-8";
        }
        emu.feed(out);
        ASSERT_EQ(firstDifference(emu, caps, f.grid.cells, 80, 25, caps.avoidLastCell), "")
            << f.what;
        EXPECT_EQ(emu.cursor().col, f.col - 1) << f.what;
        EXPECT_EQ(emu.cursor().row, f.row - 1) << f.what;
        EXPECT_EQ(emu.cursorVisible, (f.shape & 0x2000) == 0) << f.what;
    }
    // The shaded background and the boxes as line drawing, also outside
    // UTF-8: every one of these entries has the set.
    Frame main = session().front();
    emu.feed(ttyRenderFrame(r, main.grid.cells, 1, 1, 0x2020));
    EXPECT_EQ(emu.charAt(1, 2),
              0x2591u + (caps.utf8 ? 0u : 1u)); // light shade, or the checker board
    EXPECT_EQ(emu.charAt(16, 5), caps.utf8 ? 0x2554u : 0x250Cu); // a corner
    // A child scribbles and leaves its modes; the next frame clears and
    // paints everything again.
    emu.feed(ttyRenderRelease(r));
    emu.feed("\x1b[2J\x1b[5;10r\x1b[41;5m\x1b(0\x1b[Hchild");
    ttyRendererForgetModes(r); // as the device does when it takes the terminal back
    ttyRendererInvalidate(r);
    Frame last = session().front();
    emu.feed(ttyRenderFrame(r, last.grid.cells, 1, 1, 0x2020));
    EXPECT_EQ(firstDifference(emu, caps, last.grid.cells, 80, 25, caps.avoidLastCell), "");
}

INSTANTIATE_TEST_SUITE_P(TtyOutput, TerminalTypes,
                         testing::Values(Case{"xterm-256color", true},
                                         Case{"xterm-256color", false}, Case{"tmux-256color", true},
                                         Case{"tmux-256color", false}, Case{"screen", true},
                                         Case{"screen", false}, Case{"linux", true},
                                         Case{"linux", false}, Case{"vt220", true},
                                         Case{"vt220", false}, Case{"xterm-mono", true},
                                         Case{"xterm-mono", false}),
                         caseName);

// What each entry gives the renderer: the shortcuts where the entry has
// them in the form written, and nothing it lacks.
TEST(TtyTerminfo, CapabilitiesAsTheEntriesSay) {
    struct Row {
        const char* term;
        bool repeat, bce, eraseChars, columnAddress;
        const char* enableAcs;
    };
    const Row rows[] = {
        {"xterm-256color", true, true, true, true, ""},
        {"tmux-256color", false, false, false, true, "\x1b(B\x1b)0"},
        {"screen", false, false, false, true, "\x1b(B\x1b)0"},
        {"linux", false, true, true, true, "\x1b)0"},
        {"vt220", false, false, true, false, "\x1b)0"},
    };
    for (const Row& row : rows) {
        TtyCaps caps = capsFor(Case{row.term, false});
        EXPECT_EQ(caps.repeat, row.repeat) << row.term;
        EXPECT_EQ(caps.backColourErase, row.bce) << row.term;
        EXPECT_EQ(caps.eraseChars, row.eraseChars) << row.term;
        EXPECT_EQ(caps.columnAddress, row.columnAddress) << row.term;
        EXPECT_STREQ(caps.enableAcs, row.enableAcs) << row.term;
        // vt220's smacs and rmacs carry padding in the entry.
        EXPECT_EQ(std::strchr(caps.enterAcs, '$'), nullptr) << row.term;
        EXPECT_EQ(std::strchr(caps.exitAcs, '$'), nullptr) << row.term;
    }
    EXPECT_STREQ(capsFor(Case{"vt220", false}).enterAcs, "\x1b(0");
}

// The demo's first frame on xterm: its shaded background repeated, not
// written cell by cell.
TEST(TtyOutput, RunsOfOneCharacterAreRepeated) {
    TtyCaps caps = capsFor(Case{"xterm-256color", true});
    TtyRenderer r;
    ttyRendererInit(r, caps, 80, 25);
    Frame f = session().front();
    std::string_view out = ttyRenderFrame(r, f.grid.cells, 1, 1, 0x2020);
    EXPECT_LT(out.size(), 700u);
    // Closing a pull-down costs about what opening it did.
    std::vector<Frame> frames = session();
    size_t open = ttyRenderFrame(r, frames[1].grid.cells, 4, 3, 0x2020).size();
    ttyRenderFrame(r, frames[2].grid.cells, 4, 4, 0x2020);
    size_t close = ttyRenderFrame(r, frames[3].grid.cells, 1, 1, 0x2020).size();
    EXPECT_LT(close, open + open / 4);
    // The screen cleared (as the program does before it ends) is one erase.
    Grid blank(' ', 0x07);
    ttyRendererInvalidate(r);
    EXPECT_LT(ttyRenderFrame(r, blank.cells, 1, 1, 0x0607).size(), 40u);
}

} // namespace

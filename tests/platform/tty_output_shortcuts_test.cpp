// The renderer's shortcuts (text written straight out, short runs, short
// gaps crossed by rewriting them, runs found a word at a time) against its
// general encoder, run by run: over random screens and random changes, on
// real terminfo entries and on made-up sets of capabilities, both give the
// same bytes, and a terminal emulator fed them shows the grid cell by cell.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "grid_on_screen.h"
#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_output.h"
#include "platform/tty/tty_terminfo.h"
#include "screen_grid.h"
#include "support/case_name.h"
#include "vterm_screen.h"

namespace {

using grid_on_screen::firstDifference;

// Characters and attributes that matter to the encoder: blanks of every
// kind, shades and lines (the line-drawing set outside UTF-8), letters,
// multi-byte characters; plain, reversed, blinking, bright, invisible in
// monochrome.
constexpr uint8_t someChars[] = {' ',  ' ',  ' ', 0x00, 0xFF, 0xB0, 0xB1, 0xC4, 0xCD, 0xBA,
                                 0xC9, 0xDA, 'a', 'b',  'x',  'Q',  '-',  0x80, 0xE9, 0x10};
constexpr uint8_t someAttrs[] = {0x07, 0x70, 0x1F, 0x00, 0x08, 0x0F, 0x4F,
                                 0xCE, 0x30, 0x03, 0x88, 0x01, 0x87};

struct Changes {
    std::mt19937 random;
    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    uint8_t someChar() { return someChars[below(sizeof someChars)]; }
    uint8_t someAttr() {
        return below(6) ? someAttrs[below(sizeof someAttrs)] : uint8_t(below(256));
    }

    // One change as a program makes them: a filled box, words with single
    // and double blanks between them, scattered cells, a whole row, the
    // cells at the corners and edges, a stretch of mixed cells.
    void apply(Grid& s) {
        int col = 1 + below(80), row = 1 + below(25);
        uint8_t attr = someAttr();
        switch (below(7)) {
        case 0:
            s.fill(col, row, col + below(40), row + below(10), someChar(), attr);
            break;
        case 1:
            for (int n = below(12); n >= 0; --n) {
                for (int k = 1 + below(6); k > 0; --k)
                    s.put(col++, row, static_cast<uint8_t>('a' + below(26)), attr);
                col += 1 + below(4);
                if (below(5) == 0) attr = someAttr();
            }
            break;
        case 2:
            for (int n = 1 + below(20); n > 0; --n)
                s.put(1 + below(80), 1 + below(25), someChar(), someAttr());
            break;
        case 3:
            s.fill(1, row, 80, row, someChar(), attr);
            break;
        case 4:
            s.put(80, 25, someChar(), attr);
            s.put(79, 25, someChar(), attr);
            s.put(80, row, someChar(), attr);
            s.put(1, row, someChar(), attr);
            break;
        case 5:
            for (int n = 1 + below(80); n > 0; --n)
                s.put(col++, row, someChar(), below(3) ? attr : someAttr());
            break;
        case 6: // runs of two and three, the lengths where writing out and repeating meet
            for (int n = below(8); n >= 0; --n) {
                uint8_t ch = someChar();
                for (int k = 2 + below(3); k > 0; --k)
                    s.put(col++, row, ch, attr);
                col += below(3);
            }
            break;
        }
    }
};

struct Case {
    const char* name;
    const char* term; // a terminfo entry, or null: the capabilities below
    bool utf8;
    unsigned made; // without an entry: one bit for each capability
    int cols, rows;
};

enum : unsigned {
    bce = 1,
    rep = 2,
    ech = 4,
    el = 8,
    hpa = 16,
    vpa = 32,
    lastCell = 64,
    wraps = 128,
    lineSet = 256,
    mono = 512,
    eightColours = 1024,
};

TtyCaps capsOf(const Case& c) {
    TtyCaps caps;
    caps.utf8 = c.utf8;
    if (c.term) {
        KeyDecoder decoder;
        keyDecoderInit(decoder, ByteSource{}, c.utf8);
        EXPECT_TRUE(loadTerminfo(c.term, caps, decoder)) << c.term;
        caps.monochrome = caps.colours < 8;
        return caps;
    }
    caps.colours = c.made & eightColours ? 8 : 256;
    caps.monochrome = c.made & mono;
    caps.backColourErase = c.made & bce;
    caps.repeat = c.made & rep;
    caps.eraseChars = c.made & ech;
    caps.eraseLine = c.made & el;
    caps.columnAddress = c.made & hpa;
    caps.rowAddress = c.made & vpa;
    caps.avoidLastCell = c.made & lastCell;
    caps.wrapWaits = c.made & wraps;
    if (c.made & lineSet) {
        ttyCapsSetAcs(caps, "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
        std::strcpy(caps.enterAcs, "\x0e");
        std::strcpy(caps.exitAcs, "\x0f");
        std::strcpy(caps.enableAcs, "\x1b)0");
    }
    return caps;
}

class Shortcuts : public testing::TestWithParam<Case> {};

TEST_P(Shortcuts, SameBytesAsTheGeneralEncoderAndTheGridShows) {
    const Case& c = GetParam();
    TtyCaps caps = capsOf(c);
    TtyRenderer fast, reference;
    ttyRendererInit(fast, caps, c.cols, c.rows);
    ttyRendererInit(reference, caps, c.cols, c.rows);
    reference.referenceEncoding = true;
    int cols = c.cols, rows = c.rows;
    EmulatedScreen emu(rows, cols);
    vterm_set_utf8(emu.vt, caps.utf8 ? 1 : 0);
    Changes changes{std::mt19937(20261223)};
    Grid screen(0xB0, 0x03);
    screen.fill(1, 1, 80, 1, ' ', 0x70);
    constexpr uint16_t shapes[] = {0x2020, 0x0607, 0x0207};
    for (int frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        switch (changes.below(12)) {
        case 0: // a child ran on the screen
            ttyRendererInvalidate(fast);
            ttyRendererInvalidate(reference);
            break;
        case 1: { // a child changed the modes only
            std::string released(ttyRenderRelease(fast));
            ASSERT_EQ(released, ttyRenderRelease(reference));
            emu.feed(released);
            emu.feed("\x1b[41;5;7m\x1b(0\x0e\x1b[3;9H");
            ttyRendererForgetModes(fast);
            ttyRendererForgetModes(reference);
            break;
        }
        case 2: { // the terminal took another size: all of it painted again
            constexpr int sizes[][2] = {{80, 25}, {100, 30}, {84, 27},
                                        {82, 26}, {70, 20},  {121, 26}};
            cols = sizes[changes.below(6)][0];
            rows = sizes[changes.below(6)][1];
            ttyRendererResize(fast, cols, rows);
            ttyRendererResize(reference, cols, rows);
            vterm_set_size(emu.vt, rows, cols);
            std::string bytes(ttyRenderRepaint(fast));
            ASSERT_EQ(bytes, ttyRenderRepaint(reference));
            emu.feed(bytes);
            ASSERT_EQ(firstDifference(emu, caps, screen.cells, cols, rows, caps.avoidLastCell), "");
            break;
        }
        default:
            break;
        }
        for (int n = changes.below(4); n >= 0; --n)
            changes.apply(screen);
        int16_t col = static_cast<int16_t>(1 + changes.below(80));
        int16_t row = static_cast<int16_t>(1 + changes.below(25));
        uint16_t shape = shapes[changes.below(3)];
        std::string bytes(ttyRenderFrame(fast, screen.cells, col, row, shape));
        ASSERT_EQ(bytes, ttyRenderFrame(reference, screen.cells, col, row, shape));
        emu.feed(bytes);
        ASSERT_EQ(firstDifference(emu, caps, screen.cells, cols, rows, caps.avoidLastCell), "");
        // The cursor where the frame puts it, wherever that cell shows.
        int gridCol = 0, gridRow = 0;
        if (col <= fast.shownCols && row <= fast.shownRows) {
            ASSERT_TRUE(ttyRendererToGrid(fast, emu.cursor().col + 1, emu.cursor().row + 1, gridCol,
                                          gridRow));
            EXPECT_EQ(gridCol, col);
            EXPECT_EQ(gridRow, row);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TtyOutput, Shortcuts,
    testing::Values(
        Case{"xterm-256color UTF-8", "xterm-256color", true, 0, 80, 25},
        Case{"xterm-256color C", "xterm-256color", false, 0, 80, 25},
        Case{"tmux-256color UTF-8", "tmux-256color", true, 0, 80, 25},
        Case{"screen C", "screen", false, 0, 80, 25}, Case{"linux UTF-8", "linux", true, 0, 80, 25},
        Case{"linux C", "linux", false, 0, 80, 25}, Case{"vt220 C", "vt220", false, 0, 80, 25},
        Case{"xterm-mono UTF-8", "xterm-mono", true, 0, 80, 25},
        Case{"xterm-256color with margins", "xterm-256color", true, 0, 100, 30},
        Case{"xterm-256color too small", "xterm-256color", true, 0, 70, 20},
        Case{"every shortcut, last cell avoided", nullptr, true,
             bce | rep | ech | el | hpa | vpa | lastCell | wraps, 80, 25},
        Case{"none at all", nullptr, true, 0, 80, 25},
        Case{"erases without bce, eight colours", nullptr, true, ech | el | eightColours, 80, 25},
        Case{"monochrome line drawing outside UTF-8", nullptr, false,
             rep | ech | hpa | lineSet | mono | wraps, 80, 25},
        Case{"repeats and waiting wraps, last cell avoided", nullptr, false,
             rep | wraps | lastCell | lineSet, 80, 25}),
    CaseName{});

} // namespace

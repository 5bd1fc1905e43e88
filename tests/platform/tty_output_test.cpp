// The grid as a terminal shows it: the renderer's bytes fed into a terminal
// emulator, read back cell by cell.
#include "platform/tty/tty_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "grid_on_screen.h"
#include "platform/host/cp437.h"
#include "vterm_screen.h"

namespace {

struct Grid {
    uint8_t cells[4000];
    explicit Grid(uint8_t attr = 0x07) { fill(' ', attr); }
    void fill(uint8_t ch, uint8_t attr) {
        for (int i = 0; i < 2000; ++i) {
            cells[i * 2] = ch;
            cells[i * 2 + 1] = attr;
        }
    }
    void put(int col, int row, uint8_t ch, uint8_t attr) {
        cells[((row - 1) * 80 + col - 1) * 2] = ch;
        cells[((row - 1) * 80 + col - 1) * 2 + 1] = attr;
    }
    void text(int col, int row, const char* s, uint8_t attr) {
        for (; *s; ++s)
            put(col++, row, static_cast<uint8_t>(*s), attr);
    }
    uint8_t ch(int col, int row) const { return cells[((row - 1) * 80 + col - 1) * 2]; }
    uint8_t attr(int col, int row) const { return cells[((row - 1) * 80 + col - 1) * 2 + 1]; }
};

TtyCaps colourCaps(int colours) {
    TtyCaps caps;
    caps.colours = colours;
    caps.utf8 = true;
    caps.cursorShapes = true;
    return caps;
}

// Every code and every attribute somewhere on the screen: cell i holds
// character (i + 37) % 256 and attribute i % 256.
Grid everything() {
    Grid g;
    for (int i = 0; i < 2000; ++i) {
        g.cells[i * 2] = static_cast<uint8_t>((i + 37) % 256);
        g.cells[i * 2 + 1] = static_cast<uint8_t>(i % 256);
    }
    return g;
}

uint32_t shownAs(uint8_t code) {
    if (code == 0x00 || code == 0xFF) return ' ';
    return cp437ToUnicode[code];
}

// ANSI palette index of a PC colour (PC: 1 blue, 4 red; ANSI: 1 red, 4 blue).
int ansiOf(int pc) {
    static const int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return table[pc & 7] + (pc & 8);
}

TEST(TtyOutput, FullFrameShowsEveryCharacterAndColour) {
    for (int colours : {16, 256}) {
        TtyRenderer r;
        ttyRendererInit(r, colourCaps(colours), 80, 25);
        Grid g = everything();
        EmulatedScreen emu;
        emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                VTermScreenCell c = emu.cell(col, row);
                uint8_t a = g.attr(col, row);
                ASSERT_EQ(emu.charAt(col, row), shownAs(g.ch(col, row)))
                    << "cell " << col << "," << row << " code " << int(g.ch(col, row));
                ASSERT_EQ(c.width, 1);
                ASSERT_EQ(EmulatedScreen::colourIndex(c.fg), ansiOf(a & 15)) << int(a);
                ASSERT_EQ(EmulatedScreen::colourIndex(c.bg), ansiOf((a >> 4) & 7)) << int(a);
                ASSERT_EQ(c.attrs.blink, (a & 0x80) != 0) << int(a);
                ASSERT_EQ(c.attrs.bold, 0) << int(a);
            }
    }
}

TEST(TtyOutput, EightColoursShowBrightAsBold) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(8), 80, 25);
    Grid g = everything();
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            VTermScreenCell c = emu.cell(col, row);
            uint8_t a = g.attr(col, row);
            ASSERT_EQ(EmulatedScreen::colourIndex(c.fg), ansiOf(a & 7)) << int(a);
            ASSERT_EQ(EmulatedScreen::colourIndex(c.bg), ansiOf((a >> 4) & 7)) << int(a);
            ASSERT_EQ(c.attrs.bold, (a & 8) != 0) << int(a);
            ASSERT_EQ(c.attrs.blink, (a & 0x80) != 0) << int(a);
        }
}

TEST(TtyOutput, KnownColoursOfThePalette) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(256), 80, 25);
    Grid g;
    g.put(1, 1, 'A', 0x1F);  // bright white on blue
    g.put(2, 1, 'B', 0x4F);  // bright white on red
    g.put(3, 1, 0xB0, 0x03); // shade, cyan on black
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(1, 1).fg), 15);
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(1, 1).bg), 4);
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(2, 1).bg), 1);
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(3, 1).fg), 6);
    EXPECT_EQ(emu.charAt(3, 1), 0x2591u);
}

TEST(TtyOutput, BoxAndShadeCharacters) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(256), 80, 25);
    Grid g;
    g.text(1, 2, "\xc9\xcd\xbb\xba\xc8\xbc\xda\xc4\xbf\xb3\xc0\xd9\xb0\xb1\xb2\xdb", 0x1F);
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
    EXPECT_EQ(emu.rowText(2, 1, 16), "╔═╗║╚╝┌─┐│└┘░▒▓█");
}

TEST(TtyOutput, SecondFrameWritesOnlyTheChangedCells) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(256), 80, 25);
    Grid g = everything();
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, 0x2020));

    // Spoil cells on the emulator behind the renderer's back: a cell that
    // is written again shows the grid, one that is not keeps the X.
    emu.feed("\x1b[10;10HXXXX\x1b[5;19HX\x1b[5;23HX");
    g.text(20, 5, "abc", 0x1F);
    std::string_view out = ttyRenderFrame(r, g.cells, 1, 1, 0x2020);
    EXPECT_LE(out.size(), 30u);
    emu.feed(out);
    EXPECT_EQ(emu.rowText(5, 19, 23), "XabcX");
    EXPECT_EQ(emu.rowText(10, 10, 13), "XXXX");
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(21, 5).bg), 4);

    // Nothing changed: nothing written.
    EXPECT_EQ(ttyRenderFrame(r, g.cells, 1, 1, 0x2020).size(), 0u);
    // Only the cursor moved: only the motion.
    out = ttyRenderFrame(r, g.cells, 40, 12, 0x2020);
    EXPECT_LE(out.size(), 8u);
    emu.feed(out);
    EXPECT_EQ(emu.cursor().col, 39);
    EXPECT_EQ(emu.cursor().row, 11);
}

TEST(TtyOutput, ChangesAcrossRowsAndGapsLandInTheRightCells) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(16), 80, 25);
    Grid g(0x07);
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
    // Scattered changes: next row start, small and large gaps, last column.
    g.put(80, 3, 'Z', 0x70);
    g.put(1, 4, 'a', 0x07);
    g.put(3, 4, 'b', 0x07);
    g.put(30, 4, 'c', 0x1E);
    g.put(31, 4, 'd', 0x1E);
    g.put(35, 4, 'e', 0x1E);
    g.put(1, 25, 'y', 0x07);
    g.put(80, 25, 'w', 0x07);
    emu.feed(ttyRenderFrame(r, g.cells, 5, 5, ttyStartupShape));
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(emu.charAt(col, row), shownAs(g.ch(col, row))) << col << "," << row;
            ASSERT_EQ(EmulatedScreen::colourIndex(emu.cell(col, row).bg),
                      ansiOf((g.attr(col, row) >> 4) & 7))
                << col << "," << row;
        }
    EXPECT_EQ(emu.cursor().col, 4);
    EXPECT_EQ(emu.cursor().row, 4);
}

TEST(TtyOutput, OneAttributeFrameNeedsNoPerCellSgr) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(256), 80, 25);
    Grid g;
    g.fill('A', 0x1F);
    std::string_view out = ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape);
    EXPECT_LE(out.size(), 2000u + 100u);
}

TEST(TtyOutput, MonochromeRendering) {
    for (int colours : {2, 256}) { // fewer than 8 colours, or NO_COLOR
        TtyCaps caps = colourCaps(colours);
        caps.monochrome = true;
        TtyRenderer r;
        ttyRendererInit(r, caps, 80, 25);
        Grid g;
        g.put(1, 1, 'n', 0x07);
        g.put(2, 1, 'r', 0x70);
        g.put(3, 1, 'b', 0x0F);
        g.put(4, 1, 'u', 0x01);
        g.put(5, 1, 'k', 0x87);
        g.put(6, 1, 'h', 0x00);
        g.put(7, 1, 'R', 0xF0);
        EmulatedScreen emu;
        emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
        for (int col = 1; col <= 7; ++col) {
            VTermScreenCell c = emu.cell(col, 1);
            EXPECT_EQ(EmulatedScreen::colourIndex(c.fg), -1) << col;
            EXPECT_EQ(EmulatedScreen::colourIndex(c.bg), -1) << col;
        }
        EXPECT_EQ(emu.rowText(1, 1, 7), "nrbuk R");
        auto attrs = [&](int col) { return emu.cell(col, 1).attrs; };
        EXPECT_FALSE(attrs(1).reverse || attrs(1).bold || attrs(1).underline || attrs(1).blink);
        EXPECT_TRUE(attrs(2).reverse);
        EXPECT_FALSE(attrs(2).bold);
        EXPECT_TRUE(attrs(3).bold);
        EXPECT_FALSE(attrs(3).reverse);
        EXPECT_TRUE(attrs(4).underline);
        EXPECT_TRUE(attrs(5).blink);
        EXPECT_FALSE(attrs(5).bold);
        EXPECT_TRUE(attrs(7).reverse && attrs(7).blink);
    }
}

TEST(TtyOutput, ThreeCursorShapesStayDistinguishable) {
    struct Seen {
        bool visible;
        int shape;
        bool blink;
    };
    auto show = [](const TtyCaps& caps, uint16_t shape) {
        TtyRenderer r;
        ttyRendererInit(r, caps, 80, 25);
        Grid g;
        EmulatedScreen emu;
        // From a cursor in another state, so each shape is really sent.
        emu.feed("\x1b[4 q");
        emu.feed(ttyRenderFrame(r, g.cells, 3, 4, shape));
        return Seen{emu.cursorVisible, emu.cursorShape, emu.cursorBlink};
    };
    TtyCaps caps = colourCaps(256);
    Seen hidden = show(caps, 0x2020);
    Seen normal = show(caps, ttyStartupShape);
    Seen block = show(caps, 0x0207);
    EXPECT_FALSE(hidden.visible);
    EXPECT_TRUE(normal.visible);
    EXPECT_TRUE(block.visible);
    EXPECT_EQ(block.shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    // The start-up word is an underline: another shape, not only another blink.
    EXPECT_EQ(normal.shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);

    // Every hidden word hides; every other non-start-up word is the block.
    EXPECT_FALSE(show(caps, 0x2607).visible);
    Seen other = show(caps, 0x0007);
    EXPECT_EQ(other.shape, block.shape);
    EXPECT_EQ(other.blink, block.blink);
}

TEST(TtyOutput, GivingTheTerminalAwayPutsItsOwnCursorShapeBack) {
    // DECSCUSR 0 unless terminfo names the terminal's own (Se).
    struct Case {
        const char* what;
        const char* own;
        const char* expected;
    };
    const Case cases[] = {
        {"no Se", nullptr, "\x1b[0 q"},
        {"Se", "\x1b[2 q", "\x1b[2 q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TtyCaps caps = colourCaps(256);
        if (c.own) std::strcpy(caps.ownShape, c.own);
        TtyRenderer r;
        ttyRendererInit(r, caps, 80, 25);
        Grid g;
        std::string frame(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
        EXPECT_NE(frame.find("\x1b[4 q"), std::string::npos);
        std::string release(ttyRenderRelease(r));
        EXPECT_NE(release.find(c.expected), std::string::npos);
        EXPECT_NE(release.find("\x1b[?25h"), std::string::npos);
        EXPECT_EQ(release.find("\x1b[4 q"), std::string::npos);
    }
}

// The grid on terminals of other sizes: in the middle of a larger one with
// black margins, from the top left of a smaller one with a notice on its
// last row; each change of size repainted, and later changes landing where
// the grid is.
TEST(TtyOutput, TerminalSizesPlaceTheGrid) {
    struct Size {
        int cols, rows;
    };
    const Size sizes[] = {{80, 24}, {80, 25}, {100, 30}, {132, 43}, {60, 20}, {100, 24}, {80, 25}};
    for (bool bce : {false, true}) {
        TtyCaps caps = colourCaps(256);
        caps.backColourErase = bce;
        caps.eraseLine = caps.eraseChars = caps.repeat = bce;
        TtyRenderer r;
        ttyRendererInit(r, caps, 80, 25);
        Grid g = everything();
        EmulatedScreen emu(25, 80);
        emu.feed(ttyRenderFrame(r, g.cells, 10, 5, ttyStartupShape));
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows) +
                         (bce ? " bce" : ""));
            vterm_set_size(emu.vt, size.rows, size.cols);
            ttyRendererResize(r, size.cols, size.rows);
            emu.feed(ttyRenderRepaint(r));
            grid_on_screen::Placement p = grid_on_screen::placement(size.cols, size.rows);
            ASSERT_EQ(
                grid_on_screen::firstDifference(emu, r.caps, g.cells, size.cols, size.rows, false),
                "");
            if (p.notice) {
                std::string notice = "Tolvane needs 80×25; this terminal is " +
                                     std::to_string(size.cols) + "×" + std::to_string(size.rows);
                EXPECT_EQ(emu.rowText(size.rows, 1, static_cast<int>(notice.size()) - 2), notice);
            }
            EXPECT_EQ(emu.cursor().col, p.originCol + 9);
            EXPECT_EQ(emu.cursor().row, p.originRow + 4);
            int col = 0, row = 0;
            EXPECT_TRUE(ttyRendererToGrid(r, p.originCol + 1, p.originRow + 1, col, row));
            EXPECT_EQ(col, 1);
            EXPECT_EQ(row, 1);
            EXPECT_EQ(ttyRendererToGrid(r, 1, 1, col, row), p.originCol == 0 && p.originRow == 0);

            // A change after the repaint goes where the grid is, and leaves
            // the margins and the notice alone.
            g.put(3, 3, 'Q', 0x4E);
            g.put(50, 20, 'R', 0x1F);
            emu.feed(ttyRenderFrame(r, g.cells, 10, 5, ttyStartupShape));
            ASSERT_EQ(
                grid_on_screen::firstDifference(emu, r.caps, g.cells, size.cols, size.rows, false),
                "");
            g = everything();
            emu.feed(ttyRenderFrame(r, g.cells, 10, 5, ttyStartupShape));
        }
    }
}

// Blink survives a look that differs only in what SGR does not carry.
TEST(TtyOutput, MonochromeBlinkKeptAcrossInvisibleCells) {
    TtyCaps caps = colourCaps(2);
    caps.monochrome = true;
    TtyRenderer r;
    ttyRendererInit(r, caps, 80, 25);
    Grid g;
    g.put(1, 1, 'x', 0x80); // blinking, nothing shows
    g.put(2, 1, 'A', 0x87);
    g.put(3, 1, 'B', 0x87);
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
    EXPECT_EQ(emu.rowText(1, 1, 3), " AB");
    EXPECT_TRUE(emu.cell(2, 1).attrs.blink);
    EXPECT_TRUE(emu.cell(3, 1).attrs.blink);
}

// Modes the device turns on go out with the next frame, and the release
// follows a frame held back, so each is one write.
TEST(TtyOutput, QueuedModesAndReleaseTravelWithTheFrame) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(256), 80, 25);
    ttyRendererQueue(r, "\x1b[?1036h");
    Grid g(0x1F);
    std::string frame(ttyRenderFrame(r, g.cells, 1, 1, 0x2020));
    EXPECT_EQ(frame.rfind("\x1b[?1036h", 0), 0u);
    EXPECT_EQ(std::string(ttyRenderFrame(r, g.cells, 1, 1, 0x2020)), "");
    g.put(5, 5, 'x', 0x1F);
    std::string next(ttyRenderFrame(r, g.cells, 1, 1, 0x2020));
    std::string both(ttyRenderRelease(r, "\x1b[?1036l", true));
    EXPECT_EQ(both.rfind(next, 0), 0u);
    EXPECT_EQ(both.substr(both.size() - 8), "\x1b[?1036l");
    EmulatedScreen emu;
    emu.feed(frame);
    emu.feed(both);
    EXPECT_EQ(emu.charAt(5, 5), 'x');
    EXPECT_TRUE(emu.cursorVisible);
    EXPECT_LT(both.size() - next.size(), 40u);
}

// The frame buffer starts small and grows within a frame: frames of tens of
// kilobytes (an attribute and a character set a cell, margins round the
// grid, modes queued in front) arrive whole, and so does the release sent
// after a held frame.
TEST(TtyOutput, LargeFramesArriveWhole) {
    struct Case {
        const char* name;
        bool utf8;
        int colours, cols, rows;
    };
    const Case cases[] = {
        {"UTF-8, 256 colours", true, 256, 80, 25},
        {"line-drawing set by SO/SI, 8 colours, margins", false, 8, 211, 61},
        {"monochrome, a terminal too small", true, 2, 70, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TtyCaps caps = colourCaps(c.colours);
        caps.monochrome = c.colours < 8;
        caps.utf8 = c.utf8;
        if (!c.utf8) {
            ttyCapsSetAcs(caps, "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
            std::strcpy(caps.enableAcs, "\x1b)0");
            std::strcpy(caps.enterAcs, "\x0e");
            std::strcpy(caps.exitAcs, "\x0f");
        }
        Grid g;
        for (int i = 0; i < 2000; ++i) {
            g.cells[i * 2] = i % 2 ? uint8_t{0xC4} : static_cast<uint8_t>('a' + i % 26);
            g.cells[i * 2 + 1] = static_cast<uint8_t>(i * 7);
        }
        std::string modes;
        for (int i = 0; i < 3000; ++i)
            modes += "\x1b[4l";
        TtyRenderer r, reference;
        reference.referenceEncoding = true;
        for (TtyRenderer* each : {&r, &reference}) {
            ttyRendererInit(*each, caps, c.cols, c.rows);
            ttyRendererQueue(*each, modes);
        }
        std::string frame(ttyRenderFrame(r, g.cells, 10, 5, ttyStartupShape));
        EXPECT_EQ(frame, ttyRenderFrame(reference, g.cells, 10, 5, ttyStartupShape));
        EXPECT_GT(frame.size(), modes.size() + 8000);
        EXPECT_EQ(frame.substr(0, modes.size()), modes);
        EmulatedScreen emu(c.rows, c.cols);
        vterm_set_utf8(emu.vt, c.utf8 ? 1 : 0);
        emu.feed(frame);
        EXPECT_EQ(grid_on_screen::firstDifference(emu, r.caps, g.cells, c.cols, c.rows, false), "");

        std::string both(ttyRenderRelease(r, "\x1b[?2004l", true));
        EXPECT_EQ(both.substr(0, frame.size()), frame);
        EXPECT_EQ(both.substr(both.size() - 8), "\x1b[?2004l");
        emu.feed(both.substr(frame.size()));
        EXPECT_TRUE(emu.cursorVisible);
    }
}

TEST(TtyOutput, InvalidatedCopyRepaintsEverything) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(256), 80, 25);
    Grid g = everything();
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, 0x2020));
    // A child scribbles over the screen and leaves a scroll region.
    emu.feed("\x1b[2J\x1b[5;10r\x1b[1;1Hchild output\r\nmore\x1b[41m");
    ttyRendererForgetModes(r); // the terminal taken back
    ttyRendererInvalidate(r);  // and the screen cleared
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, 0x2020));
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(emu.charAt(col, row), shownAs(g.ch(col, row))) << col << "," << row;
    EXPECT_FALSE(emu.cursorVisible);
}

TEST(TtyOutput, LineDrawingSetOutsideUtf8) {
    TtyCaps caps = colourCaps(8);
    caps.utf8 = false;
    ttyCapsSetAcs(caps, "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
    std::strcpy(caps.enterAcs, "\x1b(0");
    std::strcpy(caps.exitAcs, "\x1b(B");
    TtyRenderer r;
    ttyRendererInit(r, caps, 80, 25);
    Grid g;
    g.text(1, 1, "\xc9\xcd\xbb\xb3x\xc0\xc4\xd9\xb1q\x82", 0x07);
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
    // Doubled lines become single ones; text in between stays text.
    EXPECT_EQ(emu.rowText(1, 1, 11), "┌─┐│x└─┘▒q?");
}

TEST(TtyOutput, PlainAsciiWithoutLineDrawingSet) {
    TtyCaps caps = colourCaps(8);
    caps.utf8 = false;
    TtyRenderer r;
    ttyRendererInit(r, caps, 80, 25);
    Grid g;
    g.text(1, 1, "\xc9\xcd\xbb\xba\xc8\xbc\xb0\xb1\xb2\xdb", 0x07);
    g.put(11, 1, 0x00, 0x07);
    g.put(12, 1, 0xFF, 0x07);
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 1, 1, ttyStartupShape));
    EXPECT_EQ(emu.rowText(1, 1, 12), "+-+|++####  ");
}

TEST(TtyOutput, ReleaseLeavesCursorVisibleAndAttributesNormal) {
    TtyRenderer r;
    ttyRendererInit(r, colourCaps(256), 80, 25);
    Grid g(0x1F);
    EmulatedScreen emu;
    emu.feed(ttyRenderFrame(r, g.cells, 7, 3, 0x2020));
    EXPECT_FALSE(emu.cursorVisible);
    emu.feed(ttyRenderRelease(r));
    EXPECT_TRUE(emu.cursorVisible);
    EXPECT_EQ(emu.cursor().col, 6);
    EXPECT_EQ(emu.cursor().row, 2);
    emu.feed("x");
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(7, 3).bg), -1);

    // The crash handler's string does the same without any state.
    EmulatedScreen crashed;
    ttyRendererInvalidate(r);
    crashed.feed(ttyRenderFrame(r, g.cells, 7, 3, 0x2020));
    char buffer[128];
    crashed.feed(ttyResetString(r.caps, buffer, sizeof buffer));
    EXPECT_TRUE(crashed.cursorVisible);
    crashed.feed("x");
    EXPECT_EQ(EmulatedScreen::colourIndex(crashed.cell(7, 3).bg), -1);
}

// Where a release leaves the cursor, on terminals of several sizes: at the
// write position, where the terminal had it, or at the start of the row
// below the grid (the screen scrolled where the grid reaches the bottom).
TEST(TtyOutput, ReleaseLeavesTheCursorWhereAsked) {
    struct Case {
        const char* what;
        int cols, rows;
        ReleaseCursor cursor;
        int col, row; // 1-based, where the cursor ends
        bool scrolled;
    };
    const Case cases[] = {
        {"at the position", 80, 25, ReleaseCursor::atPosition, 7, 3, false},
        {"at the position, centred grid", 100, 30, ReleaseCursor::atPosition, 17, 5, false},
        {"unmoved", 80, 25, ReleaseCursor::unmoved, 40, 12, false},
        {"below the grid", 80, 25, ReleaseCursor::belowGrid, 1, 25, true},
        {"below the centred grid", 100, 30, ReleaseCursor::belowGrid, 1, 28, false},
        {"below the notice of a small terminal", 70, 20, ReleaseCursor::belowGrid, 1, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TtyRenderer r;
        ttyRendererInit(r, colourCaps(256), c.cols, c.rows);
        Grid g(0x1F);
        g.text(1, 1, "top", 0x1F);
        EmulatedScreen emu(c.rows, c.cols);
        emu.feed(ttyRenderFrame(r, g.cells, 7, 3, 0x2020));
        emu.feed("\x1b[12;40H"); // where someone else moved it
        emu.feed(ttyRenderRelease(r, {}, false, c.cursor));
        EXPECT_TRUE(emu.cursorVisible);
        EXPECT_EQ(emu.cursor().col + 1, c.col);
        EXPECT_EQ(emu.cursor().row + 1, c.row);
        int top = c.rows > 25 ? (c.rows - 25) / 2 + 1 : 1;
        int left = c.cols > 80 ? (c.cols - 80) / 2 + 1 : 1;
        // The grid's first row moved up by one where the screen scrolled.
        if (c.scrolled)
            EXPECT_NE(emu.rowText(top, left, left + 2), "top");
        else
            EXPECT_EQ(emu.rowText(top, left, left + 2), "top");
    }
}

// The normal screen before a child: the title bar over blanks in the
// normal attribute goes out as the title and an erase, on a terminal that
// erases in its own colours only; no row is written out to its end but the
// title's. Later frames render the attribute as ever.
TEST(TtyOutput, PlainRepaintLeavesNormalBlanksToTheErase) {
    TtyCaps caps = colourCaps(256);
    caps.backColourErase = false;
    caps.wrapWaits = true;
    TtyRenderer r;
    ttyRendererInit(r, caps, 80, 25);
    Grid g;
    for (int col = 1; col <= 80; ++col)
        g.put(col, 1, ' ', 0x2F);
    g.text(37, 1, "Quillet", 0x2F);
    std::string drawn(ttyRenderFrame(r, g.cells, 1, 3, ttyStartupShape));
    std::string plain(ttyRenderRepaintPlain(r));
    EXPECT_LT(plain.size(), 200u) << "the rows below the title erased, not written";
    EXPECT_GT(drawn.size(), 1920u) << "written blank by blank elsewhere";
    EmulatedScreen emu;
    emu.feed(plain);
    EXPECT_EQ(emu.rowText(1, 37, 43), "Quillet");
    EXPECT_EQ(emu.cursor().row, 2);
    EXPECT_EQ(emu.cursor().col, 0);
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(10, 5).bg), -1);

    // The next frame knows the cells as the grid has them, and draws the
    // attribute in its own colours again.
    g.text(1, 5, "out", 0x07);
    emu.feed(ttyRenderFrame(r, g.cells, 1, 6, ttyStartupShape));
    EXPECT_EQ(emu.rowText(5, 1, 3), "out");
    EXPECT_EQ(EmulatedScreen::colourIndex(emu.cell(2, 5).bg), 0);
}

} // namespace

// What a terminal should show for the grid, worked out from the rules for
// characters, colours and the terminal's size rather than from the
// renderer, and compared with a terminal emulator's screen cell by cell.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host/cp437.h"
#include "platform/tty/tty_output.h"
#include "vterm_screen.h"

namespace grid_on_screen {

struct Shown {
    uint32_t ch = ' ';    // 0: not known here, not compared
    int fg = -1, bg = -1; // palette index, -1 the terminal's default
    bool bold = false, underline = false, blink = false, reverse = false;
};

// ANSI palette index of a PC colour (PC: 1 blue, 4 red; ANSI: 1 red, 4 blue).
inline int ansiOf(int pc) {
    static const int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return table[pc & 7] + (pc & 8);
}

// The DEC line-drawing character an emulator shows for a byte sent in the
// line-drawing set.
inline uint32_t decGraphic(char c) {
    switch (c) {
    case 'q':
        return 0x2500;
    case 'x':
        return 0x2502;
    case 'l':
        return 0x250C;
    case 'k':
        return 0x2510;
    case 'm':
        return 0x2514;
    case 'j':
        return 0x2518;
    case 't':
        return 0x251C;
    case 'u':
        return 0x2524;
    case 'w':
        return 0x252C;
    case 'v':
        return 0x2534;
    case 'n':
        return 0x253C;
    case 'a':
        return 0x2592;
    case 'h':
        return 0x2424;
    default:
        return static_cast<uint32_t>(static_cast<uint8_t>(c));
    }
}

// Outside UTF-8: boxes and shades through the terminal's line-drawing set
// where its entry has the character, else plain ASCII.
inline uint32_t withoutUtf8(const TtyCaps& caps, uint8_t code) {
    if (code >= 0x20 && code < 0x7F) return code;
    struct Line {
        uint8_t code;
        char vt100, fallback, ascii;
    };
    static const Line lines[] = {
        {0xC4, 'q', 0, '-'}, {0xCD, 'q', 0, '-'}, {0xB3, 'x', 0, '|'},   {0xBA, 'x', 0, '|'},
        {0xDA, 'l', 0, '+'}, {0xC9, 'l', 0, '+'}, {0xBF, 'k', 0, '+'},   {0xBB, 'k', 0, '+'},
        {0xC0, 'm', 0, '+'}, {0xC8, 'm', 0, '+'}, {0xD9, 'j', 0, '+'},   {0xBC, 'j', 0, '+'},
        {0xB1, 'a', 0, '#'}, {0xB2, 'a', 0, '#'}, {0xB0, 'a', 'h', '#'},
    };
    for (const Line& l : lines) {
        if (l.code != code) continue;
        bool acs = caps.enterAcs[0] && caps.exitAcs[0];
        char sent = acs ? caps.acs[uint8_t(l.vt100)] : 0;
        if (!sent && acs && l.fallback) sent = caps.acs[uint8_t(l.fallback)];
        return sent ? decGraphic(sent) : static_cast<uint32_t>(l.ascii);
    }
    return 0;
}

inline Shown expected(const TtyCaps& caps, uint8_t code, uint8_t attr) {
    Shown s;
    bool invisible = false;
    if (caps.monochrome) {
        int fg = attr & 7, bg = (attr >> 4) & 7;
        s.reverse = fg == 0 && bg == 7;
        invisible = fg == 0 && bg == 0;
        s.underline = fg == 1 && !s.reverse;
        s.bold = (attr & 8) && !invisible;
    } else {
        s.fg = caps.colours >= 16 ? ansiOf(attr & 15) : ansiOf(attr & 7);
        s.bold = caps.colours < 16 && (attr & 8);
        s.bg = ansiOf((attr >> 4) & 7);
    }
    s.blink = attr & 0x80;
    if (invisible || code == 0x00 || code == 0xFF)
        s.ch = ' ';
    else if (caps.utf8)
        s.ch = cp437ToUnicode[code];
    else
        s.ch = withoutUtf8(caps, code);
    return s;
}

inline Shown shownAt(const EmulatedScreen& emu, int col, int row) {
    VTermScreenCell c = emu.cell(col, row);
    Shown s;
    s.ch = c.chars[0] == 0 ? ' ' : c.chars[0];
    s.fg = EmulatedScreen::colourIndex(c.fg);
    s.bg = EmulatedScreen::colourIndex(c.bg);
    s.bold = c.attrs.bold;
    s.underline = c.attrs.underline;
    s.blink = c.attrs.blink;
    s.reverse = c.attrs.reverse;
    return s;
}

inline std::string describe(const Shown& s) {
    char b[96];
    std::snprintf(b, sizeof b, "U+%04X fg %d bg %d%s%s%s%s", s.ch, s.fg, s.bg,
                  s.bold ? " bold" : "", s.underline ? " underline" : "", s.blink ? " blink" : "",
                  s.reverse ? " reverse" : "");
    return b;
}

// A blank's foreground does not show, nor does its boldness.
inline bool same(const Shown& want, const Shown& got) {
    if (want.ch != 0 && want.ch != got.ch) return false;
    bool blank = want.ch == ' ';
    return want.bg == got.bg && want.reverse == got.reverse && want.blink == got.blink &&
           want.underline == got.underline &&
           (blank || (want.fg == got.fg && want.bold == got.bold));
}

// Where the grid sits on a terminal of the given size, by the rules: in the
// middle along a side where the terminal is larger, from the top left
// where it is smaller, with the last row kept for the notice then.
struct Placement {
    int originCol, originRow, shownCols, shownRows;
    bool notice;
};
inline Placement placement(int cols, int rows) {
    Placement p{};
    p.notice = cols < 80 || rows < 25;
    p.originCol = cols > 80 ? (cols - 80) / 2 : 0;
    p.originRow = rows > 25 ? (rows - 25) / 2 : 0;
    p.shownCols = cols < 80 ? cols : 80;
    p.shownRows = rows < 25 ? rows : 25;
    if (p.notice && p.originRow + p.shownRows >= rows) p.shownRows = rows - 1 - p.originRow;
    return p;
}

// The first cell where the emulator (cols x rows) differs from what the
// grid should look like, described; empty when every cell is right.
// `skipLastCell`: the bottom-right cell is never written (it would scroll).
inline std::string firstDifference(const EmulatedScreen& emu, const TtyCaps& caps,
                                   const uint8_t* cells, int cols, int rows, bool skipLastCell) {
    Placement p = placement(cols, rows);
    char where[128];
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= cols; ++col) {
            if (skipLastCell && col == cols && row == rows) continue;
            Shown want;
            int gc = col - p.originCol, gr = row - p.originRow;
            if (p.notice && row == rows) {
                want.ch = 0;
                want.reverse = true;
            } else if (gc >= 1 && gc <= p.shownCols && gr >= 1 && gr <= p.shownRows) {
                const uint8_t* cell = cells + ((gr - 1) * 80 + gc - 1) * 2;
                want = expected(caps, cell[0], cell[1]);
            } else {
                want = expected(caps, ' ', 0x00); // the margins: black
            }
            Shown got = shownAt(emu, col, row);
            if (!same(want, got)) {
                std::snprintf(where, sizeof where, "terminal cell %d,%d (grid %d,%d): ", col, row,
                              gc, gr);
                return where + std::string("want ") + describe(want) + ", shown " + describe(got);
            }
        }
    return {};
}

} // namespace grid_on_screen

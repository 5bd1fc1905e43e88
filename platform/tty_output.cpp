// Grid to terminal bytes: characters, attributes, cursor motion and shape.
#include "platform/tty_output.h"

#include <cstring>

#include "platform/cp437.h"

namespace {

// Turns an 80 by 25 grid of character and attribute byte pairs into the bytes that make a terminal
// show it. Initialising works out a look for each attribute and a glyph for each code; a frame is
// then compared with the copy of the last one, and unless a full repaint is due only differing
// cells are sent. The renderer also remembers the cursor place, look, character set and cursor
// shape it left behind, and sends just the changes. Other output to the terminal makes that memory
// false and calls for the forget or invalidate function. Frames are views of one buffer,
// overwritten by the next.
constexpr int gridCols = 80;
constexpr int gridRows = 25;
// Worst case per cell: cursor motion, a full SGR, a switch of character set
// and a 3-byte character, well under 64 bytes.
constexpr size_t frameCapacity = gridCols * gridRows * 64 + 1024;

// PC colour order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4).
constexpr uint8_t pcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bits 0 to 2 are the foreground, 3 brightness, 4 to 6 the background, 7 blink. 0x1E has
// foreground 6, ANSI 3, and background 1, ANSI 4: that is 93 and 44 with 16 colours, or 33 and 44
// with bold below that.
TtyLook colourLook(uint8_t attr, int colours) {
    TtyLook l;
    int fg = pcToAnsi[attr & 7];
    bool bright = attr & 8;
    if (bright && colours >= 16)
        l.fg = static_cast<uint8_t>(90 + fg);
    else
        l.fg = static_cast<uint8_t>(30 + fg);
    l.bold = bright && colours < 16;
    l.bg = static_cast<uint8_t>(40 + pcToAnsi[(attr >> 4) & 7]);
    l.blink = attr & 0x80;
    return l;
}

// As a monochrome display shows the attribute: 0x07 normal, 0x70 reverse,
// intensity bold, foreground 1 underlined, 0x00 nothing, bit 7 blink.
TtyLook monochromeLook(uint8_t attr) {
    TtyLook l;
    int fg = attr & 7;
    int bg = (attr >> 4) & 7;
    // Needs both halves, so 0x70 is reverse while 0x71 falls through to underline on a normal
    // background.
    if (bg == 7 && fg == 0)
        l.reverse = true;
    else if (fg == 0 && bg == 0)
        l.invisible = true;
    else if (fg == 1)
        l.underline = true;
    l.bold = (attr & 8) && !l.invisible;
    l.blink = attr & 0x80;
    return l;
}

// The VT100 line-drawing character that stands for a code page 437 code,
// and the plain ASCII character when the terminal has none; 0 when the
// code is no line-drawing character.
struct LineChar {
    uint8_t code;
    char vt100;
    char ascii;
};
// Double and mixed lines share the single line's character, since the VT100 set has no others:
// 0xC4 and 0xCD both give 'q'.
constexpr LineChar lineChars[] = {
    {0xC4, 'q', '-'}, {0xCD, 'q', '-'}, {0xB3, 'x', '|'}, {0xBA, 'x', '|'}, {0xDA, 'l', '+'},
    {0xC9, 'l', '+'}, {0xD5, 'l', '+'}, {0xD6, 'l', '+'}, {0xBF, 'k', '+'}, {0xBB, 'k', '+'},
    {0xB8, 'k', '+'}, {0xB7, 'k', '+'}, {0xC0, 'm', '+'}, {0xC8, 'm', '+'}, {0xD4, 'm', '+'},
    {0xD3, 'm', '+'}, {0xD9, 'j', '+'}, {0xBC, 'j', '+'}, {0xBE, 'j', '+'}, {0xBD, 'j', '+'},
    {0xC3, 't', '+'}, {0xCC, 't', '+'}, {0xC6, 't', '+'}, {0xC7, 't', '+'}, {0xB4, 'u', '+'},
    {0xB9, 'u', '+'}, {0xB5, 'u', '+'}, {0xB6, 'u', '+'}, {0xC2, 'w', '+'}, {0xCB, 'w', '+'},
    {0xD1, 'w', '+'}, {0xD2, 'w', '+'}, {0xC1, 'v', '+'}, {0xCA, 'v', '+'}, {0xCF, 'v', '+'},
    {0xD0, 'v', '+'}, {0xC5, 'n', '+'}, {0xCE, 'n', '+'}, {0xD8, 'n', '+'}, {0xD7, 'n', '+'},
    {0xB0, 'h', '#'}, {0xB1, 'a', '#'}, {0xB2, 'a', '#'}, {0xDB, '0', '#'}, {0xF8, 'f', 'o'},
    {0xF1, 'g', '+'}, {0xFA, '~', '.'}, {0xF9, '~', '.'}, {0x04, '`', '*'}, {0x18, '-', '^'},
    {0x19, '.', 'v'}, {0x1A, '+', '>'}, {0x1B, ',', '<'}, {0x1E, '-', '^'}, {0x1F, '.', 'v'},
    {0x10, '+', '>'}, {0x11, ',', '<'},
};

TtyGlyph makeGlyph(const TtyCaps& caps, int code) {
    TtyGlyph g{};
    if (code == 0x00 || code == 0xFF) {
        g.bytes[0] = ' ';
        g.length = 1;
        return g;
    }
    if (caps.utf8) {
        char32_t ch = cp437ToUnicode[code];
        if (ch < 0x80) {
            g.bytes[0] = static_cast<char>(ch);
            g.length = 1;
        } else if (ch < 0x800) {
            g.bytes[0] = static_cast<char>(0xC0 | (ch >> 6));
            g.bytes[1] = static_cast<char>(0x80 | (ch & 0x3F));
            g.length = 2;
        } else {
            // 0xC4 is U+2500 and goes out as E2 94 80. Three bytes reach up to U+FFFF, enough for
            // code page 437.
            g.bytes[0] = static_cast<char>(0xE0 | (ch >> 12));
            g.bytes[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            g.bytes[2] = static_cast<char>(0x80 | (ch & 0x3F));
            g.length = 3;
        }
        return g;
    }
    g.length = 1;
    if (code >= 0x20 && code < 0x7F) {
        g.bytes[0] = static_cast<char>(code);
        return g;
    }
    for (const LineChar& lc : lineChars) {
        if (lc.code != code) continue;
        char sent = caps.acs[static_cast<uint8_t>(lc.vt100)];
        // Needs both switches: without the way out, later text would be drawn as lines.
        if (sent && caps.enterAcs[0] && caps.exitAcs[0]) {
            g.bytes[0] = sent;
            g.acs = true;
        } else {
            g.bytes[0] = lc.ascii;
        }
        return g;
    }
    g.bytes[0] = '?';
    return g;
}

// Appending to the frame buffer; the buffer is sized for the worst frame.
struct Out {
    char* p;
    void put(char c) { *p++ = c; }
    void put(const char* s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void num(int v) {
        char tmp[8];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 8);
        while (n > 0)
            put(tmp[--n]);
    }
};

int digits(int v) {
    return v >= 100 ? 3 : (v >= 10 ? 2 : 1);
}

// `first` tells whether a ';' is needed: after a reset's 0 it starts false. 39 and 49 are the
// default colours, which the reset has set already.
void putLookParams(Out& o, const TtyLook& l, bool& first) {
    auto param = [&](int v) {
        if (!first) o.put(';');
        first = false;
        o.num(v);
    };
    if (l.fg != 39) param(l.fg);
    if (l.bg != 49) param(l.bg);
    if (l.bold) param(1);
    if (l.underline) param(4);
    if (l.blink) param(5);
    if (l.reverse) param(7);
}

void setLook(TtyRenderer& r, Out& o, const TtyLook& l) {
    if (r.lookKnown && r.look == l) return;
    const TtyLook& old = r.look;
    // Attributes that go off, or a return to a default colour, need a reset and the whole look
    // again. From bold 33 on 44 to plain 37 on 44 sends 0;37;44; from plain 37 to plain 33 on the
    // same background sends only 33.
    bool reset = !r.lookKnown || (old.bold && !l.bold) || (old.blink && !l.blink) ||
                 (old.underline && !l.underline) || (old.reverse && !l.reverse) ||
                 (old.fg != 39 && l.fg == 39) || (old.bg != 49 && l.bg == 49);
    o.put("\x1b[", 2);
    if (reset) {
        o.put('0');
        bool first = false;
        putLookParams(o, l, first);
    } else {
        bool first = true;
        auto param = [&](int v) {
            if (!first) o.put(';');
            first = false;
            o.num(v);
        };
        if (l.fg != old.fg) param(l.fg);
        if (l.bg != old.bg) param(l.bg);
        if (l.bold && !old.bold) param(1);
        if (l.underline && !old.underline) param(4);
        if (l.blink && !old.blink) param(5);
        if (l.reverse && !old.reverse) param(7);
    }
    o.put('m');
    r.look = l;
    r.lookKnown = true;
}

const TtyGlyph& glyphOf(const TtyRenderer& r, uint8_t ch, uint8_t attr) {
    // An invisible attribute is shown by writing a space; no conceal sequence is sent.
    return r.looks[attr].invisible ? r.glyphs[uint8_t{' '}] : r.glyphs[ch];
}

// The sequence has the row first, and a 1 is left out where it is the default: row 5, column 1
// gives ESC[5H; row 1, column 7 gives ESC[1;7H.
void putCup(Out& o, int col, int row) {
    o.put("\x1b[", 2);
    if (row != 1 || col != 1) {
        o.num(row);
        if (col != 1) {
            o.put(';');
            o.num(col);
        }
    }
    o.put('H');
}

// Moves the cursor to (col, row) by the shortest means it knows: nothing,
// rewriting a few unchanged cells, BS, CR, CR LF, cursor forward, or CUP.
void moveTo(TtyRenderer& r, Out& o, const uint8_t* cells, int col, int row) {
    if (r.curRow == row && r.curCol == col) return;
    if (r.curRow == row && r.curCol > 0 && col > r.curCol) {
        int gap = col - r.curCol;
        // ESC[C takes 3 bytes, plus the digits of a count above 1. A gap of 4 costs 4 either way
        // and may be rewritten; a gap of 5 is jumped, also for 4.
        int forwardCost = gap == 1 ? 3 : 3 + digits(gap);
        if (gap <= forwardCost) {
            bool plain = true;
            for (int c = r.curCol; c < col && plain; ++c) {
                const uint8_t* cell = cells + ((row - 1) * gridCols + (c - 1)) * 2;
                const TtyGlyph& g = glyphOf(r, cell[0], cell[1]);
                // Rewriting works only if the cells need no switch of set or look. They are
                // already up to date, as a row is drawn from left to right.
                plain =
                    g.length == 1 && g.acs == r.inAcs && r.lookKnown && r.looks[cell[1]] == r.look;
            }
            if (plain) {
                for (int c = r.curCol; c < col; ++c) {
                    const uint8_t* cell = cells + ((row - 1) * gridCols + (c - 1)) * 2;
                    o.put(glyphOf(r, cell[0], cell[1]).bytes[0]);
                }
                r.curCol = col;
                return;
            }
        }
        o.put("\x1b[", 2);
        if (gap > 1) o.num(gap);
        o.put('C');
        r.curCol = col;
        return;
    }
    if (r.curRow == row && r.curCol > 1 && col == r.curCol - 1) {
        o.put('\b');
        r.curCol = col;
        return;
    }
    // CR works even when the column is unknown, as after a write in the last column. LF cannot
    // scroll here, since the next row is one of the visible ones.
    if (col == 1 && r.curRow > 0 && (row == r.curRow || row == r.curRow + 1)) {
        o.put('\r');
        if (row != r.curRow) o.put('\n');
    } else {
        putCup(o, col, row);
    }
    r.curCol = col;
    r.curRow = row;
}

// Cursor shape kinds: hidden, the start-up shape (an underline), any other
// shape (a block), and the terminal's own shape for whoever gets it next.
enum ShapeKind { shapeHidden, shapeStartup, shapeBlock, shapeOwn };

void putShape(const TtyRenderer& r, Out& o, int kind) {
    if (kind == shapeHidden) {
        o.put("\x1b[?25l");
        return;
    }
    if (r.caps.cursorShapes) {
        o.put(kind == shapeStartup ? r.caps.underlineShape
              : kind == shapeBlock ? r.caps.blockShape
                                   : r.caps.ownShape);
        o.put("\x1b[?25h");
        return;
    }
    o.put("\x1b[?25h");
    o.put(kind == shapeBlock ? r.caps.blockCursor : r.caps.normalCursor);
}

int shapeKindOf(uint16_t shape) {
    if (shape & 0x2000) return shapeHidden;
    return shape == ttyStartupShape ? shapeStartup : shapeBlock;
}

void putCell(TtyRenderer& r, Out& o, const uint8_t* cells, int col, int row) {
    const uint8_t* cell = cells + ((row - 1) * gridCols + (col - 1)) * 2;
    // Before the look is changed: moveTo may rewrite passed cells, and does so in the look still
    // set from the cell before.
    if (r.curRow != row || r.curCol != col) moveTo(r, o, cells, col, row);
    if (!r.lookKnown || r.lookAttr != cell[1]) {
        setLook(r, o, r.looks[cell[1]]);
        r.lookAttr = cell[1];
    }
    const TtyGlyph& g = glyphOf(r, cell[0], cell[1]);
    if (g.acs != r.inAcs) {
        o.put(g.acs ? r.caps.enterAcs : r.caps.exitAcs);
        r.inAcs = g.acs;
    }
    o.put(g.bytes, g.length);
    // At the terminal's last column the cursor waits to wrap: unknown.
    r.curCol = col < r.cols ? col + 1 : 0;
}

std::string_view renderFrame(TtyRenderer& r, const uint8_t* cells, int16_t col, int16_t row,
                             uint16_t shape) {
    Out o{r.buffer.get()};
    bool full = !r.valid;
    // The grid sits at the top left: a 60 by 20 terminal shows its first 60 columns and 20 rows, a
    // larger one leaves the rest clear.
    int visCols = r.cols < gridCols ? r.cols : gridCols;
    int visRows = r.rows < gridRows ? r.rows : gridRows;
    bool wrote = false;
    if (full) {
        // Default colours for what lies outside the grid, no scroll region
        // left behind by a child, then a clean screen.
        o.put("\x1b[0m\x1b[r\x1b[H\x1b[2J");
        r.look = TtyLook{};
        r.lookKnown = true;
        r.lookAttr = -1;
        r.inAcs = false;
        r.curCol = 1;
        r.curRow = 1;
        wrote = true;
    }
    for (int y = 1; y <= visRows; ++y) {
        const uint8_t* rowCells = cells + (y - 1) * gridCols * 2;
        const uint8_t* rowCopy = r.copy + (y - 1) * gridCols * 2;
        if (!full && std::memcmp(rowCells, rowCopy, static_cast<size_t>(visCols) * 2) == 0)
            continue;
        for (int x = 1; x <= visCols; ++x) {
            const uint8_t* cell = rowCells + (x - 1) * 2;
            if (full) {
                const TtyGlyph& g = r.glyphs[cell[0]];
                // A space on a coloured background still has to be drawn; only the default look is
                // as the clear left it.
                if (r.plainLook[cell[1]] && g.length == 1 && g.bytes[0] == ' ')
                    continue; // the cleared screen shows it already
            } else if (cell[0] == rowCopy[(x - 1) * 2] && cell[1] == rowCopy[(x - 1) * 2 + 1]) {
                continue;
            }
            // At the bottom right corner a terminal that wraps at once would scroll, so this cell
            // is not written.
            if (r.caps.avoidLastCell && x == r.cols && y == r.rows) continue;
            putCell(r, o, cells, x, y);
            wrote = true;
        }
    }
    if (r.inAcs) {
        o.put(r.caps.exitAcs);
        r.inAcs = false;
    }
    // A repaint passes the copy itself, and memcpy must not be given overlapping ranges. Cells
    // outside a small terminal are kept too, for a later larger size.
    if (cells != r.copy) std::memcpy(r.copy, cells, sizeof r.copy);

    // Clamped for this frame only: copyCol and copyRow keep the wanted place, so a repaint after
    // the terminal grows can reach it.
    int cc = col < 1 ? 1 : (col > visCols ? visCols : col);
    int cr = row < 1 ? 1 : (row > visRows ? visRows : row);
    if (wrote || r.curCol != cc || r.curRow != cr) moveTo(r, o, cells, cc, cr);
    int kind = shapeKindOf(shape);
    if (kind != r.shapeKind) {
        putShape(r, o, kind);
        r.shapeKind = kind;
    }
    r.copyCol = col;
    r.copyRow = row;
    r.copyShape = shape;
    r.valid = true;
    r.length = static_cast<size_t>(o.p - r.buffer.get());
    return {r.buffer.get(), r.length};
}

} // namespace

void ttyCapsSetAcs(TtyCaps& caps, std::string_view acsc) {
    std::memset(caps.acs, 0, sizeof caps.acs);
    // Pairs of VT100 character and byte to send; an odd last byte is ignored and the later of two
    // equal keys wins. Characters not named stay 0, which makes makeGlyph fall back to ASCII.
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
        auto vt = static_cast<unsigned char>(acsc[i]);
        if (vt < 128) caps.acs[vt] = acsc[i + 1];
    }
}

void ttyRendererInit(TtyRenderer& r, const TtyCaps& caps, int cols, int rows) {
    r.caps = caps;
    for (int a = 0; a < 256; ++a) {
        auto attr = static_cast<uint8_t>(a);
        r.looks[a] = caps.monochrome ? monochromeLook(attr) : colourLook(attr, caps.colours);
        r.glyphs[a] = makeGlyph(caps, a);
        r.plainLook[a] = r.looks[a] == TtyLook{};
    }
    if (!r.buffer) r.buffer = std::make_unique_for_overwrite<char[]>(frameCapacity);
    r.length = 0;
    r.shapeKind = -1;
    r.lookKnown = false;
    r.curCol = r.curRow = 0;
    r.inAcs = false;
    ttyRendererResize(r, cols, rows);
}

void ttyRendererResize(TtyRenderer& r, int cols, int rows) {
    r.cols = cols > 0 ? cols : gridCols;
    r.rows = rows > 0 ? rows : gridRows;
    // Sends nothing itself; the next frame clears the screen and draws the visible part anew.
    r.valid = false;
}

// The copy of the cells stays valid: this is for when the modes may have changed but the screen's
// contents have not.
void ttyRendererForgetModes(TtyRenderer& r) {
    r.lookKnown = false;
    r.curCol = r.curRow = 0;
    r.shapeKind = -1;
    r.inAcs = false;
}

void ttyRendererInvalidate(TtyRenderer& r) {
    r.valid = false;
    r.lookKnown = false;
    r.curCol = r.curRow = 0;
    r.shapeKind = -1;
}

std::string_view ttyRenderFrame(TtyRenderer& r, const uint8_t* cells, int16_t col, int16_t row,
                                uint16_t shape) {
    return renderFrame(r, cells, col, row, shape);
}

// Draws the last frame again from the renderer's own copy, so a size change needs no cells from
// the caller.
std::string_view ttyRenderRepaint(TtyRenderer& r) {
    r.valid = false;
    r.curCol = r.curRow = 0;
    r.shapeKind = -1;
    return renderFrame(r, r.copy, r.copyCol, r.copyRow, r.copyShape);
}

// Leaves normal attributes and a visible cursor of the terminal's own shape where the last frame
// wanted it, clamped as there. The modes are then forgotten but the cells are not, so frames after
// it can still send just the differences.
std::string_view ttyRenderRelease(TtyRenderer& r) {
    Out o{r.buffer.get()};
    if (r.inAcs) o.put(r.caps.exitAcs);
    o.put("\x1b[0m");
    int visCols = r.cols < gridCols ? r.cols : gridCols;
    int visRows = r.rows < gridRows ? r.rows : gridRows;
    int cc = r.copyCol < 1 ? 1 : (r.copyCol > visCols ? visCols : r.copyCol);
    int cr = r.copyRow < 1 ? 1 : (r.copyRow > visRows ? visRows : r.copyRow);
    putCup(o, cc, cr);
    putShape(r, o, shapeOwn);
    r.inAcs = false;
    r.lookKnown = false;
    r.shapeKind = -1;
    r.curCol = cc;
    r.curRow = cr;
    r.length = static_cast<size_t>(o.p - r.buffer.get());
    return {r.buffer.get(), r.length};
}

std::string_view ttyResetString(const TtyCaps& caps, char* buffer, size_t size) {
    // exit the line-drawing set, normal attributes, cursor normal and visible
    size_t n = 0;
    auto add = [&](const char* s) {
        size_t len = std::strlen(s);
        // A sequence that does not fit is left out whole, never cut, as half an escape sequence
        // would swallow what follows it.
        if (n + len <= size) {
            std::memcpy(buffer + n, s, len);
            n += len;
        }
    };
    // With UTF-8 makeGlyph never uses the line-drawing set, so there is none to leave.
    if (!caps.utf8) add(caps.exitAcs);
    add("\x1b[0m\x1b[?25h");
    add(caps.cursorShapes ? caps.ownShape : caps.normalCursor);
    return {buffer, n};
}

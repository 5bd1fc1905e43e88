// Grid to terminal bytes: characters, attributes, cursor motion and shape.
#include "platform/tty/tty_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/host/cp437.h"

namespace {

// The most that goes with a run of cells besides the cells themselves: a
// cursor move (at most an address, 12 bytes at 1024 by 1024), a full SGR
// (18), the line-drawing set set up and entered (30), a repeat (7) and the
// glyph written once more (4). The start of a frame (the character set,
// the clear) and its end (the cursor's move and shape) need no more.
constexpr size_t runRoom = 80;
// Each cell written: a glyph, copied whole.
constexpr size_t glyphRoom = sizeof(TtyGlyph::bytes);

// PC colour order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4).
constexpr uint8_t pcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr TtyLook colourLook(uint8_t attr, int colours) {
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
constexpr TtyLook monochromeLook(uint8_t attr) {
    TtyLook l;
    int fg = attr & 7;
    int bg = (attr >> 4) & 7;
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

// The looks of all attributes for one kind of display, made at compile time.
enum class Display { colour8, colour16, monochrome };
template <Display display> constexpr std::array<TtyLook, 256> lookTable() {
    std::array<TtyLook, 256> t{};
    for (int a = 0; a < 256; ++a) {
        auto attr = static_cast<uint8_t>(a);
        t[a] = display == Display::monochrome
                   ? monochromeLook(attr)
                   : colourLook(attr, display == Display::colour8 ? 8 : 16);
    }
    return t;
}
constexpr std::array<TtyLook, 256> colour8Looks = lookTable<Display::colour8>();
constexpr std::array<TtyLook, 256> colour16Looks = lookTable<Display::colour16>();
constexpr std::array<TtyLook, 256> monochromeLooks = lookTable<Display::monochrome>();

// The same with the normal attribute (7) in the terminal's own colours, as
// it shows on the normal screen around a child's output. Monochrome shows
// it so already.
template <const std::array<TtyLook, 256>& looks> constexpr std::array<TtyLook, 256> plainTable() {
    std::array<TtyLook, 256> t = looks;
    t[7] = TtyLook{};
    return t;
}
constexpr std::array<TtyLook, 256> colour8PlainLooks = plainTable<colour8Looks>();
constexpr std::array<TtyLook, 256> colour16PlainLooks = plainTable<colour16Looks>();

const TtyLook* plainLooksFor(const TtyLook* looks) {
    if (looks == colour8Looks.data()) return colour8PlainLooks.data();
    if (looks == colour16Looks.data()) return colour16PlainLooks.data();
    return looks;
}

// The codes that go out as a plain blank on every terminal: the blank
// itself, and NUL and 0xFF (no-break space), which show as one.
constexpr std::array<bool, 256> blankCodes = [] {
    std::array<bool, 256> t{};
    t[' '] = t[0x00] = t[0xFF] = true;
    return t;
}();
constexpr bool isBlankCode(uint8_t code) {
    return blankCodes[code];
}

// The VT100 line-drawing character that stands for a code page 437 code,
// and the plain ASCII character when the terminal has none; 0 when the
// code is no line-drawing character.
struct LineChar {
    uint8_t code;
    char vt100;
    char ascii;
};
constexpr LineChar lineChars[] = {
    {0xC4, 'q', '-'}, {0xCD, 'q', '-'}, {0xB3, 'x', '|'}, {0xBA, 'x', '|'}, {0xDA, 'l', '+'},
    {0xC9, 'l', '+'}, {0xD5, 'l', '+'}, {0xD6, 'l', '+'}, {0xBF, 'k', '+'}, {0xBB, 'k', '+'},
    {0xB8, 'k', '+'}, {0xB7, 'k', '+'}, {0xC0, 'm', '+'}, {0xC8, 'm', '+'}, {0xD4, 'm', '+'},
    {0xD3, 'm', '+'}, {0xD9, 'j', '+'}, {0xBC, 'j', '+'}, {0xBE, 'j', '+'}, {0xBD, 'j', '+'},
    {0xC3, 't', '+'}, {0xCC, 't', '+'}, {0xC6, 't', '+'}, {0xC7, 't', '+'}, {0xB4, 'u', '+'},
    {0xB9, 'u', '+'}, {0xB5, 'u', '+'}, {0xB6, 'u', '+'}, {0xC2, 'w', '+'}, {0xCB, 'w', '+'},
    {0xD1, 'w', '+'}, {0xD2, 'w', '+'}, {0xC1, 'v', '+'}, {0xCA, 'v', '+'}, {0xCF, 'v', '+'},
    {0xD0, 'v', '+'}, {0xC5, 'n', '+'}, {0xCE, 'n', '+'}, {0xD8, 'n', '+'}, {0xD7, 'n', '+'},
    {0xB0, 'a', '#'}, {0xB1, 'a', '#'}, {0xB2, 'a', '#'}, {0xDB, '0', '#'}, {0xF8, 'f', 'o'},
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
        // The shades as the checker board (the same glyph on every
        // terminal); the board of squares only where the entry lacks it.
        if (!sent && lc.vt100 == 'a' && lc.code == 0xB0) sent = caps.acs[uint8_t{'h'}];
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

// "00" to "99", for the numbers of cursor moves, colours and repeats.
constexpr std::array<char, 200> twoDigits = [] {
    std::array<char, 200> t{};
    for (int v = 0; v < 100; ++v) {
        t[2 * v] = static_cast<char>('0' + v / 10);
        t[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

// Appending to the frame buffer. Each piece of a frame (its start, a run,
// a stretch of text, its end) first makes room for the most it can write;
// the appends themselves are unchecked.
void growBuffer(TtyRenderer& r, size_t used, size_t need);
struct Out {
    TtyRenderer& r;
    char* p;
    // Room for `n` more bytes; the buffer grows, keeping what is written.
    void room(size_t n) {
        if (n <= static_cast<size_t>(r.buffer.get() + r.capacity - p)) return;
        auto used = static_cast<size_t>(p - r.buffer.get());
        growBuffer(r, used, used + n);
        p = r.buffer.get() + used;
    }
    void put(char c) { *p++ = c; }
    void put(const char* s, size_t n) {
        if (n == 0) return; // s may be null then
        std::memcpy(p, s, n);
        p += n;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    // A glyph's bytes: all four copied, its length kept (the buffer has room).
    void glyph(const TtyGlyph& g) {
        std::memcpy(p, g.bytes, sizeof g.bytes);
        p += g.length;
    }
    void num(int v) {
        if (v >= 0 && v < 10) {
            *p++ = static_cast<char>('0' + v);
            return;
        }
        if (v >= 10 && v < 100) { // nearly every other number sent
            std::memcpy(p, &twoDigits[static_cast<size_t>(2 * v)], 2);
            p += 2;
            return;
        }
        char tmp[8];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 8);
        while (n > 0)
            put(tmp[--n]);
    }
    // CSI n <final>, with n left out where it is 1 (every such sequence
    // takes 1 as its default).
    void csi(int n, char final) {
        put("\x1b[", 2);
        if (n != 1) num(n);
        put(final);
    }
};

int digits(int v) {
    if (v < 10) return 1;
    if (v < 100) return 2;
    if (v < 1000) return 3;
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Length of CSI n <final> as Out::csi writes it.
int csiCost(int n) {
    return n == 1 ? 3 : 3 + digits(n);
}

constexpr int unreachable = 1 << 20;

// The SGR parameters that take the terminal from look `from` to look `l`
// (no flag turned off: `from` has none that `l` lacks), each after a ';'
// but the first one where `first`.
void putLookParams(Out& o, const TtyLook& l, const TtyLook& from, bool first) {
    auto param = [&](int v) {
        if (!first) o.put(';');
        first = false;
        o.num(v);
    };
    if (l.fg != from.fg) param(l.fg);
    if (l.bg != from.bg) param(l.bg);
    if (l.bold && !from.bold) param(1);
    if (l.underline && !from.underline) param(4);
    if (l.blink && !from.blink) param(5);
    if (l.reverse && !from.reverse) param(7);
}

// The parts of a look that SGR carries; invisibility is drawn as blanks.
bool sameSgr(const TtyLook& a, const TtyLook& b) {
    static_assert(sizeof(TtyLook) == 8 && offsetof(TtyLook, invisible) == 6);
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // fg, bg and the four flags: the first six bytes
    constexpr uint64_t sgrBytes = 0xFFFFFFFFFFFF;
    return ((x ^ y) & (std::endian::native == std::endian::little ? sgrBytes : sgrBytes << 16)) ==
           0;
}

void setLook(TtyRenderer& r, Out& o, const TtyLook& l) {
    if (r.lookKnown && sameSgr(r.look, l)) {
        r.look = l;
        return;
    }
    const TtyLook& old = r.look;
    bool reset = !r.lookKnown || (old.bold && !l.bold) || (old.blink && !l.blink) ||
                 (old.underline && !l.underline) || (old.reverse && !l.reverse) ||
                 (old.fg != 39 && l.fg == 39) || (old.bg != 49 && l.bg == 49);
    o.put("\x1b[", 2);
    if (reset) {
        o.put('0'); // then all the look has: from the terminal's default
        putLookParams(o, l, TtyLook{}, false);
    } else {
        putLookParams(o, l, old, true);
    }
    o.put('m');
    r.look = l;
    r.lookKnown = true;
}

void setAttr(TtyRenderer& r, Out& o, uint8_t attr) {
    if (r.lookKnown && r.lookAttr == attr) return;
    setLook(r, o, r.looks[attr]);
    r.lookAttr = attr;
}

const TtyGlyph& glyphOf(TtyRenderer& r, uint8_t ch, uint8_t attr) {
    uint8_t code = r.looks[attr].invisible ? uint8_t{' '} : ch;
    TtyGlyph& g = r.glyphs[code];
    if (g.length == 0) g = makeGlyph(r.caps, code);
    return g;
}

// The cell goes out as a plain blank.
bool blankCell(const TtyRenderer& r, uint8_t ch, uint8_t attr) {
    return isBlankCode(ch) || r.looks[attr].invisible;
}

const uint8_t* gridCell(const uint8_t* cells, int col, int row) {
    return cells + ((row - 1) * gridCols + (col - 1)) * 2;
}

// Cells compared a word at a time: four cells (character and attribute)
// in eight bytes, the first cell in the lowest-addressed bytes.
uint16_t cellWord(const uint8_t* cell) {
    uint16_t v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}
uint64_t fourCells(const uint8_t* cell) {
    uint64_t v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}
// Of two different words of four cells, the index (0..3) of the first or
// the last cell that differs.
int firstCellOf(uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(diff) / 16;
    return std::countl_zero(diff) / 16;
}
int lastCellOf(uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little)
        return (63 - std::countl_zero(diff)) / 16;
    return (63 - std::countr_zero(diff)) / 16;
}

// How many cells from x on (before `end`) equal cell x: one, most often,
// told at once.
int longerRun(const uint8_t* row, int x, int end);
inline int runLength(const uint8_t* row, int x, int end) {
    if (x + 1 == end || cellWord(row + x * 2) != cellWord(row + x * 2 + 2)) return 1;
    return longerRun(row, x, end);
}
int longerRun(const uint8_t* row, int x, int end) {
    uint16_t v = cellWord(row + x * 2);
    uint64_t four = v * uint64_t{0x0001000100010001};
    int i = x + 2;
    for (; i + 4 <= end; i += 4) {
        uint64_t diff = fourCells(row + i * 2) ^ four;
        if (diff) return i + firstCellOf(diff) - x;
    }
    while (i < end && cellWord(row + i * 2) == v)
        ++i;
    return i - x;
}

// The first cell from x on (before `end`) where two rows differ; `end` if none.
int firstDifferent(const uint8_t* a, const uint8_t* b, int x, int end) {
    for (; x + 4 <= end; x += 4) {
        uint64_t diff = fourCells(a + x * 2) ^ fourCells(b + x * 2);
        if (diff) return x + firstCellOf(diff);
    }
    while (x < end && cellWord(a + x * 2) == cellWord(b + x * 2))
        ++x;
    return x;
}

// The last cell before `end` where two rows differ, given that cell x does.
int lastDifferent(const uint8_t* a, const uint8_t* b, int x, int end) {
    for (; end - 4 > x; end -= 4) {
        uint64_t diff = fourCells(a + (end - 4) * 2) ^ fourCells(b + (end - 4) * 2);
        if (diff) return end - 4 + lastCellOf(diff);
    }
    while (end - 1 > x && cellWord(a + (end - 1) * 2) == cellWord(b + (end - 1) * 2))
        --end;
    return end - 1;
}

bool isBlank(const TtyGlyph& g) {
    return g.length == 1 && g.bytes[0] == ' ' && !g.acs;
}

// A blank in this look can be left to an erase: the terminal fills erased
// cells with the current background (bce) or with its default colours.
bool erasableLook(const TtyCaps& caps, const TtyLook& l) {
    if (l.bold || l.underline || l.blink || l.reverse) return false;
    return caps.backColourErase || (l.fg == 39 && l.bg == 49);
}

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

int cupCost(int col, int row) {
    if (row == 1 && col == 1) return 3;
    return 3 + digits(row) + (col != 1 ? 1 + digits(col) : 0);
}

bool inLineDrawing(const TtyRenderer& r) {
    return r.charset == TtyCharset::lineDrawing;
}

// Rewriting the terminal cells [from, to) of a row as they show is a move
// when each is one plain byte in the current look and character set.
bool rewritable(TtyRenderer& r, const uint8_t* cells, int from, int to, int row) {
    int gridRow = row - r.originRow;
    if (!cells || !r.lookKnown || gridRow < 1 || gridRow > r.shownRows) return false;
    if (from - r.originCol < 1 || to - 1 - r.originCol > r.shownCols) return false;
    const uint8_t* cell = gridCell(cells, from - r.originCol, gridRow);
    for (int c = from; c < to; ++c, cell += 2) {
        const TtyGlyph& g = glyphOf(r, cell[0], cell[1]);
        if (g.length != 1 || g.acs != inLineDrawing(r)) return false;
        if (cell[1] != r.lookAttr && !sameSgr(r.looks[cell[1]], r.look)) return false;
    }
    return true;
}

// A way of moving along the row the cursor is on, and its cost in bytes.
enum AlongWay : uint8_t {
    alongNone,
    alongCr,
    alongBs,
    alongBack,
    alongForward,
    alongColumn,
    alongRewrite,
    alongReturnRewrite
};
struct AlongMove {
    int cost = 0;
    AlongWay how = alongNone;
};

// The shortest way along the row the cursor is on from column `from` (0:
// unknown, the cursor waiting to wrap at the last column) to `to`.
AlongMove planAlong(TtyRenderer& r, const uint8_t* cells, int from, int to, int row) {
    AlongMove best{unreachable, alongNone};
    if (from == to) return {};
    auto consider = [&](int cost, AlongWay way) {
        if (cost < best.cost) best = {cost, way};
    };
    if (to == 1) consider(1, alongCr);
    if (r.caps.columnAddress) consider(csiCost(to), alongColumn);
    if (from > 0 && to == from - 1) consider(1, alongBs);
    if (from > 0 && to < from) consider(csiCost(from - to), alongBack);
    if (from > 0 && to > from) {
        consider(csiCost(to - from), alongForward);
        if (to - from < best.cost && rewritable(r, cells, from, to, row))
            consider(to - from, alongRewrite);
    } else if (to > 1 && to < best.cost && rewritable(r, cells, 1, to, row)) {
        consider(to, alongReturnRewrite); // CR, then the cells before `to`
    }
    return best;
}

void putAlong(TtyRenderer& r, Out& o, const uint8_t* cells, int from, int to, int row,
              AlongMove way) {
    int c = from;
    switch (way.how) {
    case alongNone:
        break;
    case alongCr:
        o.put('\r');
        break;
    case alongBs:
        o.put('\b');
        break;
    case alongBack:
        o.csi(from - to, 'D');
        break;
    case alongForward:
        o.csi(to - from, 'C');
        break;
    case alongColumn:
        o.csi(to, 'G');
        break;
    case alongReturnRewrite:
        o.put('\r');
        c = 1;
        [[fallthrough]];
    case alongRewrite:
        for (; c < to; ++c) {
            const uint8_t* cell = gridCell(cells, c - r.originCol, row - r.originRow);
            o.put(glyphOf(r, cell[0], cell[1]).bytes[0]);
        }
        break;
    }
}

// Moves the cursor to terminal cell (col, row) by the shortest means it
// knows: along the row, down or up a column, CR LF, or an absolute address.
void moveTo(TtyRenderer& r, Out& o, const uint8_t* cells, int col, int row) {
    if (r.curRow == row && r.curCol == col) return;
    r.waitingToWrap = false;
    enum { Along, Vertical, Return, Address } how = Address;
    int best = cupCost(col, row);
    AlongMove along;     // from the cursor's column
    AlongMove fromStart; // from the first column
    if (r.curRow == row) {
        along = planAlong(r, cells, r.curCol, col, row);
        if (along.cost < best) {
            best = along.cost;
            how = Along;
        }
    } else if (r.curRow > 0) {
        int dy = row - r.curRow;
        int vertical = dy > 0 ? (dy == 1 ? 1 : csiCost(dy)) : csiCost(-dy);
        if (r.caps.rowAddress) vertical = std::min(vertical, csiCost(row));
        // Down or up keeping the column (LF keeps it too: no output
        // processing in raw mode), then along.
        if (r.curCol > 0) {
            if (r.curCol != col) along = planAlong(r, cells, r.curCol, col, row);
            if (vertical + along.cost < best) {
                best = vertical + along.cost;
                how = Vertical;
            }
        }
        if (dy == 1) {
            if (col != 1) fromStart = planAlong(r, cells, 1, col, row);
            if (2 + fromStart.cost < best) {
                best = 2 + fromStart.cost;
                how = Return;
            }
        }
    }
    switch (how) {
    case Along:
        putAlong(r, o, cells, r.curCol, col, row, along);
        break;
    case Vertical: {
        int dy = row - r.curRow;
        int relative = dy > 0 ? (dy == 1 ? 1 : csiCost(dy)) : csiCost(-dy);
        if (r.caps.rowAddress && csiCost(row) < relative)
            o.csi(row, 'd');
        else if (dy == 1)
            o.put('\n');
        else if (dy > 0)
            o.csi(dy, 'B');
        else
            o.csi(-dy, 'A');
        putAlong(r, o, cells, r.curCol, col, row, along);
        break;
    }
    case Return:
        o.put("\r\n", 2);
        putAlong(r, o, cells, 1, col, row, fromStart);
        break;
    case Address:
        putCup(o, col, row);
        break;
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

void switchAcs(TtyRenderer& r, Out& o, bool acs) {
    if (acs == inLineDrawing(r)) return;
    if (acs && r.charset != TtyCharset::asciiPrepared) o.put(r.caps.enableAcs);
    o.put(acs ? r.caps.enterAcs : r.caps.exitAcs);
    r.charset = acs ? TtyCharset::lineDrawing : TtyCharset::asciiPrepared;
}

// `n` (at least one) copies of a glyph from terminal column `col` on, where
// the cursor is, as they are or as one and a repeat; the cursor is then
// after them.
inline void putPrinted(TtyRenderer& r, Out& o, const TtyGlyph& g, int col, int n, bool repeat) {
    switchAcs(r, o, g.acs);
    o.glyph(g);
    if (repeat) {
        // A repeat that leaves the cursor on the last column makes some
        // emulators (libvterm) take it as waiting to wrap: the last copy
        // goes out as it is then.
        bool lastByHand = col + n == r.cols && n > 2;
        o.csi(n - 1 - (lastByHand ? 1 : 0), 'b');
        if (lastByHand) o.glyph(g);
    } else {
        for (int i = 1; i < n; ++i)
            o.glyph(g);
    }
    // At the terminal's last column the cursor waits to wrap: unknown.
    r.curCol = col + n <= r.cols ? col + n : 0;
    r.waitingToWrap = r.curCol == 0;
}

// `n` copies of one character in one attribute from terminal cell
// (col, row) on; `moreOnRow`: the row has more to write after them (an
// erase that leaves the cursor behind then costs a move).
struct CellRun {
    int col, row, n;
    uint8_t ch, attr;
    bool moreOnRow;
};

// Writes a run as it is, as one glyph and a repeat, or as an erase when its
// cells are blanks the terminal can erase to.
void putRun(TtyRenderer& r, Out& o, const uint8_t* cells, CellRun run) {
    auto [col, row, n, ch, attr, moreOnRow] = run;
    if (r.caps.avoidLastCell && row == r.rows && col + n - 1 == r.cols) --n;
    if (n <= 0) return;
    o.room(static_cast<size_t>(n) * glyphRoom + runRoom);
    const TtyGlyph& g = glyphOf(r, ch, attr);
    const TtyLook& look = r.looks[attr];
    bool toEnd = col + n - 1 == r.cols;
    enum { Literal, Repeat, EraseLine, EraseChars } how = Literal;
    int best = n * g.length;
    auto consider = [&](int cost, decltype(how) way) {
        if (cost < best) {
            best = cost;
            how = way;
        }
    };
    if (r.caps.repeat && n > 1) consider(g.length + csiCost(n - 1), Repeat);
    if (isBlank(g) && erasableLook(r.caps, look)) {
        if (toEnd && r.caps.eraseLine) consider(3, EraseLine);
        // The cursor stays: count the move the next cell on the row needs.
        if (r.caps.eraseChars) consider(csiCost(n) + (moreOnRow ? csiCost(n) : 0), EraseChars);
    }
    // Right after the last column, a character at the start of the next row
    // needs no move: the terminal wraps to it.
    bool printing = how == Literal || how == Repeat;
    if (printing && r.waitingToWrap && r.caps.wrapWaits && col == 1 && row == r.curRow + 1) {
        r.curCol = 1;
        r.curRow = row;
    } else if (r.curRow != row || r.curCol != col) {
        moveTo(r, o, cells, col, row);
    }
    r.waitingToWrap = false;
    setAttr(r, o, attr);
    switch (how) {
    case EraseLine:
        o.put("\x1b[K", 3);
        return;
    case EraseChars:
        o.csi(n, 'X');
        return;
    case Repeat:
    case Literal:
        putPrinted(r, o, g, col, n, how == Repeat);
        return;
    }
}

// The cells [from, to) of a grid row (0-based) written as they show, when
// each is one plain byte in the current look and character set (what
// rewritable asks): then true; else false, and nothing written.
[[gnu::always_inline]] inline bool rewriteGap(TtyRenderer& r, Out& o, const uint8_t* cells,
                                              int from, int to) {
    o.room(static_cast<size_t>(to - from));
    char* p = o.p;
    for (const uint8_t* cell = cells + from * 2; cell < cells + to * 2; cell += 2) {
        const TtyGlyph& g = glyphOf(r, cell[0], cell[1]);
        if (g.length != 1 || g.acs != inLineDrawing(r)) return false;
        if (cell[1] != r.lookAttr && !sameSgr(r.looks[cell[1]], r.look)) return false;
        *p++ = g.bytes[0];
    }
    o.p = p;
    return true;
}

// putRun, with the commonest case first: cells printed where the cursor is
// (or where it waits to wrap to), as they are or as one and a repeat, as
// putRun would choose. Moves, blanks to erase and the last cell avoided go
// through putRun.
[[gnu::always_inline]] inline void writeRun(TtyRenderer& r, Out& o, const uint8_t* cells,
                                            CellRun run) {
    auto [col, row, n, ch, attr, moreOnRow] = run;
    bool inPlace = (r.curRow == row && r.curCol == col) ||
                   (r.waitingToWrap && r.caps.wrapWaits && col == 1 && row == r.curRow + 1);
    bool lastCell = r.caps.avoidLastCell && row == r.rows && col + n - 1 == r.cols;
    if (!inPlace || lastCell) {
        putRun(r, o, cells, run);
        return;
    }
    const TtyGlyph& g = glyphOf(r, ch, attr);
    // Three blanks or fewer are never erased: writing them is as short.
    if (n > 3 && isBlank(g) && erasableLook(r.caps, r.looks[attr])) {
        putRun(r, o, cells, run);
        return;
    }
    o.room(static_cast<size_t>(n) * glyphRoom + runRoom);
    bool repeat = r.caps.repeat && n > 1 && g.length + csiCost(n - 1) < n * g.length;
    r.curRow = row; // the row it waited to wrap to, if it did
    r.waitingToWrap = false;
    setAttr(r, o, attr);
    putPrinted(r, o, g, col, n, repeat);
}

// From cell x (0-based) of a grid row on, where the cursor is and in the
// attribute last set: the cells in that attribute that need writing and
// are each unlike the next, written as they are. Returns where it stopped.
// Without `copy` the frame is full: a blank the cleared screen shows in
// `clearLook` needs no writing.
[[gnu::always_inline]] inline int writeText(TtyRenderer& r, Out& o, const uint8_t* cells,
                                            const uint8_t* copy, int x, int end,
                                            const TtyLook& clearLook) {
    auto attr = static_cast<uint8_t>(r.lookAttr);
    bool invisible = r.looks[attr].invisible;
    bool blanksShown = !copy && sameSgr(r.looks[attr], clearLook);
    int stop = end;
    if (r.caps.avoidLastCell && r.curRow == r.rows && end + r.originCol == r.cols) --stop;
    // Room for every cell up to `stop`, and again at each switch of
    // character set.
    auto room = [&](int from) { o.room(static_cast<size_t>(stop - from) * glyphRoom + runRoom); };
    room(x);
    // Kept in locals: every byte stored could otherwise be the renderer's.
    TtyGlyph* glyphs = r.glyphs;
    bool inAcs = inLineDrawing(r);
    char* p = o.p;
    for (; x < stop; ++x) {
        const uint8_t* cell = cells + x * 2;
        uint16_t word = cellWord(cell);
        if (cell[1] != attr) break;
        if (x + 1 < end && word == cellWord(cell + 2)) break; // a run
        if (copy ? word == cellWord(copy + x * 2)
                 : blanksShown && (invisible || isBlankCode(cell[0])))
            break; // the terminal shows it already
        uint8_t code = invisible ? uint8_t{' '} : cell[0];
        TtyGlyph& g = glyphs[code];
        if (g.length == 0) g = makeGlyph(r.caps, code);
        if (g.acs != inAcs) {
            o.p = p;
            room(x);
            switchAcs(r, o, g.acs);
            p = o.p;
            inAcs = g.acs;
        }
        std::memcpy(p, g.bytes, sizeof g.bytes);
        p += g.length;
    }
    o.p = p;
    int col = x + r.originCol; // the last written, 1-based
    r.curCol = col + 1 <= r.cols ? col + 1 : 0;
    r.waitingToWrap = r.curCol == 0;
    return x;
}

// The cells [from, to] of a terminal row that lie outside the grid, black.
void putMargin(TtyRenderer& r, Out& o, int from, int to, int row) {
    if (from <= to) putRun(r, o, nullptr, {from, row, to - from + 1, ' ', 0x00, false});
}

void putNotice(TtyRenderer& r, Out& o) {
    char text[96];
    const char* times = r.caps.utf8 ? "\xc3\x97" : "x";
    int len = std::snprintf(text, sizeof text, "Tolvane needs 80%s25; this terminal is %d%s%d",
                            times, r.cols, times, r.rows);
    int shown = 0; // characters, '×' counting one
    int bytes = 0;
    while (bytes < len && shown < r.cols) {
        bytes += (static_cast<uint8_t>(text[bytes]) == 0xC3) ? 2 : 1;
        ++shown;
    }
    o.room(static_cast<size_t>(bytes + r.cols) + runRoom);
    moveTo(r, o, nullptr, 1, r.rows);
    switchAcs(r, o, false);
    TtyLook reverse;
    reverse.reverse = true;
    setLook(r, o, reverse);
    r.lookAttr = -1;
    o.put(text, static_cast<size_t>(bytes));
    int pad = r.cols - shown - (r.caps.avoidLastCell ? 1 : 0);
    if (pad > 0 && r.caps.repeat && pad > 4) {
        o.put(' ');
        o.csi(pad - 1, 'b');
    } else {
        for (int i = 0; i < pad; ++i)
            o.put(' ');
    }
    r.curCol = shown + pad < r.cols ? shown + pad + 1 : 0;
    r.waitingToWrap = false; // the notice is the last row: nothing follows it
}

// The attribute to clear the screen in, for a full frame: black where
// margins show, else the look of the most blanks the clear can leave (of
// equal counts, the lowest attribute). Where it looks at the cells (no
// margins), it notes in `runs` the length of each run of equal cells at the
// run's first cell, row by row, for the frame to use.
int clearAttr(const TtyRenderer& r, const uint8_t* cells, bool margins, uint8_t* runs) {
    if (margins) return erasableLook(r.caps, r.looks[0]) ? 0 : -1;
    int count[256] = {};
    if (r.referenceEncoding) { // cell by cell
        for (int y = 1; y <= r.shownRows; ++y)
            for (int x = 1; x <= r.shownCols; ++x) {
                const uint8_t* cell = gridCell(cells, x, y);
                if (blankCell(r, cell[0], cell[1])) ++count[cell[1]];
            }
        int best = -1, most = 0;
        for (int a = 0; a < 256; ++a)
            if (count[a] > most && erasableLook(r.caps, r.looks[a])) {
                most = count[a];
                best = a;
            }
        return best;
    }
    uint8_t counted[256]; // the attributes with a count, in the order first met
    int kinds = 0;
    bool invisibleLooks = r.looks == monochromeLooks.data(); // only these have any
    for (int y = 1; y <= r.shownRows; ++y) {
        const uint8_t* rowCells = gridCell(cells, 1, y);
        for (int x = 0; x < r.shownCols;) {
            const uint8_t* cell = rowCells + x * 2;
            int n = runLength(rowCells, x, r.shownCols);
            runs[(y - 1) * gridCols + x] = static_cast<uint8_t>(n);
            x += n;
            if (!isBlankCode(cell[0]) && !(invisibleLooks && r.looks[cell[1]].invisible)) continue;
            if (!erasableLook(r.caps, r.looks[cell[1]])) continue;
            if (count[cell[1]] == 0) counted[kinds++] = cell[1];
            count[cell[1]] += n;
        }
    }
    int best = -1, most = 0;
    for (int k = 0; k < kinds; ++k) {
        int a = counted[k];
        if (count[a] > most || (count[a] == most && a < best)) {
            most = count[a];
            best = a;
        }
    }
    return best;
}

// The cells of a frame that need writing, written: in a full frame those
// the cleared screen does not show already (blanks in `clearLook`), else
// those that differ from the copy. Rows are compared and runs found a word
// at a time; text, short gaps and short runs take shortcuts that give the
// bytes the general encoder (putRun) would. True when anything was written.
template <bool full>
bool writeChanges(TtyRenderer& r, Out& o, const uint8_t* cells, const TtyLook& clearLook,
                  const uint8_t* runs) {
    bool wrote = false;
    // In a full frame a blank that the cleared screen shows already needs
    // nothing; otherwise a cell needs writing where it differs from the copy.
    auto clean = [&](const uint8_t* cell) {
        return blankCell(r, cell[0], cell[1]) && sameSgr(r.looks[cell[1]], clearLook);
    };
    int end = r.shownCols;
    for (int y = 1; y <= r.shownRows; ++y) {
        const uint8_t* rowCells = cells + (y - 1) * gridCols * 2;
        const uint8_t* rowCopy = r.copy + (y - 1) * gridCols * 2;
        if (!full && std::memcmp(rowCells, rowCopy, static_cast<size_t>(end) * 2) == 0) continue;
        const uint8_t* rowRuns = runs ? runs + (y - 1) * gridCols : nullptr;
        // The length of the run of equal cells that starts at x.
        auto runAt = [&](int x) {
            if constexpr (full)
                if (rowRuns) return int{rowRuns[x]};
            return runLength(rowCells, x, end);
        };
        // The next cell from x on that needs writing.
        auto nextToWrite = [&](int x) {
            if constexpr (!full) return firstDifferent(rowCells, rowCopy, x, end);
            while (x < end && clean(rowCells + x * 2))
                x += runAt(x);
            return x;
        };
        int termRow = y + r.originRow;
        for (int x = nextToWrite(0); x < end; x = nextToWrite(x)) {
            int termCol = x + 1 + r.originCol;
            // A gap of up to three cells: crossed by writing what they show,
            // the cheapest move there is (unless nothing is written after
            // all: the last cell avoided).
            int gap = termCol - r.curCol;
            if (r.curRow == termRow && gap > 0 && gap <= 3 && x >= gap && r.lookKnown &&
                !(r.caps.avoidLastCell && termRow == r.rows && termCol == r.cols) &&
                rewriteGap(r, o, rowCells, x - gap, x))
                r.curCol = termCol;
            // Text: cells each unlike the next, in the attribute last set,
            // from where the cursor is, go out as they are.
            if (r.lookKnown && r.curRow == termRow && r.curCol == termCol &&
                rowCells[x * 2 + 1] == r.lookAttr) {
                int from = x;
                x = writeText(r, o, rowCells, full ? nullptr : rowCopy, x, end, clearLook);
                if (x != from) {
                    wrote = true;
                    continue;
                }
            }
            const uint8_t* cell = rowCells + x * 2;
            // Equal cells from x on, as far as the last that needs writing.
            int n = runAt(x);
            if (!full && n > 1) n = lastDifferent(rowCells, rowCopy, x, x + n) - x + 1;
            // Whether the row has more to write after the run (an erase
            // that leaves the cursor behind then costs a move).
            bool moreOnRow = x + n < end;
            if (moreOnRow && r.caps.eraseChars && blankCell(r, cell[0], cell[1]))
                moreOnRow = nextToWrite(x + n) < end;
            writeRun(r, o, cells,
                     {x + 1 + r.originCol, y + r.originRow, n, cell[0], cell[1], moreOnRow});
            wrote = true;
            x += n;
        }
    }
    return wrote;
}

// The same, cell by cell and every run through the general encoder: the
// reference for the shortcuts.
bool writeCellByCell(TtyRenderer& r, Out& o, const uint8_t* cells, bool full,
                     const TtyLook& clearLook) {
    bool wrote = false;
    for (int y = 1; y <= r.shownRows; ++y) {
        const uint8_t* rowCells = cells + (y - 1) * gridCols * 2;
        const uint8_t* rowCopy = r.copy + (y - 1) * gridCols * 2;
        auto dirty = [&](int x) {
            const uint8_t* cell = rowCells + (x - 1) * 2;
            if (!full)
                return cell[0] != rowCopy[(x - 1) * 2] || cell[1] != rowCopy[(x - 1) * 2 + 1];
            return !(blankCell(r, cell[0], cell[1]) && sameSgr(r.looks[cell[1]], clearLook));
        };
        int x = 1;
        while (x <= r.shownCols) {
            if (!dirty(x)) {
                ++x;
                continue;
            }
            const uint8_t* cell = rowCells + (x - 1) * 2;
            int n = 1;
            while (x + n <= r.shownCols && rowCells[(x + n - 1) * 2] == cell[0] &&
                   rowCells[(x + n - 1) * 2 + 1] == cell[1])
                ++n;
            while (n > 1 && !dirty(x + n - 1))
                --n;
            int next = x + n;
            if (r.caps.eraseChars && blankCell(r, cell[0], cell[1]))
                while (next <= r.shownCols && !dirty(next))
                    ++next;
            putRun(r, o, cells,
                   {x + r.originCol, y + r.originRow, n, cell[0], cell[1], next <= r.shownCols});
            wrote = true;
            x += n;
        }
    }
    return wrote;
}

// At the start and after a child the character set is not known: G0
// shifted in and ASCII, and the terminal's own way out of its line-drawing
// set. False when it was known already.
bool putCharsetReset(TtyRenderer& r, Out& o) {
    if (r.charset != TtyCharset::unknown) return false;
    o.put("\x0f\x1b(B", 4);
    if (std::strcmp(r.caps.exitAcs, "\x1b(B") != 0 && std::strcmp(r.caps.exitAcs, "\x0f") != 0)
        o.put(r.caps.exitAcs);
    r.charset = TtyCharset::ascii;
    return true;
}

// A full frame's start: no scroll region left behind by a child (where
// `scrollRegionKnown` is false), the line-drawing set off, a clean screen
// in the background the frame mostly has, the margins and the notice.
// `clearLook` becomes the look of the cleared screen's blanks; `runs` (at
// each run's first cell, row by row, the length of the run of equal cells)
// is filled in when the result is true.
bool putClearedScreen(TtyRenderer& r, Out& o, const uint8_t* cells, bool scrollRegionKnown,
                      TtyLook& clearLook, uint8_t* runs) {
    bool margins = r.originCol > 0 || r.originRow > 0 || r.cols > r.shownCols + r.originCol ||
                   r.rows > r.shownRows + r.originRow + (r.notice ? 1 : 0);
    int attr = clearAttr(r, cells, margins, runs);
    switchAcs(r, o, false);
    r.lookKnown = false;
    if (attr >= 0)
        setAttr(r, o, static_cast<uint8_t>(attr));
    else {
        setLook(r, o, TtyLook{});
        r.lookAttr = -1;
    }
    clearLook = r.look;
    if (!scrollRegionKnown) o.put("\x1b[r", 3);
    o.put("\x1b[H\x1b[2J");
    r.curCol = 1;
    r.curRow = 1;
    r.waitingToWrap = false;
    for (int y = 1; margins && attr != 0 && y <= r.rows - (r.notice ? 1 : 0); ++y) {
        bool gridRow = y > r.originRow && y <= r.originRow + r.shownRows;
        if (!gridRow) {
            putMargin(r, o, 1, r.cols, y);
            continue;
        }
        putMargin(r, o, 1, r.originCol, y);
        putMargin(r, o, r.originCol + r.shownCols + 1, r.cols, y);
    }
    if (r.notice) putNotice(r, o);
    return !margins && !r.referenceEncoding;
}

// The cursor at grid cell (col, row), as far as the terminal shows the
// grid, in the shape the word gives; moved only when it is elsewhere or
// (`wrote`) anything was written.
void putCursor(TtyRenderer& r, Out& o, const uint8_t* cells, int16_t col, int16_t row,
               uint16_t shape, bool wrote) {
    int cc = col < 1 ? 1 : (col > r.shownCols ? r.shownCols : col);
    int cr = row < 1 ? 1 : (row > r.shownRows ? r.shownRows : row);
    if (r.shownRows < 1) cr = r.rows; // nothing of the grid shows
    cc += r.originCol;
    cr += r.originRow;
    if (wrote || r.curCol != cc || r.curRow != cr) moveTo(r, o, cells, cc, cr);
    int kind = shapeKindOf(shape);
    if (kind != r.shapeKind) {
        putShape(r, o, kind);
        r.shapeKind = kind;
    }
}

std::string_view renderFrame(TtyRenderer& r, const uint8_t* cells, int16_t col, int16_t row,
                             uint16_t shape) {
    Out o{r, r.buffer.get()};
    o.room(r.queued.size() + runRoom);
    o.put(r.queued.data(), r.queued.size());
    bool wrote = !r.queued.empty();
    r.queued.clear();
    bool full = !r.valid;
    TtyLook clearLook; // a full frame's blanks in this look are what the erased screen shows
    uint8_t runs[gridCols * gridRows];
    bool runsKnown = false;
    bool scrollRegionKnown = r.charset != TtyCharset::unknown;
    if (putCharsetReset(r, o)) wrote = true;
    if (full) {
        runsKnown = putClearedScreen(r, o, cells, scrollRegionKnown, clearLook, runs);
        wrote = true;
    }
    if (r.referenceEncoding ? writeCellByCell(r, o, cells, full, clearLook)
        : full              ? writeChanges<true>(r, o, cells, clearLook, runsKnown ? runs : nullptr)
                            : writeChanges<false>(r, o, cells, clearLook, nullptr))
        wrote = true;
    o.room(runRoom); // the cursor's move and shape
    switchAcs(r, o, false);
    if (cells != r.copy) std::memcpy(r.copy, cells, sizeof r.copy);
    putCursor(r, o, cells, col, row, shape, wrote);
    r.copyCol = col;
    r.copyRow = row;
    r.copyShape = shape;
    r.valid = true;
    r.length = static_cast<size_t>(o.p - r.buffer.get());
    return {r.buffer.get(), r.length};
}

} // namespace

namespace {

// The first frame buffer: room for a whole frame of the launcher's screens
// (about 1.3 KB where runs go out as repeats; without repeats a shade is
// three bytes a cell in UTF-8, one outside it). Larger frames grow it.
size_t firstCapacity(const TtyCaps& caps) {
    return caps.repeat ? 2048 : caps.utf8 ? 6144 : 3072;
}

// A buffer of at least `need` bytes, at least twice the old one, with its
// first `used` bytes kept. The first is small and comes from the heap.
void growBuffer(TtyRenderer& r, size_t used, size_t need) {
    size_t capacity = std::max({need, 2 * r.capacity, firstCapacity(r.caps)});
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (used > 0) std::memcpy(bigger.get(), r.buffer.get(), used);
    r.buffer = std::move(bigger);
    r.capacity = capacity;
}

} // namespace

void ttyCapsSetAcs(TtyCaps& caps, std::string_view acsc) {
    std::memset(caps.acs, 0, sizeof caps.acs);
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
        auto vt = static_cast<unsigned char>(acsc[i]);
        if (vt < 128) caps.acs[vt] = acsc[i + 1];
    }
}

void ttyRendererInit(TtyRenderer& r, const TtyCaps& caps, int cols, int rows) {
    r.caps = caps;
    r.looks = caps.monochrome      ? monochromeLooks.data()
              : caps.colours >= 16 ? colour16Looks.data()
                                   : colour8Looks.data();
    std::memset(r.glyphs, 0, sizeof r.glyphs);
    r.length = 0;
    r.queued.clear();
    r.shapeKind = -1;
    r.lookKnown = false;
    r.curCol = r.curRow = 0;
    r.waitingToWrap = false;
    r.charset = TtyCharset::unknown;
    ttyRendererResize(r, cols, rows);
}

void ttyRendererResize(TtyRenderer& r, int cols, int rows) {
    // Beyond this the margins are not worth a frame buffer.
    constexpr int largest = 1024;
    r.cols = cols > 0 ? (cols < largest ? cols : largest) : gridCols;
    r.rows = rows > 0 ? (rows < largest ? rows : largest) : gridRows;
    r.notice = r.cols < gridCols || r.rows < gridRows;
    r.originCol = r.cols > gridCols ? (r.cols - gridCols) / 2 : 0;
    r.originRow = r.rows > gridRows ? (r.rows - gridRows) / 2 : 0;
    r.shownCols = r.cols < gridCols ? r.cols : gridCols;
    r.shownRows = r.rows < gridRows ? r.rows : gridRows;
    if (r.notice && r.originRow + r.shownRows >= r.rows) r.shownRows = r.rows - 1 - r.originRow;
    r.valid = false;
}

void ttyRendererResizeKeeping(TtyRenderer& r, int cols, int rows) {
    ttyRendererResize(r, cols, rows);
    r.valid = true;
    r.waitingToWrap = false;
    r.curCol = r.curRow = 0;
}

void ttyRendererQueue(TtyRenderer& r, std::string_view bytes) {
    r.queued += bytes;
}

void ttyRendererCharsetPutRight(TtyRenderer& r) {
    if (r.charset == TtyCharset::unknown) r.charset = TtyCharset::ascii;
}

bool ttyRendererToGrid(const TtyRenderer& r, int termCol, int termRow, int& col, int& row) {
    col = termCol - r.originCol;
    row = termRow - r.originRow;
    return col >= 1 && col <= r.shownCols && row >= 1 && row <= r.shownRows;
}

void ttyRendererForgetModes(TtyRenderer& r) {
    r.waitingToWrap = false;
    r.lookKnown = false;
    r.charset = TtyCharset::unknown;
    r.curCol = r.curRow = 0;
    r.shapeKind = -1;
}

void ttyRendererInvalidate(TtyRenderer& r) {
    r.waitingToWrap = false;
    r.valid = false;
    r.lookKnown = false;
    r.curCol = r.curRow = 0;
    r.shapeKind = -1;
}

std::string_view ttyRenderFrame(TtyRenderer& r, const uint8_t* cells, int16_t col, int16_t row,
                                uint16_t shape) {
    return renderFrame(r, cells, col, row, shape);
}

std::string_view ttyRenderRepaint(TtyRenderer& r) {
    r.waitingToWrap = false;
    r.valid = false;
    r.curCol = r.curRow = 0;
    r.shapeKind = -1;
    return renderFrame(r, r.copy, r.copyCol, r.copyRow, r.copyShape);
}

std::string_view ttyRenderRepaintPlain(TtyRenderer& r) {
    const TtyLook* own = r.looks;
    r.looks = plainLooksFor(own);
    r.waitingToWrap = false;
    r.valid = false;
    r.curCol = r.curRow = 0;
    // The release that follows gives the cursor its shape: taken as shown
    // already, it is not sent twice.
    r.shapeKind = shapeKindOf(r.copyShape);
    std::string_view frame = renderFrame(r, r.copy, r.copyCol, r.copyRow, r.copyShape);
    r.looks = own;
    r.lookAttr = -1; // the look set may be the plain one
    r.shapeKind = -1;
    return frame;
}

std::string_view ttyRenderMarked(TtyRenderer& r, const bool* marked) {
    uint8_t cells[sizeof r.copy];
    std::memcpy(cells, r.copy, sizeof cells);
    for (int i = 0; i < gridCols * gridRows; ++i)
        if (marked[i]) r.copy[2 * i] = static_cast<uint8_t>(~cells[2 * i]);
    r.valid = true; // nothing cleared: the rest stays as the terminal shows it
    r.waitingToWrap = false;
    r.curCol = r.curRow = 0;
    r.lookKnown = false;
    r.shapeKind = -1;
    return renderFrame(r, cells, r.copyCol, r.copyRow, r.copyShape);
}

std::string_view ttyRenderRelease(TtyRenderer& r, std::string_view after, bool afterFrame,
                                  ReleaseCursor cursor) {
    Out o{r, r.buffer.get() + (afterFrame ? r.length : 0)};
    o.room(r.queued.size() + after.size() + runRoom);
    o.put(r.queued.data(), r.queued.size());
    r.queued.clear();
    if (inLineDrawing(r)) o.put(r.caps.exitAcs);
    o.put("\x1b[0m");
    int cc = 0, cr = 0; // unknown where the cursor is left alone
    if (cursor == ReleaseCursor::atPosition) {
        cc = r.copyCol < 1 ? 1 : (r.copyCol > r.shownCols ? r.shownCols : r.copyCol);
        cr = r.copyRow < 1 ? 1 : (r.copyRow > r.shownRows ? r.shownRows : r.copyRow);
        if (r.shownRows < 1) cr = r.rows;
        cc += r.originCol;
        cr += r.originRow;
        putCup(o, cc, cr); // always: modes reset before it may have moved the cursor
    } else if (cursor == ReleaseCursor::belowGrid) {
        // The grid's last row (the notice's where it shows), then a line
        // feed: the row below, or a scroll at the bottom of the terminal.
        int last = r.notice || r.shownRows < 1 ? r.rows : r.originRow + r.shownRows;
        putCup(o, 1, last);
        o.put('\n');
    }
    putShape(r, o, shapeOwn);
    if (after.size() <= 256) o.put(after.data(), after.size());
    if (inLineDrawing(r)) r.charset = TtyCharset::asciiPrepared;
    r.lookKnown = false;
    r.shapeKind = -1;
    r.waitingToWrap = false;
    r.curCol = cc;
    r.curRow = cr;
    r.length = static_cast<size_t>(o.p - r.buffer.get());
    return {r.buffer.get(), r.length};
}

std::string_view ttyResetString(const TtyCaps& caps, char* buffer, size_t size,
                                bool attributesRestored) {
    // exit the line-drawing set, normal attributes, cursor normal and visible
    size_t n = 0;
    auto add = [&](const char* s) {
        size_t len = std::strlen(s);
        if (n + len <= size) {
            std::memcpy(buffer + n, s, len);
            n += len;
        }
    };
    if (!caps.utf8) add(caps.exitAcs);
    if (!attributesRestored) add("\x1b[m");
    add("\x1b[?25h");
    add(caps.cursorShapes ? caps.ownShape : caps.normalCursor);
    return {buffer, n};
}

// The output side of the terminal device: turns the 80x25 grid into the
// bytes that make a terminal show it. Keeps a copy of what it last sent and
// produces only the changes (cursor motion, SGR where the attribute changes),
// with the cursor placed and shaped last. A change is encoded as briefly as
// the terminal allows: runs of one character repeated, blank runs erased,
// the shortest cursor motion. On a larger terminal the grid sits in the
// middle with black margins; on a smaller one it is shown from the top left
// with a notice on the last row. Builds each frame in a buffer of its own,
// so it can be driven without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc_grid.h"

// What the output side knows of the terminal.
struct TtyCaps {
    int colours = 8;
    bool monochrome = false;    // fewer than 8 colours, or NO_COLOR
    bool utf8 = true;           // characters go out as UTF-8
    bool cursorShapes = false;  // DECSCUSR works
    bool avoidLastCell = false; // writing the bottom-right cell would scroll
    bool wrapWaits = false;     // am and xenl: after the last column the next character
                                // goes to the start of the next row
    // What the terminal can do beyond cursor addressing and SGR, each only
    // when its entry says so in the ECMA-48 form the renderer writes.
    bool backColourErase = false; // bce: erasing fills in the current background
    bool repeat = false;          // rep: CSI n b repeats the last character
    bool eraseChars = false;      // ech: CSI n X
    bool eraseLine = false;       // el: CSI K
    bool columnAddress = false;   // hpa: CSI n G
    bool rowAddress = false;      // vpa: CSI n d
    bool mouseKey = false;        // kmous: the terminal sends mouse reports
    // Outside UTF-8: the terminal's line-drawing set, by VT100 character
    // ('q' horizontal line, 'a' checker board, ...): what to send, 0 if none.
    char acs[128] = {};
    char enterAcs[16] = {}; // smacs
    char exitAcs[16] = {};  // rmacs
    // Without DECSCUSR: terminfo's cursor strings (may be empty).
    char blockCursor[32] = {};  // cvvis
    char normalCursor[32] = {}; // cnorm
    // With DECSCUSR (terminfo Ss and Se where the entry has them): the
    // start-up shape as an underline, any other as a block, and the
    // terminal's own shape, put back whenever the terminal is given away.
    char underlineShape[24] = "\x1b[4 q";
    char blockShape[24] = "\x1b[2 q";
    char ownShape[24] = "\x1b[0 q";
    // The alternate screen (smcup, rmcup; empty: none) and what sets up the
    // line-drawing set (enacs; may be empty), sent before the set is first
    // used.
    char enterAltScreen[32] = {};
    char exitAltScreen[32] = {};
    char enableAcs[16] = {};
};

// Sets the line-drawing characters from a terminfo acsc string.
void ttyCapsSetAcs(TtyCaps& caps, std::string_view acsc);

// How a cell's attribute appears: SGR colours and flags.
struct alignas(8) TtyLook {
    uint8_t fg = 39, bg = 49; // SGR numbers (39/49: the terminal's own)
    bool bold = false, blink = false, underline = false, reverse = false;
    bool invisible = false; // monochrome 0x00 and 0x08: nothing shows
    uint8_t unused = 0;     // eight bytes in all, every one set
    bool operator==(const TtyLook&) const = default;
};

// A code page 437 character as sent.
struct TtyGlyph {
    char bytes[4];
    uint8_t length;
    bool acs; // sent inside the line-drawing set
};

// What the terminal's character set is, as far as the renderer knows.
enum class TtyCharset : uint8_t {
    // At the start and after a child: not known, nor the scroll region. The
    // next frame puts both right.
    unknown,
    ascii,         // ASCII; the line-drawing set not prepared (enacs) since last lent out
    asciiPrepared, // ASCII, the line-drawing set prepared
    lineDrawing,   // in the line-drawing set
};

struct TtyRenderer {
    TtyCaps caps;
    int cols = gridCols, rows = gridRows; // the terminal's size
    // Where the grid's top-left cell is on the terminal, counted from 0, and
    // how much of it shows.
    int originCol = 0, originRow = 0;
    int shownCols = gridCols, shownRows = gridRows;
    bool notice = false;            // the terminal is too small: the last row says so
    const TtyLook* looks = nullptr; // by attribute: a table made at compile time
    TtyGlyph glyphs[256];           // by code, made on first use (length 0: not yet)

    // What the terminal shows, as far as this renderer knows.
    uint8_t copy[gridBytes] = {};
    int16_t copyCol = 1, copyRow = 1;
    uint16_t copyShape = 0;
    bool valid = false; // false: the next frame clears and repaints all
    TtyLook look;       // current SGR state
    bool lookKnown = false;
    int lookAttr = -1;          // the attribute whose look that is, -1 if none
    int curCol = 0, curRow = 0; // 0: unknown
    bool waitingToWrap = false; // at the end of curRow, the last column just written
    TtyCharset charset = TtyCharset::unknown;
    int shapeKind = -1;        // 0 hidden, 1 normal, 2 block; -1 unknown
    // Every change through the general encoder, without the shortcuts for
    // text and short runs: the same bytes, the slow way. The reference the
    // shortcuts are checked against.
    bool referenceEncoding = false;

    // Bytes that go out at the start of the next frame (modes the device
    // turns on when it takes the terminal), so the frame stays one write.
    std::string queued;

    std::unique_ptr<char[]> buffer; // one frame's bytes, grown as frames need
    size_t capacity = 0;
    size_t length = 0;
};

// The cursor shape word the device starts with, shown as the terminal's
// normal cursor.
constexpr uint16_t ttyStartupShape = 0x0607;

void ttyRendererInit(TtyRenderer& r, const TtyCaps& caps, int cols, int rows);
// A new terminal size; the next frame repaints everything.
void ttyRendererResize(TtyRenderer& r, int cols, int rows);
// The same where the terminal shows more than the frame (a child's output
// around it): nothing is cleared, the next frame writes only the cells that
// change, where the grid now stands.
void ttyRendererResizeKeeping(TtyRenderer& r, int cols, int rows);
// The terminal's contents are unknown (a child ran); the next frame clears
// and repaints everything.
void ttyRendererInvalidate(TtyRenderer& r);

// Bytes to send at the start of the next frame or release.
void ttyRendererQueue(TtyRenderer& r, std::string_view bytes);
// The bytes queued put the character sets right (ASCII, shifted in) and
// the scroll region.
void ttyRendererCharsetPutRight(TtyRenderer& r);

// The grid cell (1-based) that a terminal cell (1-based) shows; false when
// the terminal cell lies outside the grid (a margin, the notice).
bool ttyRendererToGrid(const TtyRenderer& r, int termCol, int termRow, int& col, int& row);

// The terminal's colours, cursor and shape are unknown (a child ran) but its
// cells are taken to be what was last sent: the next frame writes only the
// cells that change, with explicit cursor motion and attributes.
void ttyRendererForgetModes(TtyRenderer& r);

// The bytes that bring the terminal from what it shows to `cells` (4000
// bytes) with the cursor at (col, row) in the given shape. Empty when
// nothing changed. Valid until the next call.
std::string_view ttyRenderFrame(TtyRenderer& r, const uint8_t* cells, int16_t col, int16_t row,
                                uint16_t shape);
// The last frame again in full (after a size change).
std::string_view ttyRenderRepaint(TtyRenderer& r);
// Only the last frame's cells marked in `marked` (one flag a grid cell, row
// by row) again, where the grid now stands, with nothing cleared: the
// terminal holds more than the frame there (after a size change).
std::string_view ttyRenderMarked(TtyRenderer& r, const bool* marked);
// The last frame again in full, on the normal screen right before a child
// writes there: blanks in the normal attribute (7) are left to the erase, in
// the terminal's own colours, so no row is written out to its end and none
// is taken for a line that wraps onto the next. The cursor is placed but
// its shape left to the release that follows.
std::string_view ttyRenderRepaintPlain(TtyRenderer& r);
// Where a release leaves the cursor: at the last presented position (for a
// child, which writes from there), where the terminal has it now (the
// normal screen's own cursor, put back by the caller), or at the start of
// the row below the grid (scrolling the screen where the grid reaches the
// last row).
enum class ReleaseCursor { atPosition, unmoved, belowGrid };
// Normal attributes, the cursor where `cursor` says, visible and in the
// terminal's own shape: what a child or the shell should find; then `after`
// (modes the device turns off, at most 256 bytes), all in one piece. With
// afterFrame, the last frame's bytes come first, so a frame held back and
// the release go out in one write.
std::string_view ttyRenderRelease(TtyRenderer& r, std::string_view after = {},
                                  bool afterFrame = false,
                                  ReleaseCursor cursor = ReleaseCursor::atPosition);
// The same without the cursor position, for a crash handler (no state used);
// without normal attributes where leaving the alternate screen restores them.
std::string_view ttyResetString(const TtyCaps& caps, char* buffer, size_t size,
                                bool attributesRestored = false);

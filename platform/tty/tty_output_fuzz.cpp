// Fuzz entry for the terminal device's frames: any sequence of grid
// changes, cursor moves, size changes, repaints, screens cleared and
// terminals lent to a child, rendered for a terminal the first byte
// chooses and fed to a terminal emulator. After every frame the emulator
// must show exactly the grid, colours and attributes included, in its place
// on the terminal (margins black, the small-terminal notice), with the
// cursor where the grid has it; and the renderer's shortcuts must have sent
// the bytes of its general encoder, run beside it.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/grid_on_screen.h"
#include "platform/tty/tty_output.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t next() { return pos < size ? data[pos++] : 0; }
};

// Bit by bit: colours (8, 16, 256, monochrome), UTF-8 or the line-drawing
// set (by G0 or by SO/SI), back-colour erase, repeat, erases, addressing,
// a terminal that scrolls when its last cell is written (else, with
// addressing, one whose cursor waits at the last column to wrap).
TtyCaps capsOf(uint8_t b) {
    TtyCaps caps;
    static const int colours[4] = {8, 16, 256, 2};
    caps.colours = colours[b & 3];
    caps.monochrome = (b & 3) == 3;
    caps.utf8 = b & 4;
    caps.backColourErase = b & 8;
    caps.repeat = b & 16;
    caps.eraseChars = caps.eraseLine = b & 32;
    caps.columnAddress = caps.rowAddress = b & 64;
    caps.avoidLastCell = b & 128;
    caps.wrapWaits = !caps.avoidLastCell && (b & 64);
    caps.cursorShapes = true;
    if (!caps.utf8) {
        ttyCapsSetAcs(caps, "``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
        if (b & 32) {
            std::strcpy(caps.enableAcs, "\x1b)0");
            std::strcpy(caps.enterAcs, "\x0e");
            std::strcpy(caps.exitAcs, "\x0f");
        } else {
            std::strcpy(caps.enterAcs, "\x1b(0");
            std::strcpy(caps.exitAcs, "\x1b(B");
        }
    }
    return caps;
}

void put(uint8_t* cells, int col, int row, uint8_t ch, uint8_t attr) {
    cells[((row - 1) * 80 + col - 1) * 2] = ch;
    cells[((row - 1) * 80 + col - 1) * 2 + 1] = attr;
}

// The characters and attributes a fuzzer's byte stands for: mostly those a
// screen holds (blanks, shades, lines, text), any of the 256 now and then.
uint8_t charOf(uint8_t b) {
    static const uint8_t common[16] = {' ', ' ', 0xB0, 0xB1, 0xC4, 0xCD, 0xBA, 0xC9,
                                       'A', 'x', 0x00, 0xFF, 0xDB, 0x10, 0xB3, ' '};
    return b < 128 ? common[b & 15] : b;
}
uint8_t attrOf(uint8_t b) {
    static const uint8_t common[8] = {0x07, 0x70, 0x1F, 0x17, 0x00, 0x87, 0x80, 0x4E};
    return b < 128 ? common[b & 7] : b;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "tty frames: %s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Input in{data, size};
    TtyCaps caps = capsOf(in.next());
    uint8_t cells[gridBytes];
    for (int i = 0; i < gridCellCount; ++i) {
        cells[i * 2] = 0xB0;
        cells[i * 2 + 1] = 0x17;
    }
    int cols = gridCols, rows = gridRows;
    TtyRenderer r, reference;
    ttyRendererInit(r, caps, cols, rows);
    ttyRendererInit(reference, caps, cols, rows);
    reference.referenceEncoding = true;
    EmulatedScreen emu(rows, cols);
    vterm_set_utf8(emu.vt, caps.utf8 ? 1 : 0);
    int16_t curCol = 1, curRow = 1;
    uint16_t shape = 0x2020;
    // What the last frame showed: a repaint shows it again.
    uint8_t presented[gridBytes];
    auto check = [&](const char* what, std::string_view bytes, std::string_view referenceBytes,
                     const uint8_t* grid) {
        if (bytes != referenceBytes) fail(what, "bytes other than the general encoder's");
        emu.feed(bytes);
        if (grid != presented) std::memcpy(presented, grid, sizeof presented);
        std::string diff =
            grid_on_screen::firstDifference(emu, caps, presented, cols, rows, caps.avoidLastCell);
        if (!diff.empty()) fail(what, diff);
        grid_on_screen::Placement p = grid_on_screen::placement(cols, rows);
        int wantCol = curCol < 1 ? 1 : (curCol > p.shownCols ? p.shownCols : curCol);
        int wantRow = curRow < 1 ? 1 : (curRow > p.shownRows ? p.shownRows : curRow);
        if (p.shownRows < 1) wantRow = rows - p.originRow;
        VTermPos at = emu.cursor();
        if (at.col != p.originCol + wantCol - 1 || at.row != p.originRow + wantRow - 1)
            fail(what,
                 "cursor at " + std::to_string(at.col + 1) + "," + std::to_string(at.row + 1));
        if (!caps.utf8)
            for (char c : bytes)
                if (static_cast<uint8_t>(c) >= 0x80) fail(what, "a byte above 127 outside UTF-8");
    };
    check("first frame", ttyRenderFrame(r, cells, curCol, curRow, shape),
          ttyRenderFrame(reference, cells, curCol, curRow, shape), cells);
    int frames = 0;
    while (in.more() && frames < 24) {
        uint8_t op = in.next();
        switch (op % 8) {
        case 0:
            put(cells, in.next() % gridCols + 1, in.next() % gridRows + 1, charOf(in.next()),
                attrOf(in.next()));
            break;
        case 1: { // a rectangle, as popups and pull-downs draw
            int left = in.next() % gridCols + 1, top = in.next() % gridRows + 1;
            int w = in.next() % gridCols + 1, h = in.next() % gridRows + 1;
            uint8_t ch = charOf(in.next()), attr = attrOf(in.next());
            for (int row = top; row < top + h && row <= gridRows; ++row)
                for (int col = left; col < left + w && col <= gridCols; ++col)
                    put(cells, col, row, ch, attr);
            break;
        }
        case 2:
        case 7: {
            curCol = static_cast<int16_t>(in.next() % 82);
            curRow = static_cast<int16_t>(in.next() % 27);
            static const uint16_t shapes[3] = {0x2020, ttyStartupShape, 0x0207};
            shape = shapes[in.next() % 3];
            check("frame", ttyRenderFrame(r, cells, curCol, curRow, shape),
                  ttyRenderFrame(reference, cells, curCol, curRow, shape), cells);
            ++frames;
            break;
        }
        case 3: {                       // the terminal's size changed: repainted at once
            cols = 2 + in.next() % 139; // libvterm mishandles a CR in a one-column terminal
            rows = 1 + in.next() % 50;
            vterm_set_size(emu.vt, rows, cols);
            ttyRendererResize(r, cols, rows);
            ttyRendererResize(reference, cols, rows);
            check("repaint after a size change", ttyRenderRepaint(r), ttyRenderRepaint(reference),
                  presented);
            ++frames;
            break;
        }
        case 4: // the grid was cleared: everything goes out again
            ttyRendererInvalidate(r);
            ttyRendererInvalidate(reference);
            break;
        case 5: { // a child ran: modes, colours and character set left behind
            std::string_view released = ttyRenderRelease(r, {}, false);
            if (released != ttyRenderRelease(reference, {}, false))
                fail("release", "bytes other than the general encoder's");
            emu.feed(released);
            emu.feed(in.next() & 1 ? "\x1b[0;41;5;7m\x1b(0\x1b[3;7H" : "\x0e\x1b[4m\x1b[H");
            ttyRendererForgetModes(r);
            ttyRendererForgetModes(reference);
            break;
        }
        case 6:
            check("repaint", ttyRenderRepaint(r), ttyRenderRepaint(reference), presented);
            ++frames;
            break;
        }
    }
    check("last frame", ttyRenderFrame(r, cells, curCol, curRow, shape),
          ttyRenderFrame(reference, cells, curCol, curRow, shape), cells);
    return 0;
}

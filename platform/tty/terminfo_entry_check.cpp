// The compiled entry's layout (term(5)): a header of six little-endian
// shorts (magic, then the sizes of the names, the booleans, the numbers,
// the string offsets and the string table), the names, the booleans, a
// byte to bring the numbers to an even place, the numbers (shorts, or
// 32-bit with magic 01036), the string offsets, the string table. After
// it, on an even place, the extended section: five shorts (booleans,
// numbers, strings, items, table size), the booleans, an even place, the
// numbers, the strings' offsets, then one offset per name (the booleans',
// the numbers', the strings'), and a table holding the strings, then the
// names. tinfo looks for the names where the strings' lengths, added up,
// end; a table whose strings are shared or spaced out would have its names
// read from elsewhere, so that must be where the strings do end.
#include "platform/tty/terminfo_entry_check.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr int legacyMagic = 0432;
constexpr int wideNumbersMagic = 01036;
constexpr int cancelled = -2; // -1 is absent; lower is no offset at all

// The bytes read from the front, each read checked against their end.
struct Cursor {
    std::span<const char> bytes;
    size_t at = 0;

    bool has(size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    int takeShort() {
        auto low = static_cast<unsigned char>(bytes[at]),
             high = static_cast<unsigned char>(bytes[at + 1]);
        at += 2;
        return static_cast<short>(low | high << 8);
    }
    void toEvenPlace() { at += at % 2; }
    // `n` bytes as a section of their own, the cursor after them; false
    // when they run past the end.
    bool section(size_t n, std::span<const char>& out) {
        if (!has(n)) return false;
        out = bytes.subspan(at, n);
        at += n;
        return true;
    }
};

// The header's counts, none negative.
template <size_t N> bool takeCounts(Cursor& c, int (&counts)[N]) {
    if (!c.has(2 * N)) return false;
    for (int& n : counts)
        if ((n = c.takeShort()) < 0) return false;
    return true;
}

// `count` string offsets into `table`: each absent or cancelled, or a
// string that starts and ends inside the table. `lengths` adds up the
// strings' lengths with their NULs, `end` the furthest place one ends.
bool stringsInTable(std::span<const char> offsets, std::span<const char> table, size_t& lengths,
                    size_t& end) {
    Cursor c{offsets};
    while (c.has(2)) {
        int offset = c.takeShort();
        if (offset < 0) {
            if (offset < cancelled) return false;
            continue;
        }
        auto from = static_cast<size_t>(offset);
        if (from >= table.size()) return false;
        const void* nul = std::memchr(table.data() + from, '\0', table.size() - from);
        if (!nul) return false;
        size_t stop = static_cast<size_t>(static_cast<const char*>(nul) - table.data()) + 1;
        lengths += stop - from;
        end = std::max(end, stop);
    }
    return true;
}

// The names' offsets into the part of the table after the strings: none
// absent, each a name ended inside it.
bool namesInTable(std::span<const char> offsets, std::span<const char> names) {
    Cursor c{offsets};
    while (c.has(2)) {
        int offset = c.takeShort();
        auto from = static_cast<size_t>(offset);
        if (offset < 0 || from >= names.size() ||
            !std::memchr(names.data() + from, '\0', names.size() - from))
            return false;
    }
    return true;
}

bool extendedHoldsTogether(Cursor& c, size_t numberSize) {
    enum { Booleans, Numbers, Strings, Items, TableSize };
    int counts[5];
    if (!takeCounts(c, counts)) return false;
    std::span<const char> booleans, numbers, stringOffsets, nameOffsets, table;
    auto size = [&](int i) { return static_cast<size_t>(counts[i]); };
    if (!c.section(size(Booleans), booleans)) return false;
    c.toEvenPlace();
    if (!c.section(size(Numbers) * numberSize, numbers) ||
        !c.section(size(Strings) * 2, stringOffsets) ||
        !c.section((size(Booleans) + size(Numbers) + size(Strings)) * 2, nameOffsets) ||
        !c.section(size(TableSize), table))
        return false;
    size_t lengths = 0, end = 0;
    return stringsInTable(stringOffsets, table, lengths, end) && lengths == end &&
           namesInTable(nameOffsets, table.subspan(end));
}

} // namespace

bool terminfoEntryHoldsTogether(std::span<const char> bytes) {
    Cursor c{bytes};
    if (!c.has(2)) return false;
    int magic = c.takeShort();
    if (magic != legacyMagic && magic != wideNumbersMagic) return false;
    size_t numberSize = magic == wideNumbersMagic ? 4 : 2;
    enum { Names, Booleans, Numbers, Strings, TableSize };
    int counts[5];
    if (!takeCounts(c, counts)) return false;
    // Without string offsets tinfo passes over no string table: it would
    // take the table's bytes for the extended section.
    if (counts[Strings] == 0 && counts[TableSize] != 0) return false;
    auto size = [&](int i) { return static_cast<size_t>(counts[i]); };
    std::span<const char> names, booleans, numbers, stringOffsets, table;
    if (!c.section(size(Names), names) || !c.section(size(Booleans), booleans)) return false;
    c.toEvenPlace();
    if (!c.section(size(Numbers) * numberSize, numbers) ||
        !c.section(size(Strings) * 2, stringOffsets) || !c.section(size(TableSize), table))
        return false;
    size_t lengths = 0, end = 0;
    if (!stringsInTable(stringOffsets, table, lengths, end)) return false;
    c.toEvenPlace();
    constexpr size_t extendedHeader = 10;
    if (!c.has(extendedHeader)) return true;
    return extendedHoldsTogether(c, numberSize);
}

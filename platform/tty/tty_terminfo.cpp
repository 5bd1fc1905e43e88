// The terminfo questions, kept apart: <term.h> defines many short macros.
// The entry is looked for along tinfo's list of places (TERMINFO,
// ~/.terminfo, TERMINFO_DIRS, the system directories), walked here as tinfo
// walks it but without its look at each place first, read from its file
// in one go, checked to hold together (a damaged one counts as none there)
// and taken apart by tinfo, without setting it up as the current terminal:
// nothing of the terminal's modes or size is asked, and no second, exported
// copy of the entry is made. Capabilities are taken by their place
// in the entry (term.h's names), and the entry is freed once read.
#include "platform/tty/tty_terminfo.h"

#include "platform/tty/terminfo_entry_check.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

// The entry as tinfo reads it, and its reader.
#define NCURSES_INTERNALS 1
#include <term.h>
#include <term_entry.h>

// tinfo's list of places to look, as its own search walks it (declared in
// a header that is not installed).
extern "C" {
void _nc_first_db(DBDIRS* state, int* offset);
const char* _nc_next_db(DBDIRS* state, int* offset);
void _nc_last_db(void);
}

namespace {

const char* present(const char* s) {
    if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
    return s;
}

// A table of the entry, read by place; a place past its end is absent.
template <typename T> struct Table {
    std::span<const T> values;
    T absent;
    T operator[](size_t i) const { return i < values.size() ? values[i] : absent; }
};

// What term.h's capability names read from (`CUR Numbers[13]` and the like).
struct Tables {
    Table<char> Booleans;
    Table<int> Numbers;
    Table<char*> Strings;
};
#undef CUR
#define CUR tables.

// The extended capabilities that set the cursor's shape and put the
// terminal's own back (Ss, Se), found in one pass over the names.
struct ShapeStrings {
    const char* set = nullptr;
    const char* reset = nullptr;
};

ShapeStrings shapeStrings(const TerminfoEntry& e) {
    ShapeStrings found;
    size_t first = e.strings.size() - static_cast<size_t>(e.extendedStrings);
    for (int k = 0; k < e.extendedStrings && !(found.set && found.reset); ++k) {
        size_t at = static_cast<size_t>(e.extendedFlags + e.extendedNumbers + k);
        if (at >= e.extendedNames.size()) break;
        const char* name = e.extendedNames[at];
        // A damaged entry can leave a name out.
        if (!name || name[0] != 'S' || name[1] == '\0' || name[2] != '\0') continue;
        if (name[1] == 's') found.set = e.strings[first + static_cast<size_t>(k)];
        if (name[1] == 'e') found.reset = e.strings[first + static_cast<size_t>(k)];
    }
    return found;
}

// Copies a string capability without its padding ("$<2>", "$<5*/>"): the
// frames go to a terminal that needs no delays, and padding copied as it
// stands would show on the screen. Leaves `to` as it is when the entry lacks
// the capability or it does not fit.
void copyCap(char* to, size_t size, const char* cap) {
    const char* s = present(cap);
    if (!s) return;
    size_t length = std::strlen(s);
    if (!std::memchr(s, '$', length)) { // no padding: as it stands, if it fits
        if (length < size) std::memcpy(to, s, length + 1);
        return;
    }
    char plain[64];
    size_t n = 0;
    for (; *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* end = std::strchr(s, '>');
            if (end) {
                s = end;
                continue;
            }
        }
        if (n + 1 >= size || n + 1 >= sizeof plain) return;
        plain[n++] = *s;
    }
    plain[n] = '\0';
    std::memcpy(to, plain, n + 1);
}

// Whether the capability prints a parameter as text (%s, %l, with any
// flags, width or precision): tinfo would take that number for a pointer.
bool takesText(const char* cap) {
    for (const char* s = cap; (s = std::strchr(s, '%')) != nullptr;) {
        s += std::strspn(s + 1, ":-+# .0123456789") + 1;
        if (*s == 's' || *s == 'l') return true;
        if (*s) ++s; // past the operation ("%%" too)
    }
    return false;
}

// A capability with its arguments, as the terminal would receive it: by
// the plain forms here, and by tinfo's own expansion for anything else
// numeric (given all nine parameters it may ask for).
bool expand(const char* cap, long a, long b, char* out, size_t size) {
    if (expandCapability(cap, a, b, out, size)) return true;
    if (takesText(cap)) return false;
    const char* s = tiparm(cap, a, b, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
    if (!s || std::strlen(s) >= size) return false;
    std::strcpy(out, s);
    return true;
}

// Whether a capability, given its arguments, produces exactly the ECMA-48
// sequence the renderer writes (padding aside).
bool sendsAs(const char* cap, const char* expected, long a = 0, long b = 0) {
    if (!present(cap)) return false;
    char padded[64], plain[64];
    plain[0] = '\0';
    if (!expand(cap, a, b, padded, sizeof padded)) return false;
    copyCap(plain, sizeof plain, padded);
    return std::strcmp(plain, expected) == 0;
}

// A capability expanded with one argument, without its padding.
void copyExpanded(char* to, size_t size, const char* cap, long a) {
    char padded[64];
    if (present(cap) && expand(cap, a, 0, padded, sizeof padded)) copyCap(to, size, padded);
}

} // namespace

namespace {

// A capability being expanded: its two parameters, the stack of its
// operations, and the text so far.
struct Expansion {
    long params[2];
    long stack[8] = {};
    int depth = 0;
    char* out;
    size_t size;
    size_t n = 0;

    bool put(const char* s, size_t len) {
        if (n + len >= size) return false;
        std::memcpy(out + n, s, len);
        n += len;
        return true;
    }
    bool push(long v) {
        if (depth == static_cast<int>(std::size(stack))) return false;
        stack[depth++] = v;
        return true;
    }
    bool pop(long& v) {
        if (depth == 0) return false;
        v = stack[--depth];
        return true;
    }
};

// %d: the top of the stack in decimal.
bool putDecimal(Expansion& e) {
    long x = 0;
    if (!e.pop(x)) return false;
    char digits[24];
    size_t len = 0;
    unsigned long u = x < 0 ? 0UL - static_cast<unsigned long>(x) : static_cast<unsigned long>(x);
    do
        digits[sizeof digits - ++len] = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (x < 0) digits[sizeof digits - ++len] = '-';
    return e.put(digits + sizeof digits - len, len);
}

// %{nn}: a number of up to five digits pushed; `s` at the '{', left at the
// '}'.
bool pushNumber(Expansion& e, const char*& s) {
    const char* end = std::strchr(s, '}');
    if (!end || end == s + 1 || end - s > 7) return false;
    long x = 0;
    for (const char* d = s + 1; d < end; ++d) {
        if (*d < '0' || *d > '9') return false;
        x = x * 10 + (*d - '0');
    }
    s = end;
    return e.push(x);
}

// %+, %- and %*: the top two replaced by their sum, difference, product.
bool arithmetic(Expansion& e, char op) {
    long x = 0, y = 0;
    if (!e.pop(y) || !e.pop(x)) return false;
    return e.push(op == '+' ? x + y : op == '-' ? x - y : x * y);
}

// The operation after a '%' (`s` at its letter, left at its last
// character); false for one the device leaves to tinfo or a broken one.
bool expandOperation(Expansion& e, const char*& s) {
    long x = 0;
    switch (*s) {
    case '%':
        return e.put("%", 1);
    case 'p':
        if (s[1] != '1' && s[1] != '2') return false;
        return e.push(e.params[*++s - '1']);
    case 'i':
        ++e.params[0];
        ++e.params[1];
        return true;
    case 'd':
        return putDecimal(e);
    case 'c': {
        // tinfo sends a zero as 0200; left to it.
        if (!e.pop(x) || static_cast<char>(x) == 0) return false;
        char c = static_cast<char>(x);
        return e.put(&c, 1);
    }
    case '{':
        return pushNumber(e, s);
    case '\'':
        if (s[1] == '\0' || s[2] != '\'') return false;
        s += 2;
        return e.push(static_cast<unsigned char>(s[-1]));
    case '+':
    case '-':
    case '*':
        return arithmetic(e, *s);
    default:
        return false; // conditions, strings, variables, formats: tinfo's
    }
}

} // namespace

bool expandCapability(const char* cap, long a, long b, char* out, size_t size) {
    Expansion e{{a, b}, {}, 0, out, size};
    for (const char* s = cap; *s; ++s) {
        if (*s != '%') {
            if (!e.put(s, 1)) return false;
        } else if (!expandOperation(e, ++s)) {
            return false;
        }
    }
    out[e.n] = '\0';
    return true;
}

void capsFromTerminfo(const TerminfoEntry& entry, TtyCaps& caps, KeyDecoder& decoder) {
    const Tables tables{{entry.flags, 0}, {entry.numbers, -1}, {entry.strings, nullptr}};
    // The exported form of an entry holds numbers as shorts.
    caps.colours = max_colors < 0 ? 0 : max_colors > SHRT_MAX ? SHRT_MAX : max_colors;
    ShapeStrings shapes = shapeStrings(entry);
    const char* ss = present(shapes.set);
    caps.cursorShapes = caps.cursorShapes || ss != nullptr;
    caps.avoidLastCell = auto_right_margin && !eat_newline_glitch;
    caps.wrapWaits = auto_right_margin && eat_newline_glitch;
    caps.backColourErase = back_color_erase;
    caps.mouseKey = present(key_mouse) != nullptr;
    caps.repeat = sendsAs(repeat_char, "x\x1b[4b", 'x', 5);
    caps.eraseChars = sendsAs(erase_chars, "\x1b[5X", 5);
    caps.eraseLine = sendsAs(clr_eol, "\x1b[K");
    caps.columnAddress = sendsAs(column_address, "\x1b[5G", 4);
    caps.rowAddress = sendsAs(row_address, "\x1b[5d", 4);
    if (const char* acsc = present(acs_chars)) ttyCapsSetAcs(caps, acsc);
    copyCap(caps.enterAcs, sizeof caps.enterAcs, enter_alt_charset_mode);
    copyCap(caps.exitAcs, sizeof caps.exitAcs, exit_alt_charset_mode);
    copyCap(caps.enableAcs, sizeof caps.enableAcs, ena_acs);
    if (!caps.enterAcs[0] || !caps.exitAcs[0]) caps.enterAcs[0] = caps.exitAcs[0] = '\0';
    copyCap(caps.blockCursor, sizeof caps.blockCursor, cursor_visible);
    copyCap(caps.normalCursor, sizeof caps.normalCursor, cursor_normal);
    if (ss && std::strlen(ss) < 64) {
        copyExpanded(caps.underlineShape, sizeof caps.underlineShape, ss, 4);
        copyExpanded(caps.blockShape, sizeof caps.blockShape, ss, 2);
    }
    copyCap(caps.ownShape, sizeof caps.ownShape, shapes.reset);
    copyCap(caps.enterAltScreen, sizeof caps.enterAltScreen, enter_ca_mode);
    copyCap(caps.exitAltScreen, sizeof caps.exitAltScreen, exit_ca_mode);
    if (!caps.enterAltScreen[0] || !caps.exitAltScreen[0])
        caps.enterAltScreen[0] = caps.exitAltScreen[0] = '\0';

    struct KeyCap {
        const char* value;
        TermKey key;
    };
    const KeyCap keyCaps[] = {
        {key_up, TermKey::Up},
        {key_down, TermKey::Down},
        {key_right, TermKey::Right},
        {key_left, TermKey::Left},
        {key_home, TermKey::Home},
        {key_end, TermKey::End},
        {key_ic, TermKey::Insert},
        {key_dc, TermKey::Delete},
        {key_ppage, TermKey::PageUp},
        {key_npage, TermKey::PageDown},
        {key_btab, TermKey::BackTab},
        {key_f1, TermKey::F1},
        {key_f2, TermKey(int(TermKey::F1) + 1)},
        {key_f3, TermKey(int(TermKey::F1) + 2)},
        {key_f4, TermKey(int(TermKey::F1) + 3)},
        {key_f5, TermKey(int(TermKey::F1) + 4)},
        {key_f6, TermKey(int(TermKey::F1) + 5)},
        {key_f7, TermKey(int(TermKey::F1) + 6)},
        {key_f8, TermKey(int(TermKey::F1) + 7)},
        {key_f9, TermKey(int(TermKey::F1) + 8)},
        {key_f10, TermKey(int(TermKey::F1) + 9)},
    };
    for (const KeyCap& k : keyCaps)
        if (const char* s = present(k.value)) keyDecoderAddKey(decoder, s, k.key);
}

namespace {

// The largest entry tinfo reads.
constexpr off_t largestEntry = 32768;

// Where this tinfo looks when the environment names no place (`infocmp
// -D` lists them), and the place an empty element of a list stands for,
// the last on tinfo's list but already the first of these.
constexpr std::string_view systemPlaces = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
constexpr std::string_view defaultPlace = "/etc/terminfo";

// Whether the environment may say where entries come from: not in a
// program started with more rights than its caller has (set-uid, set-gid,
// file capabilities), the processes the C library's secure_getenv refuses.
bool environmentTrusted() {
    return getauxval(AT_SECURE) == 0;
}

// An element that holds an entry written out in the list itself (tinfo's
// "hex:" and "b64:" forms) rather than naming a place.
bool writtenOut(std::string_view element) {
    return element.starts_with("hex:") || element.starts_with("b64:");
}

// The entry in the file at `path`.
bool readEntryFile(const char* path, TERMTYPE2& entry) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool read = false;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        auto size = static_cast<size_t>(st.st_size < largestEntry ? st.st_size : largestEntry);
        auto bytes = std::make_unique_for_overwrite<char[]>(size);
        size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(fd, bytes.get() + got, size - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // tinfo takes apart only an entry whose tables hold together.
        read = terminfoEntryHoldsTogether({bytes.get(), got}) &&
               _nc_read_termtype(&entry, bytes.get(), static_cast<int>(got)) == 1;
    }
    close(fd);
    return read;
}

// A walk along places, each looked in once. (The places are kept off the
// stack: tinfo's reader takes a deep frame of its own.)
struct PlaceWalk {
    TerminfoLookIn look;
    void* context;
    std::string place; // the one being looked in
    std::string tried; // the places looked in so far, each ended by a NUL

    bool triedBefore(std::string_view candidate) const {
        for (size_t at = 0; at < tried.size();) {
            size_t end = tried.find('\0', at);
            if (std::string_view(tried).substr(at, end - at) == candidate) return true;
            at = end + 1;
        }
        return false;
    }

    // One element of a list, as tinfo takes it: empty, the default place;
    // tabs and line breaks (with a backslash before them) left out.
    bool lookIn(std::string_view element) {
        if (element.empty()) element = defaultPlace;
        place.resize(element.size());
        char* out = place.data();
        for (size_t i = 0; i < element.size(); ++i) {
            char c = element[i];
            bool lineBreak =
                c == '\n' || (c == '\\' && i + 1 < element.size() && element[i + 1] == '\n');
            if (c != '\t' && !lineBreak) *out++ = c;
        }
        place.resize(static_cast<size_t>(out - place.data()));
        if (place.empty() || triedBefore(place)) return false;
        tried.append(place).push_back('\0');
        return look(place, context);
    }

    // A ':'-separated list; a written-out entry's own ':' does not end it.
    bool lookAlong(std::string_view list) {
        for (size_t start = 0, i = 0;; ++i) {
            if (i < list.size() &&
                (list[i] != ':' || (i - start == 3 && writtenOut(list.substr(start)))))
                continue;
            if (lookIn(list.substr(start, i - start))) return true;
            if (i == list.size()) return false;
            start = i + 1;
        }
    }

    // TERMINFO, ~/.terminfo, TERMINFO_DIRS (each a list, as tinfo joins
    // them into one), then the system's.
    bool lookAlongOwn() {
        if (environmentTrusted()) {
            auto listed = [&](const char* list) { return list && *list && lookAlong(list); };
            if (listed(std::getenv("TERMINFO"))) return true;
            if (const char* home = std::getenv("HOME")) {
                std::string own = std::string(home) + "/.terminfo";
                if (lookAlong(own)) return true;
            }
            if (listed(std::getenv("TERMINFO_DIRS"))) return true;
        }
        return lookAlong(systemPlaces); // the default place among them
    }

    // tinfo's own list, for the places a tinfo built elsewhere has besides
    // ours (it asks for the ids, looks at each place and keeps the list
    // for a second).
    bool lookAlongTinfos() {
        DBDIRS state{};
        int offset = 0;
        bool found = false;
        _nc_first_db(&state, &offset);
        while (!found) {
            const char* dir = _nc_next_db(&state, &offset);
            if (!dir) break;
            found = lookIn(dir);
        }
        _nc_last_db();
        return found;
    }
};

struct EntryRead {
    std::string_view term;
    TERMTYPE2& entry;
};

bool readEntryIn(std::string& place, void* context) {
    EntryRead& read = *static_cast<EntryRead*>(context);
    if (writtenOut(place)) return false; // tinfo's own forms, not read here
    place.append(1, '/').append(1, read.term[0]).append(1, '/').append(read.term);
    return readEntryFile(place.c_str(), read.entry);
}

// The first place on tinfo's list that has a readable entry of the name:
// ours first, then any place only tinfo's own list has.
bool readEntry(const char* term, TERMTYPE2& entry) {
    if (std::strcmp(term, ".") == 0 || std::strcmp(term, "..") == 0 || std::strpbrk(term, "/:"))
        return false;
    EntryRead read{term, entry};
    PlaceWalk walk{readEntryIn, &read, {}, {}};
    return walk.lookAlongOwn() || walk.lookAlongTinfos();
}

} // namespace

bool terminfoLookAlongPlaces(TerminfoLookIn look, void* context) {
    PlaceWalk walk{look, context, {}, {}};
    return walk.lookAlongOwn();
}

bool loadTerminfo(const char* term, TtyCaps& caps, KeyDecoder& decoder) {
    if (!*term) return false;
    TERMTYPE2 read{};
    bool found = readEntry(term, read);
    const Tables tables{
        {{read.Booleans, found ? read.num_Booleans : 0u}, 0}, {{}, -1}, {{}, nullptr}};
    // A generic or a hard-copy terminal cannot show a screen: as no entry.
    if (found && !generic_type && !hard_copy) {
        TerminfoEntry entry;
        entry.flags = {read.Booleans, read.num_Booleans};
        entry.numbers = {read.Numbers, read.num_Numbers};
        entry.strings = {read.Strings, read.num_Strings};
        entry.extendedNames = {read.ext_Names, static_cast<size_t>(read.ext_Booleans) +
                                                   read.ext_Numbers + read.ext_Strings};
        entry.extendedFlags = read.ext_Booleans;
        entry.extendedNumbers = read.ext_Numbers;
        entry.extendedStrings = read.ext_Strings;
        capsFromTerminfo(entry, caps, decoder);
    } else {
        found = false;
    }
    _nc_free_termtype2(&read);
    return found;
}

// The screen script reader: one strict pass over the lines, building the
// object model into the script arena and binding the script's names through
// the command table and the field table. It stops at the first error.
#include "screen_script/script_reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii_text.h"
#include "platform/data_section.h"
#include "platform/host/file_places.h"
#include "platform/host/host_env.h"
#include "platform/host/text_file.h"
#include "platform/pc_grid.h"

IN_DATA_SECTION ScriptObserver* scriptObserver = nullptr;

namespace {

// A 255-byte line buffer holds 254 characters and the NUL.
constexpr size_t lineLimit = scriptLineChars;

// Names are short and told apart within their first few characters: compared
// here rather than through a call.
bool sameName(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b)
        if (!*a) return true;
    return false;
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoreCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

// `prefix` and `word` are upper case.
bool startsWithIgnoreCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (*s != *prefix && asciiUpper(*s) != *prefix) return false;
    return true;
}

bool sameWordIgnoreCase(const char* s, const char* word) {
    for (; *word; ++s, ++word)
        if (*s != *word && asciiUpper(*s) != *word) return false;
    return *s == '\0';
}

// ---- Line keywords ----

enum class Keyword {
    none,
    screen,
    popup,
    endScreen,
    endPopup,
    menu,
    text,
    selection,
    field,
    heading,
    item,
    userDefs,
    endMenu
};

// Whether the text at `p`, `room` characters long, starts with `word`.
template <size_t N> bool spells(const char* p, size_t room, const char (&word)[N]) {
    return room >= N - 1 && std::memcmp(p, word, N - 1) == 0;
}

// The keyword the line at `line` (of `length` characters) starts with, told
// by its first character (and the second or fifth where two share it);
// `args` is set past the keyword and the white space after it.
Keyword keywordOf(char* line, size_t length, char*& args) {
    args = line;
    Keyword keyword = Keyword::none;
    size_t skip = 0;
    auto is = [&](const auto& word, Keyword k) {
        if (!spells(line, length, word)) return;
        keyword = k;
        skip = sizeof word - 1;
    };
    switch (line[0]) {
    case 's':
        if (line[1] == 'c')
            is("screen ", Keyword::screen);
        else
            is("selection ", Keyword::selection);
        break;
    case 'p':
        is("popup ", Keyword::popup);
        break;
    case 'e':
        if (!spells(line, length, "end ")) break;
        if (line[4] == 's')
            is("end screen", Keyword::endScreen);
        else if (line[4] == 'p')
            is("end popup", Keyword::endPopup);
        else
            is("end menu", Keyword::endMenu);
        break;
    case 'm':
        is("menu", Keyword::menu);
        break;
    case 't':
        is("text ", Keyword::text);
        break;
    case 'f':
        is("field ", Keyword::field);
        break;
    case 'h':
        is("heading ", Keyword::heading);
        break;
    case 'i':
        is("item ", Keyword::item);
        break;
    case '@':
        is("@userdefs", Keyword::userDefs);
        break;
    default:
        break;
    }
    if (keyword != Keyword::none) args = skipSpace(line + skip);
    return keyword;
}

// ---- Taking a line apart ----

[[noreturn, gnu::noinline, gnu::cold]] void missingComma() {
    throw ScriptAbort{5};
}

// The first comma at or after `p`, or the line's NUL. The line buffers have
// room past the NUL, so the search may look at sixteen characters at a time.
[[gnu::always_inline]] inline char* argumentEnd(char* p) {
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i nul = _mm_setzero_si128();
    for (;; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, nul))));
        if (ends) return p + __builtin_ctz(ends);
    }
#else
    while (*p && *p != ',')
        ++p;
    return p;
#endif
}

// Cuts the argument at `p` at the next comma and moves `p` past the comma
// and the white space after it. Without a comma the argument is the rest of
// the line: a required comma then abandons the line with error 5, an
// optional one leaves `p` at the end (the next argument is empty).
[[gnu::always_inline]] inline char* takeArgument(char*& p, bool required) {
    char* arg = p;
    char* comma = argumentEnd(p);
    if (!*comma) {
        if (required) missingComma();
        p = comma;
        return arg;
    }
    *comma = '\0';
    p = skipSpace(comma + 1);
    return arg;
}

[[gnu::always_inline]] inline char* requiredArg(char*& p) {
    return takeArgument(p, true);
}
[[gnu::always_inline]] inline char* optionalArg(char*& p) {
    return takeArgument(p, false);
}

// A digit's value; more than 9 for any other character.
unsigned digitValue(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// The digits from `s` on of a number whose first 18 digits make `value`.
long readLongDecimal(const char* s, unsigned long value, bool negative) {
    constexpr unsigned long most = static_cast<unsigned long>(LONG_MAX);
    unsigned long limit = negative ? most + 1 : most;
    for (; digitValue(*s) <= 9; ++s) {
        unsigned long digit = digitValue(*s);
        if (value > (limit - digit) / 10) return negative ? LONG_MIN : LONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? static_cast<long>(0 - value) : static_cast<long>(value);
}

// A decimal number exactly as strtol(s, nullptr, 10) reads it in the C
// locale: leading white space, a sign, the digits up to the first other
// character, and LONG_MAX or LONG_MIN for a value beyond them.
long readDecimal(const char* s) {
    while (isCSpace(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    unsigned long value = 0;
    // Up to 18 digits cannot go beyond a long.
    int digits = 0;
    for (; digitValue(*s) <= 9 && digits < 18; ++s, ++digits)
        value = value * 10 + digitValue(*s);
    if (digits == 18 && digitValue(*s) <= 9) return readLongDecimal(s, value, negative);
    return negative ? static_cast<long>(0 - value) : static_cast<long>(value);
}

// The model keeps 16 bits of a number. Nearly every number of a script is
// one or two digits and nothing more.
int16_t readNumber(const char* s) {
    unsigned first = digitValue(s[0]);
    if (first <= 9) {
        unsigned second = digitValue(s[1]);
        if (second > 9 && s[1] == '\0') return static_cast<int16_t>(first);
        if (second <= 9 && s[2] == '\0') return static_cast<int16_t>(first * 10 + second);
    }
    return static_cast<int16_t>(readDecimal(s));
}

int16_t add16(int a, int b) {
    return static_cast<int16_t>(a + b);
}

// ---- Names, keys and attributes ----

CommandHandler findCommand(const CommandBinding* table, const char* name) {
    for (const CommandBinding* row = table; row && row->name; ++row)
        if (sameName(row->name, name)) return row->handler;
    return nullptr;
}

const FieldBinding* findField(const FieldBinding* table, const char* name) {
    for (const FieldBinding* row = table; row && row->name; ++row)
        if (sameName(row->name, name)) return row;
    return nullptr;
}

struct StyleName {
    const char* name;
    StyleIndex style;
};

constexpr StyleName styleNames[] = {
    {"NORMAL", 0}, {"0", 0},   {"1", 1},   {"2", 2},     {"3", 3},
    {"1_2", 4},    {"1_3", 5}, {"2_3", 6}, {"1_2_3", 7},
};

constexpr StyleIndex defaultPopupStyle = 4;

StyleIndex lookupStyle(const char* name) {
    for (const StyleName& s : styleNames)
        if (sameName(s.name, name)) return s.style;
    return 0;
}

struct AttributeName {
    const char* keyword;
    size_t shortest;
    uint16_t bit;
};

// Tried in this order; the first match wins.
constexpr AttributeName attributeNames[] = {
    {"NOUPDATE", 3, FieldNoUpdate},   {"NOHILITE", 3, FieldNoHilite},
    {"INVISIBLE", 3, FieldInvisible}, {"CAPS", 1, FieldCaps},
    {"INTEGER", 3, FieldInteger},     {"ALPHABETIC", 5, FieldAlphabetic},
    {"ALPHANUM", 6, FieldAlphanum},   {"$_ALPHANUM", 1, FieldDollarAlphanum},
};

// The bit of a field attribute (an abbreviation of at least the keyword's
// shortest length), or 0 when the argument is none.
uint16_t fieldAttribute(const char* arg) {
    size_t len = std::strlen(arg);
    for (const AttributeName& a : attributeNames)
        if (len >= a.shortest && len <= std::strlen(a.keyword) &&
            equalsIgnoreCase(arg, a.keyword, len))
            return a.bit;
    return 0;
}

// A selection's key: ESC, F1..F10 or ALT- with a key character.
bool selectionKey(const char* name, KeyCode& key) {
    if (sameWordIgnoreCase(name, "ESC")) {
        key = KeyEsc;
        return true;
    }
    if (name[0] == 'F' || name[0] == 'f') {
        long n = readDecimal(name + 1);
        if (n < 1 || n > 10) return false;
        key = static_cast<KeyCode>(n + KeyF1 - 1);
        return true;
    }
    if (startsWithIgnoreCase(name, "ALT-")) {
        key = keyCharacterCode(name[4]);
        return true;
    }
    return false;
}

// A heading's or item's help key: any F number, or ALT- with a key character.
bool helpKeyCode(const char* name, KeyCode& key) {
    if (name[0] == 'F' || name[0] == 'f') {
        key = add16(readNumber(name + 1), KeyF1 - 1);
        return true;
    }
    if (startsWithIgnoreCase(name, "ALT-")) {
        key = keyCharacterCode(name[4]);
        return true;
    }
    return false;
}

KeyCode hotKeyOf(const char* arg) {
    return arg[0] ? keyCharacterCode(arg[0]) : 0;
}

// ---- The reader's state ----

// Zeroed records from the arena.
template <typename T> T* newRecord() {
    return new (arenaAlloc(sizeof(T))) T{};
}

enum class Block { none, screen, popup };

// One physical source of lines: the script or the user-program file. A
// script line is cut apart in place, in `copy`, where each cut replaces a
// comma by a NUL; restoreLine puts the commas back for the error report. A
// user-program line is cut apart in `work`, a copy of its own.
struct LineSource {
    DosLineReader lines;
    char copy[lineLimit + 1 + lineBufferSlack];
    char work[lineLimit + 1 + lineBufferSlack];
    size_t length;     // of the piece in `copy`
    size_t textLength; // of the script line in `copy`, up to its first NUL
    char* end;         // of the script line in `copy`: textLength past its start
    int physicalLine;  // of the piece last read, for a script checker
    bool userFile;
};

// The script line as it was read, before its cuts.
void restoreLine(LineSource& src) {
    if (src.userFile) return;
    for (size_t i = 0; i < src.textLength; ++i)
        if (src.copy[i] == '\0') src.copy[i] = ',';
}

struct ScriptReader {
    LineSource script;
    LineSource userFile;
    const char* reported = nullptr; // the copy an error report shows
    std::string userFilePath;       // as the lookup found it
    FoundFile userFileLookup;       // what the lookup found, or why it found none
    const CommandBinding* commands;
    const FieldBinding* fields;
    ScreenList* screens; // current last nodes
    ScreenList* popups;
    Block block = Block::none;
    Screen* body = nullptr; // definition whose items are being read
    Popup* popup = nullptr; // in a popup block
};

DosLineReader scriptLines(FILE* file) {
    DosLineReader lines{};
    lines.file = file;
    lines.limit = lineLimit;
    return lines;
}

// The text from `p` to the end of the script line: what is left of it after
// its cuts holds no NUL.
size_t restLength(const ScriptReader& r, const char* p) {
    return static_cast<size_t>(r.script.end - p);
}

// The next line that is neither empty nor a comment, past its leading white
// space; null at the end of the file.
char* nextLine(LineSource& src) {
    for (;;) {
        bool freshLine = !src.lines.havePending;
        if (!readDosLine(src.lines, src.copy, src.length)) break;
        if (freshLine) ++src.physicalLine;
        if (scriptObserver && scriptObserver->lineRead)
            scriptObserver->lineRead(scriptObserver->context, src.userFile, src.physicalLine,
                                     src.copy);
        if (scriptObserver && scriptObserver->pieceBytes)
            scriptObserver->pieceBytes(scriptObserver->context, src.lines.pieceBytes,
                                       src.lines.utf8);
        char* text;
        if (src.userFile) {
            std::memcpy(src.work, src.copy, src.length + 1);
            text = src.work;
        } else {
            text = src.copy;
            src.textLength = src.lines.plain ? src.length : std::strlen(text);
            src.end = text + src.textLength;
        }
        char* p = skipSpace(text);
        if (*p && *p != '#') return p;
    }
    if (scriptObserver && scriptObserver->lineRead)
        scriptObserver->lineRead(scriptObserver->context, src.userFile, src.physicalLine, nullptr);
    return nullptr;
}

void noteRecord(ScriptRecordKind kind, void* record, const LineSource& src, int written = 0) {
    if (scriptObserver && scriptObserver->recordMade)
        scriptObserver->recordMade(scriptObserver->context, kind, record, src.physicalLine,
                                   written);
}

int rowOffset(const ScriptReader& r) {
    return r.block == Block::popup ? r.popup->top : 0;
}
int colOffset(const ScriptReader& r) {
    return r.block == Block::popup ? r.popup->left : 0;
}

// Puts a fully built record at the front of the open block's chain.
void linkItem(ScriptReader& r, ItemKind kind, void* data) {
    ScreenItem* item = newRecord<ScreenItem>();
    item->kind = kind;
    item->data = data;
    item->next = r.body->items;
    r.body->items = item;
}

// ---- Definitions ----

int16_t startScreen(ScriptReader& r, char* p) {
    if (r.block != Block::none) return 2;
    char* name = requiredArg(p);
    Screen* screen = newRecord<Screen>();
    screen->title = arenaCopy(p, restLength(r, p));
    char* storedName = arenaStrdup(name);
    r.screens->content = screen;
    r.screens->name = storedName;
    r.block = Block::screen;
    r.body = screen;
    noteRecord(ScriptRecordKind::screen, screen, r.script);
    return 0;
}

int16_t startPopup(ScriptReader& r, char* p) {
    if (r.block != Block::none) return 2;
    char* name = requiredArg(p);
    int16_t top = readNumber(requiredArg(p));
    int16_t left = readNumber(requiredArg(p));
    int16_t height = readNumber(requiredArg(p));
    int16_t width = readNumber(optionalArg(p));
    StyleIndex style = *p ? lookupStyle(p) : defaultPopupStyle;

    Screen* body = newRecord<Screen>();
    Popup* popup = newRecord<Popup>();
    popup->top = top;
    popup->left = left;
    popup->bottom = add16(top, height + 1);
    popup->right = add16(left, width + 1);
    popup->body = body;
    popup->style = style;
    char* storedName = arenaStrdup(name);
    r.popups->content = popup;
    r.popups->name = storedName;
    r.block = Block::popup;
    r.body = body;
    r.popup = popup;
    noteRecord(ScriptRecordKind::popup, popup, r.script);
    return 0;
}

void reverseItems(Screen* body) {
    ScreenItem* reversed = nullptr;
    for (ScreenItem* item = body->items; item;) {
        ScreenItem* next = item->next;
        item->next = reversed;
        reversed = item;
        item = next;
    }
    body->items = reversed;
}

int16_t endBlock(ScriptReader& r, Block kind) {
    if (r.block != kind) return 2;
    ScreenList*& last = kind == Block::screen ? r.screens : r.popups;
    ScreenList* fresh = newRecord<ScreenList>();
    reverseItems(r.body);
    last->next = fresh;
    last = fresh;
    r.block = Block::none;
    r.body = nullptr;
    r.popup = nullptr;
    return 0;
}

// ---- Items ----

// The first "$VSN" in the n characters at `text`, or null.
char* findVersionMark(char* text, size_t n) {
    if (n < 4) return nullptr;
    char* stop = text + n - 3; // a mark starts before here
    for (char* p = text; (p = static_cast<char*>(std::memchr(p, '$', stop - p))); ++p)
        if (std::memcmp(p + 1, "VSN", 3) == 0) return p;
    return nullptr;
}

int16_t readText(ScriptReader& r, char* p) {
    int16_t row = readNumber(requiredArg(p));
    char* colArg = requiredArg(p);
    char* text = p;
    size_t textLen = restLength(r, text);
    int col;
    if (sameWordIgnoreCase(colArg, "CENTER")) {
        int width = r.block == Block::popup ? r.popup->right - r.popup->left : gridCols;
        col = (width - static_cast<int>(textLen) + 1) / 2;
        if (col < 0) col = 0;
    } else {
        col = readNumber(colArg);
    }
    TextItem* item = newRecord<TextItem>();
    item->row = add16(row, rowOffset(r));
    item->col = add16(col, colOffset(r));
    item->text = arenaCopy(text, textLen);
    if (char* vsn = findVersionMark(item->text, textLen)) std::memcpy(vsn, programVersion, 4);
    linkItem(r, KindText, item);
    noteRecord(ScriptRecordKind::text, item, r.script);
    return 0;
}

int16_t readSelection(ScriptReader& r, char* p) {
    KeyCode key;
    if (!selectionKey(requiredArg(p), key)) return 7;
    char* action = optionalArg(p);
    uint16_t flags = 0;
    CommandHandler command = nullptr;
    const char* popupName = nullptr;
    if (action[0] == '0') {
        // ends the dialog with its key
    } else if (startsWith(action, "popup ")) {
        flags = SelectionOpensPopup;
        popupName = skipSpace(action + std::strlen("popup "));
    } else if (!(command = findCommand(r.commands, action))) {
        return 8;
    }
    bool hasLabel = *p != '\0';
    int16_t labelRow = 0, labelCol = 0;
    const char* labelText = nullptr;
    size_t labelLen = 0;
    if (hasLabel) {
        labelRow = readNumber(requiredArg(p));
        labelCol = readNumber(requiredArg(p));
        labelText = p;
        labelLen = restLength(r, p);
    }

    SelectionItem* item = newRecord<SelectionItem>();
    item->key = key;
    item->flags = flags;
    item->command = command;
    item->popupName = popupName ? arenaStrdup(popupName) : nullptr;
    if (hasLabel) {
        TextItem* label = newRecord<TextItem>();
        label->row = add16(labelRow, rowOffset(r));
        label->col = add16(labelCol, colOffset(r));
        label->text = arenaCopy(labelText, labelLen);
        item->label = label;
    }
    linkItem(r, KindSelection, item);
    noteRecord(ScriptRecordKind::selection, item, r.script);
    return 0;
}

int16_t readField(ScriptReader& r, char* p) {
    int16_t row = readNumber(requiredArg(p));
    int16_t col = readNumber(requiredArg(p));
    int16_t width = readNumber(requiredArg(p));
    char* variable = optionalArg(p);
    int16_t maxLen = width;
    uint16_t attrs = 0;
    bool maxLenPlace = true;
    while (*p) {
        char* arg = optionalArg(p);
        if (maxLenPlace) {
            maxLenPlace = false;
            if (*arg && readNumber(arg) != 0) {
                maxLen = readNumber(arg);
                continue;
            }
        }
        uint16_t bit = fieldAttribute(arg);
        if (!bit) return 10;
        attrs |= bit;
    }
    const FieldBinding* binding = findField(r.fields, variable);
    if (!binding) return 9;
    // The editor never writes past the bound buffer: maxLen characters and
    // the NUL must fit.
    long long room = binding->size > 0 ? static_cast<long long>(binding->size) - 1 : 0;
    int16_t writtenMaxLen = maxLen;
    if (maxLen > room) maxLen = static_cast<int16_t>(room);

    FieldItem* item = newRecord<FieldItem>();
    item->row = add16(row, rowOffset(r));
    item->col = add16(col, colOffset(r));
    item->width = width;
    item->maxLen = maxLen;
    item->scroll = 0;
    item->attrs = attrs;
    item->buffer = binding->buffer;
    linkItem(r, KindField, item);
    noteRecord(ScriptRecordKind::field, item, r.script, writtenMaxLen);
    return 0;
}

// ---- Menu section ----

// Optional help key and popup after a heading's or item's last comma.
int16_t readHelp(char*& p, KeyCode& helpKey, const char*& helpPopup) {
    helpKey = 0;
    helpPopup = nullptr;
    if (!*p) return 0;
    if (!helpKeyCode(requiredArg(p), helpKey)) return 7;
    helpPopup = p;
    return 0;
}

int16_t readHeading(char* p, MenuHeading*& heading) {
    char* label = requiredArg(p);
    char* hotArg = optionalArg(p);
    KeyCode helpKey;
    const char* helpPopup;
    if (int16_t code = readHelp(p, helpKey, helpPopup)) return code;
    MenuHeading* h = newRecord<MenuHeading>();
    h->label = arenaStrdup(label);
    h->hotKey = hotKeyOf(hotArg);
    h->helpKey = helpKey;
    h->helpPopup = helpPopup ? arenaStrdup(helpPopup) : nullptr;
    heading = h;
    return 0;
}

int16_t readMenuItem(ScriptReader& r, char* p, MenuItem*& item) {
    char* label = requiredArg(p);
    char* hotArg = requiredArg(p);
    char* commandName = optionalArg(p);
    CommandHandler command = nullptr;
    if (label[0] != '-' && !(command = findCommand(r.commands, commandName))) return 8;
    KeyCode helpKey;
    const char* helpPopup;
    if (int16_t code = readHelp(p, helpKey, helpPopup)) return code;
    MenuItem* m = newRecord<MenuItem>();
    m->label = arenaStrdup(label);
    m->hotKey = hotKeyOf(hotArg);
    m->command = command;
    m->helpKey = helpKey;
    m->helpPopup = helpPopup ? arenaStrdup(helpPopup) : nullptr;
    item = m;
    noteRecord(ScriptRecordKind::menuItem, m, r.script);
    return 0;
}

// The user's own programs, appended after `current`, which moves to the
// last one appended. A missing file adds nothing.
int16_t appendUserPrograms(ScriptReader& r, MenuItem*& current) {
    noteRecord(ScriptRecordKind::userDefs, current, r.script);
    LineSource& src = r.userFile;
    FoundFile& found = r.userFileLookup;
    bool opened = openProgramLines(ProgramFile::userPrograms, lineLimit, src.lines, found).ok();
    r.userFilePath = found.path;
    if (!opened) return 0;
    src.physicalLine = 0;
    r.reported = src.copy;
    CommandHandler userCommand = findCommand(r.commands, "tvmUser");
    while (char* p = nextLine(src)) {
        UserProgramFields fields;
        if (!splitUserProgramLine(p, fields)) return 5;
        if (!userCommand) return 8;
        size_t textLen = std::strlen(fields.command);

        MenuItem* entry = newRecord<MenuItem>();
        entry->label = arenaStrdup(fields.name);
        entry->hotKey = hotKeyOf(fields.letter);
        entry->command = userCommand;
        char* program = static_cast<char*>(arenaAlloc(textLen + 2));
        program[0] = userProgramMode(fields.mode);
        std::memcpy(program + 1, fields.command, textLen + 1);
        entry->program = program;
        const std::string& bytes = src.lines.pieceBytes;
        auto* source = newRecord<SourceLine>();
        char* copy = static_cast<char*>(arenaAlloc(bytes.size() + 1));
        std::memcpy(copy, bytes.data(), bytes.size());
        *source = {copy, bytes.size(), src.lines.utf8};
        entry->source = source;
        noteRecord(ScriptRecordKind::userProgram, entry, src);
        current->next = entry;
        current = entry;
    }
    r.reported = r.script.copy;
    return 0;
}

// Reads from the line after "menu" to "end menu" and returns the first
// heading of the finished bar.
int16_t readMenuSection(ScriptReader& r, MenuHeading*& bar) {
    char* p = nextLine(r.script);
    if (!p) return 1;
    char* args;
    Keyword keyword = keywordOf(p, r.script.end - p, args);
    if (keyword != Keyword::heading) return 11;
    MenuHeading* lastHeading = nullptr;
    for (;;) {
        MenuHeading* heading;
        if (int16_t code = readHeading(args, heading)) return code;
        noteRecord(ScriptRecordKind::heading, heading, r.script);
        if (!(p = nextLine(r.script))) return 1;
        if (keywordOf(p, r.script.end - p, args) != Keyword::item) return 12;
        MenuItem* current;
        if (int16_t code = readMenuItem(r, args, current)) return code;
        // Only a heading with its first item joins the bar.
        heading->items = current;
        if (lastHeading)
            lastHeading->next = heading;
        else
            bar = heading;
        lastHeading = heading;

        for (;;) {
            if (!(p = nextLine(r.script))) return 1;
            keyword = keywordOf(p, r.script.end - p, args);
            if (keyword == Keyword::userDefs) {
                if (int16_t code = appendUserPrograms(r, current)) return code;
                if (!(p = nextLine(r.script))) return 1;
                keyword = keywordOf(p, r.script.end - p, args);
            }
            if (keyword != Keyword::item) break;
            MenuItem* next;
            if (int16_t code = readMenuItem(r, args, next)) return code;
            current->next = next;
            current = next;
        }
        if (keyword == Keyword::heading) continue;
        if (keyword == Keyword::endMenu) return 0;
        return 13;
    }
}

int16_t readMenu(ScriptReader& r) {
    MenuHeading* bar = nullptr;
    if (int16_t code = readMenuSection(r, bar)) return code;
    linkItem(r, KindMenuBar, bar);
    return 0;
}

// ---- Main loop ----

int16_t readDefinitions(ScriptReader& r) {
    for (;;) {
        char* line = nextLine(r.script);
        if (!line) return r.block != Block::none ? 1 : 0;
        char* args;
        Keyword keyword = keywordOf(line, r.script.end - line, args);
        bool item = keyword == Keyword::menu || keyword == Keyword::text ||
                    keyword == Keyword::selection || keyword == Keyword::field;
        if (item && r.block == Block::none) return 6;
        int16_t code;
        switch (keyword) {
        case Keyword::screen:
            code = startScreen(r, args);
            break;
        case Keyword::popup:
            code = startPopup(r, args);
            break;
        case Keyword::endScreen:
            code = endBlock(r, Block::screen);
            break;
        case Keyword::endPopup:
            code = endBlock(r, Block::popup);
            break;
        case Keyword::menu:
            code = readMenu(r);
            break;
        case Keyword::text:
            code = readText(r, args);
            break;
        case Keyword::selection:
            code = readSelection(r, args);
            break;
        case Keyword::field:
            code = readField(r, args);
            break;
        default:
            return 3;
        }
        if (code) return code;
    }
}

} // namespace

namespace {

int16_t readScript(DosLineReader lines, ScreenList* screens, ScreenList* popups,
                   const CommandBinding* commandTable, const FieldBinding* fieldTable,
                   ReportErrorFn reportError, ScriptStopPlace* stop) {
    popupList = popups;
    ScriptReader r{};
    r.script.lines = std::move(lines);
    r.script.lines.keepPieceBytes = scriptObserver && scriptObserver->pieceBytes;
    r.userFile.userFile = true;
    r.reported = r.script.copy;
    r.commands = commandTable;
    r.fields = fieldTable;
    r.screens = screens;
    r.popups = popups;
    int16_t code;
    try {
        code = readDefinitions(r);
    } catch (const ScriptAbort& abort) {
        code = abort.code;
    } catch (const std::bad_alloc&) {
        code = 4;
    }
    if (stop) {
        // An error inside the user-program file leaves its copy reported.
        stop->userFile = r.reported == r.userFile.copy;
        stop->userFilePath = stop->userFile ? r.userFilePath : std::string();
        stop->line = stop->userFile ? r.userFile.physicalLine : r.script.physicalLine;
        stop->unreadableUserFile = r.userFileLookup.unreadable;
        stop->unreadableCode = r.userFileLookup.unreadableCode;
    }
    if (code == 3) return 3;
    restoreLine(r.script);
    return reportError(code, r.reported);
}

} // namespace

int16_t readScreenScript(FILE* file, ScreenList* screens, ScreenList* popups,
                         const CommandBinding* commandTable, const FieldBinding* fieldTable,
                         ReportErrorFn reportError, ScriptStopPlace* stop) {
    return readScript(scriptLines(file), screens, popups, commandTable, fieldTable, reportError,
                      stop);
}

int16_t readScreenScript(DosLineReader lines, ScreenList* screens, ScreenList* popups,
                         const CommandBinding* commandTable, const FieldBinding* fieldTable,
                         ReportErrorFn reportError, ScriptStopPlace* stop) {
    lines.limit = lineLimit;
    return readScript(std::move(lines), screens, popups, commandTable, fieldTable, reportError,
                      stop);
}

bool splitUserProgramLine(char* p, UserProgramFields& out) {
    char** fields[] = {&out.name, &out.letter, &out.mode};
    for (char** field : fields) {
        char* comma = std::strchr(p, ',');
        if (!comma) return false;
        *field = p;
        *comma = '\0';
        p = skipSpace(comma + 1);
    }
    out.command = p;
    return true;
}

bool isStyleName(const char* name) {
    for (const StyleName& s : styleNames)
        if (sameName(s.name, name)) return true;
    return false;
}

char userProgramMode(const char* modeField) {
    // An empty mode field (never written by the program) launches without
    // the connect string.
    return modeField[0] ? modeField[0] : 'u';
}

KeyCode keyCharacterCode(char c) {
    if (c >= '0' && c <= '9') return static_cast<KeyCode>(KeyAlt0 + (c - '0'));
    if (c >= 'A' && c <= 'Z') return static_cast<KeyCode>(KeyAltA + (c - 'A'));
    return static_cast<KeyCode>(KeyAltA + (static_cast<unsigned char>(c) - 'a'));
}

char hotKeyLetter(KeyCode key) {
    if (key == 0) return 0;
    if (key >= KeyAlt0) return static_cast<char>(key - 2);
    return static_cast<char>(key + 41);
}

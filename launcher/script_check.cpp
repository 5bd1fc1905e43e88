// tolvan-check: the program's reader runs on the script with the program's
// own tables while an observer notes where every line and record came from.
// A read that fails is explained from the line it stopped at; a read that
// succeeds is walked for what would fail only at run time.
#include "launcher/script_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "launcher/launcher.h"
#include "platform/ascii_case.h"
#include "platform/ascii_text.h"
#include "platform/host/cp437.h"
#include "platform/host/file_places.h"
#include "platform/host/host_env.h"
#include "platform/host/process.h"
#include "platform/host/text_file.h"
#include "platform/pc_grid.h"

namespace {

// Turns one screen script, and the user-program file, into a sorted list of findings, then into a
// printed report and an exit status. readObserved fills the global screenList and popupList
// through the program's reader, while its callbacks fill a ReadObservation with lines, records and
// places. If the reader returns an error code, errorReason explains it from that observation;
// otherwise a Checker walks the model and the recorded lines together. Records are known by their
// addresses, so observation and model belong together: the next readObserved or resetScreenModel
// ends the use of both. What outlives them is the vector of CheckDiagnostic, which holds strings
// and numbers.
constexpr const char* defaultScriptName = "tolvan.scr";

// ---- Small text helpers (script texts are code page 437) ----

bool sameIgnoreCase(const std::string& a, const std::string& b) {
    // The sizes are compared first, so that the character comparison runs over a length both
    // strings have.
    return a.size() == b.size() && sameIgnoringCase(a.c_str(), b.c_str(), a.size());
}

bool endsInBlank(const std::string& s) {
    return !s.empty() && isCSpace(s.back());
}

// Works on its own copy, so that a caller can compare the result with the text as written. That
// difference is what the hints "it ends in a blank" are made from.
std::string trimEnd(std::string s) {
    while (endsInBlank(s))
        s.pop_back();
    return s;
}

// A script text in quotes, shortened when it is long.
std::string quoted(const std::string& s) {
    // A text of 40 characters passes whole; one of 41 becomes its first 37 characters and three
    // dots, so at most 40 stand between the quotes.
    constexpr size_t most = 40;
    if (s.size() <= most) return "\"" + s + "\"";
    return "\"" + s.substr(0, most - 3) + "...\"";
}

struct Argument {
    std::string text;
    int column; // of its first character in the line, 1-based
};

// The arguments from `args` on, a position in `line`, as the reader cuts
// them: at every comma, with the white space after each comma skipped.
std::vector<Argument> argumentsFrom(const char* line, const char* args) {
    std::vector<Argument> parts;
    const char* p = args;
    for (;;) {
        // Needs args to point into the same string as line. In "text 3, 10,Hi" with args at the
        // "3" the columns come out as 6, 9 and 12.
        int column = static_cast<int>(p - line) + 1;
        const char* comma = std::strchr(p, ',');
        // The last argument runs to the end of the text, so the result holds at least one part: an
        // empty text gives one empty argument. Callers count on this when they take size() - 1 or
        // look at the first part.
        if (!comma) {
            parts.push_back({p, column});
            return parts;
        }
        // White space before a comma stays in the argument. Later name checks depend on it,
        // because names are compared exactly.
        parts.push_back({std::string(p, comma), column});
        p = skipSpace(comma + 1);
    }
}

// Passes the arguments as their own line, so the columns count from the first argument; they mean
// nothing to the caller and are dropped.
std::vector<std::string> splitArguments(const char* args) {
    std::vector<std::string> parts;
    for (Argument& a : argumentsFrom(args, args))
        parts.push_back(std::move(a.text));
    return parts;
}

// The column of a line's first character that is not white space.
int firstColumn(const std::string& line) {
    return static_cast<int>(skipSpace(line.c_str()) - line.c_str()) + 1;
}

// A number as the reader keeps it: the C library's reading, in 16 bits.
int16_t readNumber(const std::string& s) {
    // Text that does not begin with a number gives 0, and a larger value is cut to its low 16
    // bits: "65537" becomes 1.
    return static_cast<int16_t>(std::strtol(s.c_str(), nullptr, 10));
}

// An argument the line lacks reads as empty, so that the functions explaining an error can ask for
// a fixed position on a line that broke off early.
std::string argumentAt(const std::vector<std::string>& parts, size_t i) {
    return i < parts.size() ? parts[i] : std::string();
}

// Relies on the codes of each group being consecutive: KeyF1 + 2 gives "F3", KeyAltA + 1 gives
// "ALT-B". A code outside the groups is shown as a number.
std::string keyName(KeyCode key) {
    if (key == KeyEsc) return "ESC";
    if (key >= KeyF1 && key <= KeyF10) return "F" + std::to_string(key - KeyF1 + 1);
    if (key >= KeyAltA && key <= KeyAltZ) return std::string("ALT-") + char('A' + key - KeyAltA);
    if (key >= KeyAlt0 && key <= KeyAlt9) return std::string("ALT-") + char('0' + key - KeyAlt0);
    return "key " + std::to_string(key);
}

// A hot key as the letter or digit the user presses.
std::string hotKeyText(KeyCode key) {
    // hotKeyLetter is asked only for codes from KeyAltA to KeyAlt9; another code is shown as its
    // number.
    if (key >= KeyAltA && key <= KeyAlt9) return std::string(1, hotKeyLetter(key));
    return "code " + std::to_string(key);
}

std::string plural(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// ---- The names the program opens ----

struct ResultKey {
    // Zero marks an unused place of the results array, which checkOpenedNames passes over.
    KeyCode key;
    const char* meaning;
};

// One row ties a name to the conditions under which it is looked for and to what its popup must
// contain. checkOpenedNames reads the rows; a new popup opened by name needs a row here to be
// checked.
struct OpenedName {
    const char* name;
    // Chooses the list the name is looked up in: the screens when true, else the popups. Fields
    // and results are checked for popups alone.
    bool screen;
    const char* purpose;
    // What opens it, separated by blanks: the commands, "@start" for the
    // start itself, "@userdefs" for the user's programs in the menu. A name
    // nothing bound opens is never looked for.
    const char* openers;
    // Names from fieldTable; places not filled are null and are skipped.
    const char* fields[3];
    ResultKey results[3];
};

// Every screen and popup the program opens by name, what opens it, the
// fields it expects in each and the selection results it acts on.
const OpenedName openedNames[] = {
    {"mainScreen", true, "the main screen", "@start", {}, {}},
    {"popLogin",
     false,
     "the login",
     "@start",
     {"fldUserName", "fldPassword", "fldHostStr"},
     {{KeyAltL, "logs in"}}},
    {"popLoginOK", false, "shown after the login", "@start tvmRelog", {}, {}},
    {"popNewLogin",
     false,
     "the new login of tvmRelog",
     "tvmRelog",
     {"fldNewUser", "fldNewPass", "fldNewHost"},
     {{KeyAltL, "takes the new login"}}},
    {"popAbout", false, "shown by tvmAbout", "tvmAbout", {}, {}},
    {"popQuit", false, "asked by tvmQuit", "tvmQuit", {}, {{KeyAltY, "ends the program"}}},
    {"popForms", false, "shown by tvmForms", "tvmForms", {}, {}},
    {"popRfx",
     false,
     "asked by tvmRFX",
     "tvmRFX",
     {"fldFormName"},
     {{KeyAltR, "starts the forms runtime"}}},
    {"popScrivex",
     false,
     "asked by tvmScrivex",
     "tvmScrivex",
     {"fldFormName"},
     {{KeyAltR, "starts the report runtime"}}},
    {"popBadFrm", false, "shown when the forms runtime fails", "tvmRFX", {}, {}},
    {"popBadRep", false, "shown when the report runtime fails", "tvmScrivex", {}, {}},
    {"popZinErr", false, "shown when the import tool fails", "tvmZin", {}, {}},
    {"popZotErr", false, "shown when the export tool fails", "tvmZot", {}, {}},
    {"popSpawnErr",
     false,
     "shown when a program cannot be started",
     // every start of a program
     "tvmQuil tvmDFX tvmMenu tvmReport tvmRFX tvmScrivex tvmZin tvmZot tvmDos tvmUser @userdefs",
     {},
     {}},
    {"popComspecErr", false, "shown when there is no command interpreter", "tvmDos", {}, {}},
    {"popAdd",
     false,
     "asked by tvmAdd",
     "tvmAdd",
     {"fldMenuName", "fldMenuLetter", "fldMenuProg"},
     {{KeyAltU, "stores the entry"}, {KeyAltO, "stores the entry with the login"}}},
    {"popEdit",
     false,
     "asked when a user program is edited",
     "@userdefs",
     {"fldMenuName", "fldMenuLetter", "fldMenuProg"},
     {{KeyAltU, "stores the entry"},
      {KeyAltO, "stores the entry with the login"},
      {KeyAltD, "deletes the entry"}}},
    {"popNoName", false, "shown for a user program without a name", "tvmAdd @userdefs", {}, {}},
    {"popAddComma",
     false,
     "shown for a user program name with a comma",
     "tvmAdd @userdefs",
     {},
     {}},
    {"popBadLetter",
     false,
     "shown for a hot letter that is no letter or digit",
     "tvmAdd @userdefs",
     {},
     {}},
    {"popNoLetter",
     false,
     "shown for a user program without a hot letter",
     "tvmAdd @userdefs",
     {},
     {}},
    {"popSameKey", false, "shown for a hot letter already in use", "tvmAdd @userdefs", {}, {}},
    {"popAddErr", false, "shown when a user program cannot be stored", "tvmAdd @userdefs", {}, {}},
    {"popAddFileErr",
     false,
     "shown when toluser.scr cannot be written",
     "tvmAdd @userdefs",
     {},
     {}},
    {"popUserprogErr",
     false,
     "shown when a user program cannot be started",
     "tvmUser @userdefs",
     {},
     {}},
    {"popNetAlias",
     false,
     "asked by tvmNetAlias",
     "tvmNetAlias",
     {"aliasFld", "nodeFld"},
     {{KeyAltO, "adds the alias"}}},
    {"popNoAlias", false, "shown for a network alias without a name", "tvmNetAlias", {}, {}},
    {"popDupAlias", false, "shown for a network alias that exists", "tvmNetAlias", {}, {}},
    {"popNoHost", false, "shown for a network alias without a host", "tvmNetAlias", {}, {}},
    {"popNetAliasErr", false, "shown when a network alias cannot be added", "tvmNetAlias", {}, {}},
    {"popDelAsk",
     false,
     "asked before a user program is deleted",
     "@userdefs",
     {},
     {{KeyAltY, "deletes the entry"}}},
    {"popNoCommand",
     false,
     "shown for a user program without a command",
     "tvmAdd @userdefs",
     {},
     {}},
};

// Names the program does without: it says the same in another way.
const char* const optionalNames[] = {"popNetAliasErr", "popDelAsk", "popNoCommand"};

// Silences the finding for a missing name only. When the script does define such a popup, its
// fields and results are checked like the others: popDelAsk must still have an ALT-Y selection
// that ends it.
bool isOptionalName(const char* name) {
    for (const char* optional : optionalNames)
        if (std::strcmp(optional, name) == 0) return true;
    return false;
}

// Finds the row by the buffer's address, not its contents, because a FieldItem is matched to its
// variable through the buffer it points to. The table ends at the row without a name.
const FieldBinding* fieldBindingOfBuffer(const char* buffer) {
    for (const FieldBinding* row = fieldTable; row->name; ++row)
        if (row->buffer == buffer) return row;
    return nullptr;
}

// The comparison is exact, upper and lower case and trailing blanks included. nameHint relies on
// this to tell a near miss from a known name.
const FieldBinding* fieldBindingNamed(const char* name) {
    for (const FieldBinding* row = fieldTable; row->name; ++row)
        if (std::strcmp(row->name, name) == 0) return row;
    return nullptr;
}

CommandHandler commandNamed(const char* name) {
    for (const CommandBinding* row = commandTable; row->name; ++row)
        if (std::strcmp(row->name, name) == 0) return row->handler;
    return nullptr;
}

// ---- What the reader did, as the observer saw it ----

enum class MenuPhase { afterMenu, afterHeading, afterItem, afterUserDefs };

// The reader's position in the script's structure, followed from the lines
// it accepted.
struct ScriptState {
    // The block kind goes back to none at an end line, while blockName and blockLine keep their
    // old values; they mean something only while a block is open.
    enum { none, screen, popup } block = none;
    std::string blockName;
    int blockLine = 0;
    bool inMenu = false;
    int menuLine = 0;
    // The kind of the last menu line, meaningful only while inMenu is set. menuReason uses it to
    // recognise two "@userdefs" lines in a row.
    MenuPhase phase = MenuPhase::afterMenu;
    int headingLine = 0;
};

struct Origin {
    bool userFile;
    int line;
};

// Where each record came from: noted in reading order, sorted once the
// read is over, then found by binary search. The last note of a record
// counts.
struct OriginIndex {
    std::vector<std::pair<const void*, Origin>> notes;
    void note(const void* record, Origin origin) { notes.emplace_back(record, origin); }
    // Must run after the last note and before the first find, which searches by address. The sort
    // is stable, so that notes of the same record stay in reading order and the latest one ends up
    // last among them.
    void seal() {
        std::stable_sort(notes.begin(), notes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const Origin* find(const void* record) const {
        // upper_bound lands just past the notes of this record, so the one before it is the
        // latest. With addresses A, B, B, C a search for B stops at C and takes the second B.
        auto after = std::upper_bound(notes.begin(), notes.end(), record,
                                      [](const void* r, const auto& n) { return r < n.first; });
        // Nothing before the position means the address is lower than every noted one; a different
        // address before it means this record was not noted. Both give null.
        if (after == notes.begin() || std::prev(after)->first != record) return nullptr;
        return &std::prev(after)->second;
    }
};

// A record the reader made, with its kind and place.
struct RecordNote {
    ScriptRecordKind kind;
    const void* record;
    Origin origin;
};

// A character of a line that code page 437 has not: the reader takes "?".
struct UnshownCharacter {
    Origin origin;
    int column;
    std::string utf8;
    int more; // further such characters on the line
};

// Everything noted during one read. The maps and notes hold addresses of model records, so they
// may be looked up only while the model of that same read stands. A new read needs a new object,
// since nothing here is reset between reads.
struct ReadObservation {
    bool lastUserFile = false;
    int lastLine = 0;
    int lastPiece = 0; // 1 and more: a later piece of a split line
    // The last piece alone, not the joined line. errorColumn needs it that way, since it adds the
    // length of the earlier pieces itself.
    std::string lastText;
    // Each physical line as read, its pieces joined; by file (0 the script,
    // 1 the user-program file) and line.
    std::unordered_map<int, std::string> lines[2];
    bool lastLineCounts = false; // neither blank nor a comment
    // In reading order, unlike the sorted origins, so checkLineForms reports in the order of the
    // files.
    std::vector<RecordNote> records;
    std::vector<UnshownCharacter> unshown;
    ScriptState state;  // after the lines seen so far
    ScriptState before; // before the last line
    OriginIndex origins;
    // The maximum length as the observer was told it, kept so that checkField can compare it with
    // the size of the variable's buffer.
    std::unordered_map<const FieldItem*, int> writtenMaxLen;
    // The item after which each "@userdefs" line appends, and that line.
    std::unordered_map<const MenuItem*, int> userDefsAnchors;
    // Set once the reader has reported an "@userdefs" line. It makes the user's programs count as
    // an opener of popups, and when it stays false the user-program file is read on its own.
    bool userDefsSeen = false;
};

void followLine(ScriptState& s, const char* text, int line) {
    const char* t = skipSpace(text);
    // Blank lines and comments leave the state as it is.
    if (!*t || *t == '#') return;
    if (s.inMenu) {
        if (startsWith(t, "heading ")) {
            s.phase = MenuPhase::afterHeading;
            s.headingLine = line;
        } else if (startsWith(t, "item ")) {
            s.phase = MenuPhase::afterItem;
        } else if (startsWith(t, "@userdefs")) {
            s.phase = MenuPhase::afterUserDefs;
        } else if (startsWith(t, "end menu")) {
            s.inMenu = false;
        }
        // Inside a menu no block line is followed: a "popup" line there is an error for the
        // reader, and the state must go on saying that the menu is open.
        return;
    }
    bool screen = startsWith(t, "screen ");
    if (screen || startsWith(t, "popup ")) {
        // 7 and 6 are the lengths of "screen " and "popup " with their blank. From "popup popQuit,
        // 5" the name taken is "popQuit"; without a comma the rest of the line is the name.
        const char* args = skipSpace(t + (screen ? 7 : 6));
        const char* comma = std::strchr(args, ',');
        s.block = screen ? ScriptState::screen : ScriptState::popup;
        s.blockName = comma ? std::string(args, comma) : std::string(args);
        s.blockLine = line;
    } else if (startsWith(t, "end screen") || startsWith(t, "end popup")) {
        // Either end line closes whichever block is open. A wrong pair is the reader's error 2,
        // and its explanation uses the state from before this line.
        s.block = ScriptState::none;
    } else if (startsWith(t, "menu")) {
        s.inMenu = true;
        s.menuLine = line;
        s.phase = MenuPhase::afterMenu;
    }
}

void observeLine(void* context, bool userFile, int line, const char* text) {
    auto& obs = *static_cast<ReadObservation*>(context);
    // A long line comes in pieces that share a line number, so a repeat of the same file and line
    // is the next piece. A null text is the end of the file and counts as no piece.
    bool sameLine = text && obs.lastUserFile == userFile && obs.lastLine == line;
    obs.lastPiece = sameLine ? obs.lastPiece + 1 : 0;
    obs.lastUserFile = userFile;
    obs.lastLine = line;
    // Must come before followLine: the line just seen may be the one the reader refuses, and the
    // error is explained from the state it met.
    obs.before = obs.state;
    // At the end of the file the last text is left in place, and before and state are equal, so
    // error 1 can name the block or menu still open.
    if (!text) return;
    obs.lastText = text;
    std::string& whole = obs.lines[userFile][line];
    // Only the first piece starts the line afresh and decides whether it counts; later pieces are
    // appended and inherit that decision.
    if (obs.lastPiece == 0) {
        whole.clear();
        const char* t = skipSpace(text);
        obs.lastLineCounts = *t && *t != '#';
    }
    whole += text;
    // Entries of the user-program file have no blocks or menus, so they must not move the script's
    // state, whatever they begin with.
    if (!userFile) followLine(obs.state, text, line);
}

// The characters of a piece read as UTF-8 that the code page has not.
void observePieceBytes(void* context, std::string_view bytes, bool utf8) {
    auto& obs = *static_cast<ReadObservation*>(context);
    // Uses the line, the piece number and lastLineCounts that observeLine stored, so that call has
    // to come first for the same piece. Comments are passed over: their characters reach no
    // screen.
    if (!utf8 || !obs.lastLineCounts) return;
    int column = static_cast<int>(obs.lastPiece * scriptLineChars);
    UnshownCharacter* found = nullptr;
    for (size_t i = 0; i < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // The first byte tells how long the character is: 0x41 is one byte, 0xC3 starts two, 0xE2
        // three, 0xF0 four. This counts on well-formed text, since a stray continuation byte would
        // be taken for the start of two.
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::string_view character = bytes.substr(i, n);
        i += n;
        ++column;
        // One-byte characters are let through before the decoding test, or a question mark written
        // in the script would be reported as unknown.
        if (n == 1 || decodeLineToCp437(character) != "?") continue;
        // The first unknown character of a piece gets the entry and its column; the rest of that
        // piece only raise its count, so a line in a foreign script does not flood the report.
        if (found) {
            ++found->more;
            continue;
        }
        obs.unshown.push_back(
            {{obs.lastUserFile, obs.lastLine}, column, std::string(character), 0});
        // Points into the vector, which holds because nothing more is pushed during this call once
        // it is set.
        found = &obs.unshown.back();
    }
}

void observeRecord(void* context, ScriptRecordKind kind, void* record, int line, int written) {
    auto& obs = *static_cast<ReadObservation*>(context);
    bool userFile = kind == ScriptRecordKind::userProgram;
    // For this kind the record is an item that exists already, the one the programs are appended
    // after. Noting it as a new record would replace that item's own origin with the line of
    // "@userdefs".
    if (kind == ScriptRecordKind::userDefs) {
        obs.userDefsSeen = true;
        // emplace keeps the first line when the same item is reported again.
        obs.userDefsAnchors.emplace(static_cast<const MenuItem*>(record), line);
        return;
    }
    obs.origins.note(record, {userFile, line});
    obs.records.push_back({kind, record, {userFile, line}});
    if (kind == ScriptRecordKind::field)
        obs.writtenMaxLen[static_cast<const FieldItem*>(record)] = written;
}

// The observer has the line already; the code is what the reader returns.
int16_t noteReport(int16_t code, const char*) {
    return code;
}

// Runs the program's reader on the script `text` into a fresh model.
int16_t readObserved(std::string_view text, ReadObservation& obs) {
    resetScreenModel();
    ScriptObserver observer{&obs, observeLine, observeRecord, observePieceBytes};
    // The reader finds its observer through this global, which points at a local object. It must
    // be null again before the function returns.
    scriptObserver = &observer;
    int16_t code = readScreenScript(memoryLineReader(text, scriptLineChars), screenList, popupList,
                                    commandTable, fieldTable, noteReport);
    scriptObserver = nullptr;
    // From here on the origins can be searched. The model stays in screenList and popupList for
    // the caller to walk.
    obs.origins.seal();
    return code;
}

// ---- Why the reader stopped ----

enum class LineKind { screen, popup, text, selection, field, heading, item, entry, other };

LineKind kindOfLine(const std::string& line, bool userFile) {
    // An entry of the user-program file has no keyword: its name could well begin with "text ", so
    // the file decides before the words do.
    if (userFile) return LineKind::entry;
    const char* t = skipSpace(line.c_str());
    struct {
        const char* keyword;
        LineKind kind;
    } const kinds[] = {
        {"screen ", LineKind::screen}, {"popup ", LineKind::popup},
        {"text ", LineKind::text},     {"selection ", LineKind::selection},
        {"field ", LineKind::field},   {"heading ", LineKind::heading},
        {"item ", LineKind::item},
    };
    for (const auto& k : kinds)
        if (startsWith(t, k.keyword)) return k.kind;
    return LineKind::other;
}

// The arguments of a line, past its keyword.
std::vector<std::string> lineArguments(const std::string& line, LineKind kind) {
    const char* t = skipSpace(line.c_str());
    if (kind != LineKind::entry) {
        const char* space = std::strchr(t, ' ');
        // The keyword ends at the first blank. A line without one yields the empty text at its
        // end, and so one empty argument.
        t = space ? skipSpace(space + 1) : t + std::strlen(t);
    }
    return splitArguments(t);
}

std::string firstWord(const std::string& line) {
    const char* t = skipSpace(line.c_str());
    const char* e = t;
    while (*e && !isCSpace(*e) && *e != ',')
        ++e;
    return std::string(t, e);
}

// commas is the number of commas the line does have, so it also tells which argument is the last
// one given: that is the one the missing comma should follow.
std::string missingCommaReason(LineKind kind, size_t commas) {
    const char* after = nullptr;
    const char* form = "";
    switch (kind) {
    case LineKind::screen:
        after = "the screen's name";
        form = "screen NAME, TITLE";
        break;
    case LineKind::popup: {
        const char* names[] = {"the popup's name", "the top row", "the left column",
                               "the interior height"};
        // For "popup a, 3" there is one comma, names[1] is taken and the message says the comma is
        // missing after the top row. Larger counts stop at the last entry.
        after = names[std::min<size_t>(commas, 3)];
        form = "popup NAME, TOP, LEFT, HEIGHT, WIDTH[, STYLE]";
        break;
    }
    case LineKind::text:
        after = commas == 0 ? "the row" : "the column";
        form = "text ROW, COLUMN, TEXT";
        break;
    case LineKind::selection:
        // Key and action alone make a complete selection, so a comma missed later concerns the
        // label. "selection ESC, 0, 5" has two commas and ends with the label's row.
        after = commas == 0   ? "the key name"
                : commas <= 2 ? "the label's row"
                              : "the label's column";
        form = "selection KEY, ACTION[, ROW, COLUMN, LABEL]";
        break;
    case LineKind::field: {
        const char* names[] = {"the row", "the column", "the width"};
        after = names[std::min<size_t>(commas, 2)];
        form = "field ROW, COLUMN, WIDTH, VARIABLE[, MAXLEN][, ATTRIBUTE...]";
        break;
    }
    case LineKind::heading:
        // A heading with one comma is complete, so the error with more of them means a help key
        // without its popup.
        after = commas == 0 ? "the label" : "the help key (a help key needs its popup's name)";
        form = "heading LABEL, HOTKEY[, HELPKEY, HELPPOPUP]";
        break;
    case LineKind::item:
        after = commas == 0   ? "the label"
                : commas == 1 ? "the hot key"
                              : "the help key (a help key needs its popup's name)";
        form = "item LABEL, HOTKEY, COMMAND[, HELPKEY, HELPPOPUP]";
        break;
    case LineKind::entry: {
        const char* names[] = {"the name", "the hot letter", "the launch mode"};
        after = names[std::min<size_t>(commas, 2)];
        form = "NAME, LETTER, MODE, COMMAND";
        break;
    }
    case LineKind::other:
        return "a required comma is missing";
    }
    return std::string("missing comma after ") + after + ": the line's form is \"" + form + "\"";
}

std::string keyNameReason(LineKind kind, const std::vector<std::string>& args) {
    if (kind == LineKind::selection)
        return "invalid key name " + quoted(argumentAt(args, 0)) +
               " for a selection: use ESC, F1 to F10, or ALT- and a letter or digit";
    // The help key is the third argument of a heading but the fourth of an item, whose command
    // stands before it.
    std::string name = argumentAt(args, kind == LineKind::heading ? 2 : 3);
    std::string reason = "invalid help key " + quoted(name) +
                         ": a help key is F and a number, or ALT- and a letter or digit";
    // ESC is a valid key for a selection, which makes it an easy mistake here; hence the extra
    // words.
    if (sameIgnoreCase(name, "ESC")) reason += " (ESC is not accepted here)";
    return reason;
}

std::string tableList(bool commands) {
    std::string list;
    if (commands) {
        for (const CommandBinding* row = commandTable; row->name; ++row)
            list += (list.empty() ? "" : ", ") + std::string(row->name);
    } else {
        for (const FieldBinding* row = fieldTable; row->name; ++row)
            list += (list.empty() ? "" : ", ") + std::string(row->name);
    }
    return list;
}

// Why a name was not found in a table, and what was meant.
std::string nameHint(const std::string& name, bool commands) {
    // Tries the likeliest slip first: a known name with trailing blanks, then a name that differs
    // only in case, and at last the whole table as a list. The result begins with its own blank or
    // semicolon, because it is appended to a sentence.
    std::string trimmed = trimEnd(name);
    bool known = commands ? commandNamed(trimmed.c_str()) != nullptr
                          : fieldBindingNamed(trimmed.c_str()) != nullptr;
    if (trimmed != name && known) return " (it ends in a blank; names are compared exactly)";
    auto close = [&](const char* candidate) { return sameIgnoreCase(trimmed, candidate); };
    if (commands) {
        for (const CommandBinding* row = commandTable; row->name; ++row)
            if (close(row->name)) return std::string(" (did you mean ") + row->name + "?)";
        return "; the commands are " + tableList(true);
    }
    for (const FieldBinding* row = fieldTable; row->name; ++row)
        if (close(row->name)) return std::string(" (did you mean ") + row->name + "?)";
    return "; the field variables are " + tableList(false);
}

std::string commandReason(LineKind kind, const std::vector<std::string>& args) {
    // In the user-program file this error is not the entry's fault: the reader found no tvmUser to
    // bind the entry to, so no argument is quoted.
    if (kind == LineKind::entry) return "no command tvmUser to run the user's programs with";
    std::string name = argumentAt(args, kind == LineKind::selection ? 1 : 2);
    if (kind == LineKind::selection) {
        if (name.empty())
            return "a selection needs an action: 0 (end the dialog), popup NAME, or a command";
        // Catches "POPUP popAbout" or "popup" followed by a tab: the first five letters fit, the
        // exact word with its blank does not. Without this the user would get the list of commands
        // instead.
        if (sameIgnoringCase(name.c_str(), "popup", 5) && !startsWith(name.c_str(), "popup "))
            return "unknown command " + quoted(name) +
                   ": to open a popup write \"popup NAME\", lower case and with one space";
    } else if (name.empty()) {
        return "the item has no command (only a separator, a label beginning with \"-\", may "
               "leave it empty)";
    }
    return "unknown command " + quoted(name) + nameHint(name, true);
}

std::string fieldReason(const std::vector<std::string>& args) {
    std::string name = argumentAt(args, 3);
    return "unknown field variable " + quoted(name) + nameHint(name, false);
}

struct AttributeName {
    const char* keyword;
    // The fewest characters that may stand for the keyword. "ALPHA" means ALPHABETIC, since
    // ALPHANUM needs six, and from "ALPHAN" on the two differ anyway.
    size_t shortest;
};

constexpr AttributeName attributeNames[] = {
    {"NOUPDATE", 3}, {"NOHILITE", 3},   {"INVISIBLE", 3}, {"CAPS", 1},
    {"INTEGER", 3},  {"ALPHABETIC", 5}, {"ALPHANUM", 6},  {"$_ALPHANUM", 1},
};

// The argument is compared as a beginning of the keyword, over its own length. The upper bound
// keeps a longer argument from being compared past the keyword's end.
bool isAttribute(const std::string& arg) {
    for (const AttributeName& a : attributeNames)
        if (arg.size() >= a.shortest && arg.size() <= std::strlen(a.keyword) &&
            sameIgnoringCase(arg.c_str(), a.keyword, arg.size()))
            return true;
    return false;
}

std::string attributeReason(const std::vector<std::string>& args) {
    // The attributes start after the variable, or after the maximum length.
    std::vector<std::string> rest(args.begin() + std::min<size_t>(4, args.size()), args.end());
    if (!rest.empty() && rest.back().empty()) rest.pop_back(); // a comma at the line's end
    size_t i = 0;
    // A number other than 0 right after the variable is the maximum length and no attribute. For
    // "field 3, 10, 20, fldUserName, 30, CAPS" the rest is "30" and "CAPS", and the search starts
    // at "CAPS".
    if (!rest.empty() && !rest[0].empty() && readNumber(rest[0]) != 0) i = 1;
    const char* allowed = "the attributes are NOUPDATE, NOHILITE, INVISIBLE, CAPS, INTEGER, "
                          "ALPHABETIC, ALPHANUM and $_ALPHANUM, or their beginnings of at least "
                          "NOU, NOH, INV, C, INT, ALPHA, ALPHAN and $";
    for (; i < rest.size(); ++i) {
        const std::string& arg = rest[i];
        if (isAttribute(arg)) continue;
        if (arg.empty()) return "an empty field attribute between two commas";
        // A "0" is no maximum length and so lands among the attributes. Looking for a digit tells
        // it apart from a misspelt word, which also reads as 0.
        if (i == 0 && readNumber(arg) == 0 && arg.find_first_of("0123456789") != std::string::npos)
            return quoted(arg) +
                   " after the variable is read as an attribute (a maximum length must not be 0)";
        std::string reason = quoted(arg) + " is not a field attribute";
        if (endsInBlank(arg) && isAttribute(trimEnd(arg))) return reason + " (it ends in a blank)";
        return reason + ": " + allowed;
    }
    // Reached when every argument passes the table above although the reader refused the line, so
    // no single one can be blamed.
    return "an argument after the field variable is no field attribute: " + std::string(allowed);
}

// Says "popup" also when no block is open, so its result may be shown only where the state is
// known to have one.
const char* blockWord(const ScriptState& s) {
    return s.block == ScriptState::screen ? "screen" : "popup";
}

std::string blockReason(const std::string& line, const ScriptState& s) {
    const char* t = skipSpace(line.c_str());
    std::string open = std::string(blockWord(s)) + " " + quoted(s.blockName) + " (line " +
                       std::to_string(s.blockLine) + ")";
    // Error 2 has two causes: a block that starts inside another, dealt with here, and an end line
    // that fits no open block, dealt with below.
    if (startsWith(t, "screen ") || startsWith(t, "popup ")) {
        std::string word = startsWith(t, "screen ") ? "screen" : "popup";
        return "\"" + word + "\" inside the open " + open + ": close it with \"end " +
               blockWord(s) + "\" first";
    }
    std::string end = startsWith(t, "end screen") ? "end screen" : "end popup";
    // Must come before the last return, whose text names an open block that does not exist in this
    // case. Cutting four characters turns "end popup" into "popup".
    if (s.block == ScriptState::none) return "\"" + end + "\" with no " + end.substr(4) + " open";
    return "\"" + end + "\" inside " + open + ": write \"end " + blockWord(s) + "\"";
}

// The tests go from the most exact to the most general, and the first that fits gives the message:
// a tab after the keyword, a menu line outside a menu, wrong case, a bare keyword, and then the
// list of what a line may begin with.
std::string unknownLineReason(const std::string& line) {
    const char* t = skipSpace(line.c_str());
    const char* keywords[] = {"screen",    "popup", "menu",       "text",
                              "selection", "field", "end screen", "end popup",
                              "heading",   "item",  "@userdefs",  "end menu"};
    for (const char* k : keywords) {
        size_t n = std::strlen(k);
        if (std::strncmp(t, k, n) == 0 && t[n] == '\t')
            return "\"" + std::string(k) + "\" must be followed by a space, not a tab";
    }
    const char* menuWords[] = {"heading ", "item ", "@userdefs", "end menu"};
    for (const char* k : menuWords)
        if (startsWith(t, k))
            return "\"" + trimEnd(k) +
                   "\" outside a menu section: menu lines stand between \"menu\" and \"end menu\"";
    std::string word = firstWord(line);
    // Keywords of two words are left out, because only the first word of the line is compared.
    for (const char* k : keywords)
        if (std::strchr(k, ' ') == nullptr && sameIgnoreCase(word, k) && word != k)
            return "unknown line " + quoted(word) + ": keywords are lower case (\"" + k + "\")";
    for (const char* k : keywords)
        if (word == k) return "\"" + word + "\" needs its arguments after one space";
    return "a line must begin with screen, popup, menu, text, selection, field, end screen or "
           "end popup; found " +
           quoted(word);
}

// Explains the codes that belong to the menu section: 11 when no heading follows "menu", 12 when
// no item follows a heading, and the rest as a line that cannot follow an item. The state must be
// the one before the refused line.
std::string menuReason(int16_t code, const std::string& line, const ScriptState& s) {
    const char* t = skipSpace(line.c_str());
    std::string found = "found " + quoted(firstWord(line));
    if (code == 11) {
        if (startsWith(t, "end menu"))
            return "the menu at line " + std::to_string(s.menuLine) + " has no heading";
        return "the line after \"menu\" (line " + std::to_string(s.menuLine) +
               ") must be a heading line \"heading LABEL, HOTKEY\"; " + found;
    }
    if (code == 12) {
        std::string heading = "the heading at line " + std::to_string(s.headingLine);
        if (startsWith(t, "@userdefs"))
            return "\"@userdefs\" directly after " + heading +
                   ": the heading needs an item line first (in the user-program heading, the "
                   "tvmAdd item)";
        return heading +
               " must be followed by its first item line \"item LABEL, HOTKEY, "
               "COMMAND\"; " +
               found;
    }
    if (s.phase == MenuPhase::afterUserDefs && startsWith(t, "@userdefs"))
        return "two \"@userdefs\" lines in a row";
    std::string reason = "after an item, the menu section (line " + std::to_string(s.menuLine) +
                         ") takes an item, a heading, \"@userdefs\" or \"end menu\"; " + found;
    // These words belong to a block and not to a menu, so meeting one here suggests that the menu
    // was not closed.
    const char* blockWords[] = {"text ",     "selection ", "field ", "end screen",
                                "end popup", "screen ",    "popup ", "menu"};
    for (const char* k : blockWords)
        if (startsWith(t, k)) return reason + " (is \"end menu\" missing?)";
    return reason;
}

std::string errorReason(int16_t code, const ReadObservation& obs) {
    const std::string& line = obs.lastText;
    LineKind kind = kindOfLine(line, obs.lastUserFile);
    std::vector<std::string> args = lineArguments(line, kind);
    // The state before the refused line, because obs.state has already taken that line in. After
    // "end popup" inside a screen the current state says that nothing is open, while this one
    // still names the screen.
    const ScriptState& s = obs.before;
    std::string reason;
    switch (code) {
    case 1:
        // The menu is tested first: it lies inside a block, and its missing end line is the nearer
        // cause.
        if (s.inMenu)
            reason = "end of file inside the menu section that starts at line " +
                     std::to_string(s.menuLine) + ": \"end menu\" is missing";
        else
            reason = std::string("end of file inside ") + blockWord(s) + " " + quoted(s.blockName) +
                     " (line " + std::to_string(s.blockLine) + "): \"end " + blockWord(s) +
                     "\" is missing";
        break;
    case 2:
        reason = blockReason(line, s);
        break;
    case 3:
        reason = unknownLineReason(line);
        break;
    case 4:
        reason = "out of memory while building the screens";
        break;
    case 5: {
        // There is at least one argument even on a bare keyword, so this does not go below zero.
        size_t commas = args.size() - 1;
        reason = missingCommaReason(kind, commas);
        break;
    }
    case 6:
        reason = quoted(firstWord(line)) +
                 " outside any screen or popup: items stand between a screen or popup line and "
                 "its end line";
        break;
    case 7:
        reason = keyNameReason(kind, args);
        break;
    case 8:
        reason = commandReason(kind, args);
        break;
    case 9:
        reason = fieldReason(args);
        break;
    case 10:
        reason = attributeReason(args);
        break;
    default:
        reason = menuReason(code, line, s);
        break;
    }
    if (obs.lastPiece > 0 && code != 1)
        reason += " (this is the rest of a line longer than 254 characters, which is read in "
                  "pieces of 254)";
    return reason + " [error " + std::to_string(code) + "]";
}

// Where a reader error points: the first character of the piece it stopped
// in that is no blank, counted in its physical line.
int errorColumn(const ReadObservation& obs) {
    // With pieces of 254 characters, a second piece that begins with two blanks gives 254 + 3 =
    // column 257.
    return static_cast<int>(obs.lastPiece * scriptLineChars) + firstColumn(obs.lastText);
}

// ---- Checks on a script that reads ----

// The names of a list, each with its first node (the one a lookup finds),
// made once so that every reference is one hash lookup.
struct NameIndex {
    // The keys are views of the names inside the list's nodes, so the index may be used only as
    // long as the model stands.
    std::unordered_map<std::string_view, ScreenList*> first;
    explicit NameIndex(ScreenList* list) {
        // The list ends at a null node or at one without a name. emplace does not replace, so a
        // repeated name keeps its first node.
        for (ScreenList* node = list; node && node->name; node = node->next)
            first.emplace(node->name, node);
    }
    ScreenList* find(std::string_view name) const {
        auto it = first.find(name);
        return it != first.end() ? it->second : nullptr;
    }
};

// Carries what the checks share: the observation, the place to add findings, the options and the
// two name indexes. The indexes are made from the global lists on construction, so create it after
// a successful read and let it go before the model is reset or read anew.
struct Checker {
    const ReadObservation& obs;
    std::string scriptName;
    std::string userName;
    std::vector<CheckDiagnostic>& out;
    CheckOptions options{};
    NameIndex screens{screenList};
    NameIndex popups{popupList};
    // While a popup's items are checked: the popup and its name.
    const Popup* framing = nullptr;
    const char* framingName = nullptr;

    // A finding at `column` of the line `o` (0: the line's first character
    // that is no blank); the message is code page 437.
    void report(CheckSeverity severity, Origin o, int column, const std::string& message) {
        reportUtf8(severity, o, column, encodeCp437ToUtf8(message));
    }
    void reportUtf8(CheckSeverity severity, Origin o, int column, std::string message) {
        if (column == 0) {
            auto line = obs.lines[o.userFile].find(o.line);
            column = line != obs.lines[o.userFile].end() ? firstColumn(line->second) : 1;
        }
        out.push_back(
            {o.userFile ? userName : scriptName, o.line, column, severity, std::move(message)});
    }
    // A finding about a whole file.
    void reportFile(CheckSeverity severity, const std::string& message) {
        out.push_back({scriptName, 0, 0, severity, encodeCp437ToUtf8(message)});
    }
    Origin originOf(const void* record) const {
        const Origin* found = obs.origins.find(record);
        return found ? *found : Origin{false, 0};
    }
    void warn(const void* record, const std::string& message) {
        report(CheckSeverity::warning, originOf(record), 0, message);
    }
    int lineOf(const void* record) const {
        const Origin* found = obs.origins.find(record);
        return found ? found->line : 0;
    }
    // Where `record` stands, said from where `from` stands: "line N" in the
    // same file, "FILE:N" in the other.
    std::string placeOf(const void* record, const void* from) const {
        const Origin* there = obs.origins.find(record);
        const Origin* here = obs.origins.find(from);
        if (!there) return "";
        // When the place of the record spoken from is unknown, the file is spelled out rather than
        // taken to be the same.
        bool sameFile = here && here->userFile == there->userFile;
        if (sameFile) return "line " + std::to_string(there->line);
        return (there->userFile ? userName : scriptName) + ":" + std::to_string(there->line);
    }
};

// True when even one cell lies outside; all four bounds are inclusive and count from 1. A text in
// columns 75 to 84 is off the screen by this test but not wholly off it, because 75 to 80 still
// show.
bool offScreen(int left, int top, int right, int bottom) {
    return left < 1 || top < 1 || right > gridCols || bottom > gridRows;
}

bool whollyOffScreen(int left, int top, int right, int bottom) {
    return right < 1 || bottom < 1 || left > gridCols || top > gridRows;
}

// Said after a place that reaches past the screen when none of it is on it.
std::string noneShows(int left, int top, int right, int bottom) {
    return whollyOffScreen(left, top, right, bottom) ? " (wholly off it: none of it shows)" : "";
}

std::string span(int left, int top, int right, int bottom) {
    std::string s = top == bottom ? "row " + std::to_string(top)
                                  : "rows " + std::to_string(top) + ".." + std::to_string(bottom);
    s += left == right ? ", column " + std::to_string(left)
                       : ", columns " + std::to_string(left) + ".." + std::to_string(right);
    return s;
}

// An item of a popup drawn on the screen outside the popup's rectangle:
// nothing saved those cells, so it stays there after the popup closes.
void checkInsideFrame(Checker& c, const void* record, const std::string& what, int left, int row,
                      int right) {
    const Popup* p = c.framing;
    // Items of a plain screen come here too, with framing null, and have no frame to keep to. Rows
    // off the screen draw nothing.
    if (!p || row < 1 || row > gridRows) return;
    // Only the visible part counts, as cells past the edge are not drawn. In a popup that ends at
    // column 80, a field in columns 70 to 90 is cut to 70 to 80 and passes here; that it leaves
    // the screen is the caller's warning.
    int from = std::max(left, 1), to = std::min(right, gridCols);
    if (from > to) return; // none of it on the screen
    bool inside = row >= p->top && row <= p->bottom && from >= p->left && to <= p->right;
    if (!inside)
        c.warn(record, what + " at " + span(left, row, right, row) + " reaches past popup " +
                           quoted(c.framingName) + " (" +
                           span(p->left, p->top, p->right, p->bottom) +
                           "): what is drawn outside it stays on the screen after it closes");
}

void checkTextPlace(Checker& c, const void* record, const char* what, const TextItem& t) {
    int len = static_cast<int>(std::strlen(t.text));
    // An empty text is measured as one cell, so that right is not less than left. Five characters
    // at column 10 end at column 14.
    int right = t.col + std::max(len, 1) - 1;
    std::string item = std::string(what) + " " + quoted(t.text);
    if (offScreen(t.col, t.row, right, t.row))
        c.warn(record, item + " at " + span(t.col, t.row, right, t.row) +
                           " reaches past the 80x25 screen" +
                           noneShows(t.col, t.row, right, t.row));
    checkInsideFrame(c, record, item, t.col, t.row, right);
}

void checkPopupFrame(Checker& c, const char* name, const Popup& p) {
    // Tested first because the screen test expects left and top not to exceed right and bottom.
    if (p.bottom < p.top || p.right < p.left)
        c.warn(&p, "popup " + quoted(name) + " has a negative height or width");
    else if (offScreen(p.left, p.top, p.right, p.bottom))
        c.warn(&p, "popup " + quoted(name) + " has its frame at " +
                       span(p.left, p.top, p.right, p.bottom) + ", past the 80x25 screen" +
                       noneShows(p.left, p.top, p.right, p.bottom));
}

void checkPopupName(Checker& c, const void* record, const std::string& who, const char* name) {
    // A null name means that no popup was asked for, as with a heading without a help key.
    if (!name || c.popups.find(name)) return;
    std::string message = who + " names popup " + quoted(name) + ", which does not exist";
    std::string trimmed = trimEnd(name);
    if (trimmed != name && c.popups.find(trimmed)) message += " (the name ends in a blank)";
    c.warn(record, message);
}

void checkField(Checker& c, const FieldItem& f) {
    int right = f.col + std::max<int>(f.width, 1) - 1;
    if (offScreen(f.col, f.row, right, f.row))
        c.warn(&f, "field at " + span(f.col, f.row, right, f.row) +
                       " reaches past the 80x25 screen" + noneShows(f.col, f.row, right, f.row));
    checkInsideFrame(c, &f, "field", f.col, f.row, right);
    const FieldBinding* binding = fieldBindingOfBuffer(f.buffer);
    auto written = c.obs.writtenMaxLen.find(&f);
    // The length is compared only when the buffer belongs to a known variable and the reader
    // reported a length for this field.
    if (binding && written != c.obs.writtenMaxLen.end()) {
        // One byte of the buffer is kept for the closing NUL: a buffer of 31 bytes holds 30
        // characters.
        int room = static_cast<int>(binding->size) - 1;
        if (written->second > room)
            c.warn(&f, "field takes " + std::to_string(written->second) + " characters but " +
                           binding->name + " holds " + std::to_string(room) + " (a buffer of " +
                           std::to_string(binding->size) + " bytes); typing stops at " +
                           std::to_string(room));
    }
}

bool isSeparator(const MenuItem* item) {
    return item->label[0] == '-';
}

// Pull-down geometry, as the menu opens it: the frame runs from column
// col - 1 to col + w and from row 2 down, one row per item (a trailing
// separator takes none); a list longer than rows 2..24 scrolls, so only the
// columns can run past the screen. Labels wider than the screen are cut so
// that the frame ends in column 80.
void checkMenuBar(Checker& c, MenuHeading* bar) {
    int textLen = 1;
    for (MenuHeading* h = bar; h; h = h->next) {
        // Two blank cells go before each label. A first label of 4 characters stands in columns 4
        // to 7 and leaves textLen at 7; the next label then starts at column 10. Changing the step
        // moves the later headings and their pull-downs alike.
        textLen += 2;
        int col = textLen + 1;
        int labelLen = static_cast<int>(std::strlen(h->label));
        textLen += labelLen;
        int labelEnd = col + std::max(labelLen, 1) - 1;
        if (labelEnd > gridCols)
            c.warn(h, "heading " + quoted(h->label) + " reaches column " +
                          std::to_string(col + labelLen - 1) + " of the menu bar, past 80" +
                          noneShows(col, 1, labelEnd, 1));
        int w = 0, rows = 0;
        for (MenuItem* m = h->items; m; m = m->next) {
            w = std::max(w, static_cast<int>(std::strlen(m->label)));
            if (!(isSeparator(m) && !m->next)) ++rows;
        }
        // For a heading at column 72 whose longest label has 12 characters, right is 84 and the
        // frame runs past the screen. The row count is capped at 23, so bottom is at most 25 and a
        // long list causes no warning.
        int right = col + w, bottom = 2 + std::min(rows, gridRows - 2);
        if (!offScreen(col - 1, 2, right, bottom)) continue;
        // Said only when the heading starts left of column 80; from there on no column is left to
        // show a cut label in.
        std::string cut = col < gridCols
                              ? ": its labels are cut at column " + std::to_string(gridCols - 1) +
                                    " and the frame ends in column 80"
                              : "";
        c.warn(h, "pull-down of heading " + quoted(h->label) + " has its frame at " +
                      span(col - 1, 2, right, bottom) + ", past the 80x25 screen" +
                      noneShows(col - 1, 2, right, bottom) + cut);
    }
}

// Each hot key with the first heading, and in each pull-down the first
// item, that has it; a later one with the same key is never reached.
void checkHotKeys(Checker& c, MenuHeading* bar) {
    std::unordered_map<KeyCode, const MenuHeading*> headingKeys;
    for (MenuHeading* h = bar; h; h = h->next) {
        // Zero means no hot key, so headings without one do not clash with each other.
        if (!h->hotKey) continue;
        // When the key is taken already, emplace leaves the map alone and returns the earlier
        // heading, which is the one the warning names first.
        auto [first, fresh] = headingKeys.emplace(h->hotKey, h);
        if (!fresh)
            c.warn(h, "headings " + quoted(first->second->label) + " (line " +
                          std::to_string(c.lineOf(first->second)) + ") and " + quoted(h->label) +
                          " share hot key " + hotKeyText(h->hotKey) + "; only the first opens");
    }
    for (MenuHeading* h = bar; h; h = h->next) {
        // A new map for each pull-down: the same letter may serve in two menus, since it is looked
        // up in the one that is open.
        std::unordered_map<KeyCode, const MenuItem*> itemKeys;
        for (MenuItem* m = h->items; m; m = m->next) {
            if (!m->hotKey || isSeparator(m)) continue;
            auto [first, fresh] = itemKeys.emplace(m->hotKey, m);
            if (fresh) continue;
            const MenuItem* e = first->second;
            // An entry from the user-program file can clash with an item of the script, so placeOf
            // adds the file name where the two come from different files.
            if (m->program)
                c.warn(m, "user program " + quoted(m->label) + " shares hot key " +
                              hotKeyText(m->hotKey) + " with " + quoted(e->label) + " (" +
                              c.placeOf(e, m) + "); only the first runs");
            else
                c.warn(m, "items " + quoted(e->label) + " (" + c.placeOf(e, m) + ") and " +
                              quoted(m->label) + " of pull-down " + quoted(h->label) +
                              " share hot key " + hotKeyText(m->hotKey) + "; only the first runs");
        }
    }
}

bool holdsUserPrograms(const Checker& c, MenuHeading* h) {
    for (MenuItem* m = h->items; m; m = m->next)
        if (c.obs.userDefsAnchors.count(m)) return true;
    return false;
}

// The user's programs are added, edited and saved in the last heading,
// whose first item must run tvmAdd.
void checkUserProgramHeading(Checker& c, MenuHeading* bar) {
    CommandHandler add = commandNamed("tvmAdd");
    bool userBar = false;
    MenuHeading* last = bar;
    for (MenuHeading* h = bar; h; h = h->next) {
        // The menu counts as one with user programs when it has an "@userdefs" line or an item
        // bound to tvmAdd; a menu with neither is left alone below.
        userBar = userBar || holdsUserPrograms(c, h);
        for (MenuItem* m = h->items; m; m = m->next)
            userBar = userBar || m->command == add;
        last = h;
    }
    // Stops before the last heading, the one place where "@userdefs" is right. The line comes from
    // the anchors, not from the item, whose own origin is the line above.
    for (MenuHeading* h = bar; h && h->next; h = h->next)
        for (MenuItem* m = h->items; m; m = m->next)
            if (auto anchor = c.obs.userDefsAnchors.find(m); anchor != c.obs.userDefsAnchors.end())
                c.report(CheckSeverity::warning, {false, anchor->second}, 0,
                         "\"@userdefs\" under heading " + quoted(h->label) +
                             ", which is not the last: Alt-F1 changes and deletes the user's "
                             "programs only in the last heading");
    // userBar is set only inside the loop, so last is a real heading here. Its first item exists
    // because the reader refuses a heading without one, with error 12.
    if (userBar && last->items->command != add)
        c.warn(last, "the last heading " + quoted(last->label) +
                         " should begin with an item bound to tvmAdd: the user's programs are "
                         "added, edited and saved in the last heading");
}

void checkItems(Checker& c, Screen* body) {
    for (ScreenItem* it = body->items; it; it = it->next) {
        switch (it->kind) {
        case KindText:
            checkTextPlace(c, it->data, "text", *static_cast<TextItem*>(it->data));
            break;
        case KindSelection: {
            auto* sel = static_cast<SelectionItem*>(it->data);
            if (sel->label) checkTextPlace(c, sel, "selection label", *sel->label);
            // The flag tells whether popupName is in use; without it the selection has a command
            // or just ends the dialog.
            if (sel->flags & SelectionOpensPopup)
                checkPopupName(c, sel, "selection " + keyName(sel->key), sel->popupName);
            break;
        }
        case KindField:
            checkField(c, *static_cast<FieldItem*>(it->data));
            break;
        case KindMenuBar: {
            auto* bar = static_cast<MenuHeading*>(it->data);
            checkMenuBar(c, bar);
            checkHotKeys(c, bar);
            checkUserProgramHeading(c, bar);
            for (MenuHeading* h = bar; h; h = h->next) {
                checkPopupName(c, h, "help key of heading " + quoted(h->label), h->helpPopup);
                for (MenuItem* m = h->items; m; m = m->next)
                    checkPopupName(c, m, "help key of item " + quoted(m->label), m->helpPopup);
            }
            break;
        }
        }
    }
}

void checkDuplicates(Checker& c, ScreenList* list, const char* kind) {
    // Keeps the content of the first node of each name; a later node with that name gets the
    // warning on its own line.
    std::unordered_map<std::string_view, const void*> first;
    for (ScreenList* node = list; node && node->name; node = node->next) {
        auto [it, fresh] = first.emplace(node->name, node->content);
        if (!fresh)
            c.warn(node->content, std::string("second definition of ") + kind + " " +
                                      quoted(node->name) + " is never used: the first, at line " +
                                      std::to_string(c.lineOf(it->second)) + ", wins");
    }
}

// A field is matched by its buffer, since the item does not carry the variable's name. An unknown
// variable gives false.
bool hasFieldFor(Screen* body, const char* variable) {
    const FieldBinding* binding = fieldBindingNamed(variable);
    for (ScreenItem* it = body->items; it; it = it->next)
        if (it->kind == KindField && binding &&
            static_cast<FieldItem*>(it->data)->buffer == binding->buffer)
            return true;
    return false;
}

// The selection with `key`: 2 when it ends the dialog with the key, 1 when
// it has an action instead, 0 when there is none.
int resultSelection(Screen* body, KeyCode key) {
    int found = 0;
    for (ScreenItem* it = body->items; it; it = it->next) {
        if (it->kind != KindSelection) continue;
        auto* sel = static_cast<SelectionItem*>(it->data);
        if (sel->key != key) continue;
        // A selection that ends the dialog settles the question at once, even when an earlier one
        // with the same key has an action. Otherwise the search goes on with 1 as the answer so
        // far.
        if (!sel->command && !(sel->flags & SelectionOpensPopup)) return 2;
        found = 1;
    }
    return found;
}

const char* commandNameOf(CommandHandler handler) {
    for (const CommandBinding* row = commandTable; row->name; ++row)
        if (row->handler == handler) return row->name;
    return nullptr;
}

// What the script makes the program open: the commands its items and
// selections bind, "@start", and "@userdefs" when the menu holds the user's
// programs.
std::unordered_set<std::string> openersBound(const Checker& c) {
    std::unordered_set<std::string> bound{"@start"};
    if (c.obs.userDefsSeen) bound.insert("@userdefs");
    // Entries of the user-program file match neither kind and add nothing; the word "@userdefs"
    // already stands for them.
    for (const RecordNote& r : c.obs.records) {
        CommandHandler handler = nullptr;
        if (r.kind == ScriptRecordKind::selection)
            handler = static_cast<const SelectionItem*>(r.record)->command;
        else if (r.kind == ScriptRecordKind::menuItem)
            handler = static_cast<const MenuItem*>(r.record)->command;
        if (const char* name = handler ? commandNameOf(handler) : nullptr) bound.insert(name);
    }
    return bound;
}

bool opened(const OpenedName& n, const std::unordered_set<std::string>& bound,
            const CheckOptions& options) {
    // With the login on the command line the popup is not opened, though "@start" is bound in
    // every script.
    if (std::strcmp(n.name, loginPopupName) == 0 && options.commandLineLogin) return false;
    std::string_view openers = n.openers;
    while (!openers.empty()) {
        size_t blank = openers.find(' ');
        if (bound.count(std::string(openers.substr(0, blank)))) return true;
        // Takes the words off one by one: from "@start tvmRelog" first "@start" with its blank,
        // then the rest, which leaves the view empty and ends the loop.
        openers.remove_prefix(blank == std::string_view::npos ? openers.size() : blank + 1);
    }
    return false;
}

// A name the program opens and the script lacks: the start cannot do
// without the main screen and the login; quitting goes on without its
// question; any other is met by the user as a message.
void reportMissingName(Checker& c, const OpenedName& n) {
    std::string what = std::string("no ") + (n.screen ? "screen" : "popup") + " named \"" + n.name +
                       "\" (" + n.purpose + ")";
    if (std::strcmp(n.name, mainScreenName) == 0)
        c.reportFile(CheckSeverity::error, what + ": the program does not start without it");
    else if (std::strcmp(n.name, loginPopupName) == 0)
        c.reportFile(CheckSeverity::error,
                     what + ": the program does not start without it unless the login is on "
                            "the command line (--command-line-login)");
    else if (std::strcmp(n.name, "popQuit") == 0)
        c.reportFile(CheckSeverity::note, what + ": quitting ends the program without asking");
    else
        c.reportFile(CheckSeverity::warning,
                     what +
                         ": where the program opens it, the user sees \"Unable to find popup "
                         "named \"" +
                         n.name + "\"\"");
}

void checkOpenedNames(Checker& c) {
    std::unordered_set<std::string> bound = openersBound(c);
    for (const OpenedName& n : openedNames) {
        ScreenList* node = (n.screen ? c.screens : c.popups).find(n.name);
        // A missing name is passed over when the program has another way or when nothing bound
        // opens it. A name that is there goes on to the checks below even if nothing opens it.
        if (!node && (isOptionalName(n.name) || !opened(n, bound, c.options))) continue;
        if (!node) {
            reportMissingName(c, n);
            continue;
        }
        if (n.screen) continue;
        auto* popup = static_cast<Popup*>(node->content);
        std::string expected;
        for (const char* f : n.fields)
            if (f) expected += (expected.empty() ? "" : ", ") + std::string(f);
        for (const char* f : n.fields)
            if (f && !hasFieldFor(popup->body, f))
                c.warn(popup, "popup \"" + std::string(n.name) + "\" has no field for " + f +
                                  " (it should hold " + expected + ")");
        for (const ResultKey& r : n.results) {
            if (!r.key) continue;
            // 2 is what the program needs; 1 and 0 get different warnings, because the cure
            // differs: take the action away, or add the selection.
            int found = resultSelection(popup->body, r.key);
            if (found == 2) continue;
            std::string key = keyName(r.key);
            if (found == 1)
                c.warn(popup, "the " + key + " selection of popup \"" + n.name +
                                  "\" has an action, so it never ends the popup with " + key +
                                  " (which " + r.meaning + ")");
            else
                c.warn(popup, "popup \"" + std::string(n.name) + "\" has no selection " + key +
                                  " that ends it (the program acts on " + key + ": it " +
                                  r.meaning + ")");
        }
    }
}

// ---- What the reader takes otherwise than it is written ----

// A record's arguments as its line holds them: past the keyword in the
// script, the whole entry in the user-program file. None for a line the
// reader took in pieces, whose records may come from any piece.
std::vector<Argument> recordArguments(const Checker& c, Origin o) {
    auto it = c.obs.lines[o.userFile].find(o.line);
    // The joined line is longer than one piece, so a record's arguments could not be told from
    // those of its neighbours.
    if (it == c.obs.lines[o.userFile].end() || it->second.size() > scriptLineChars) return {};
    const std::string& line = it->second;
    const char* t = skipSpace(line.c_str());
    if (!o.userFile) {
        const char* space = std::strchr(t, ' ');
        t = space ? skipSpace(space + 1) : t + std::strlen(t);
    }
    // Columns count from the start of the whole line, keyword included, and can go straight into a
    // finding.
    return argumentsFrom(line.c_str(), t);
}

// Written out for the plain letters and digits, so that the accented letters of code page 437 do
// not pass, whatever the C library's locale says.
bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A key name of the form ALT- and more than one character: only the first
// counts (ALT-F1 is Alt-F).
void checkAltKeyName(Checker& c, Origin o, const Argument& key) {
    std::string name = trimEnd(key.text);
    // "ALT-F" has five characters and is complete. "ALT-F1" has six and is reported as read like
    // ALT-F.
    if (name.size() <= 5 || !sameIgnoringCase(name.c_str(), "ALT-", 4)) return;
    c.report(CheckSeverity::warning, o, key.column,
             "key " + quoted(name) + " is read as ALT-" +
                 char(std::toupper(static_cast<unsigned char>(name[4]))) +
                 ": only the one character after \"ALT-\" counts");
}

void checkHotKey(Checker& c, Origin o, const Argument& key, const std::string& who) {
    std::string letter = trimEnd(key.text);
    if (letter.empty()) return;
    if (!isLetterOrDigit(letter[0]))
        c.report(CheckSeverity::warning, o, key.column,
                 "hot key " + quoted(letter) + " of " + who +
                     " is no letter or digit: no key chooses it");
    else if (letter.size() > 1)
        c.report(CheckSeverity::warning, o, key.column,
                 "hot key " + quoted(letter) + " of " + who + " is read as " +
                     char(std::toupper(static_cast<unsigned char>(letter[0]))) +
                     ": only its first character counts");
}

// The help key of a heading or item, when the line has one.
void checkHelpKey(Checker& c, Origin o, const std::vector<Argument>& args, size_t at) {
    // A line that ends in a comma leaves one empty argument at this place, as in "heading File,
    // F,"; that is no help key and is passed over.
    if (args.size() > at && !(args.size() == at + 1 && args[at].text.empty()))
        checkAltKeyName(c, o, args[at]);
}

void checkPopupStyle(Checker& c, Origin o, const std::vector<Argument>& args) {
    if (args.size() < 6) return;
    // The line is known to be there: the caller got arguments from it, and at would throw for an
    // unrecorded one.
    const std::string& line = c.obs.lines[o.userFile].at(o.line);
    // The style is the rest of the line, later commas included: "1,2" is looked up as a whole and
    // not as "1".
    std::string style = line.substr(static_cast<size_t>(args[5].column - 1));
    if (style.empty() || isStyleName(style.c_str())) return;
    std::string message =
        "style " + quoted(style) + " is no style name, so the popup is drawn in style 0 (NORMAL)";
    if (isStyleName(trimEnd(style).c_str()))
        message += " (it ends in a blank)";
    else
        message += "; the styles are NORMAL, 0, 1, 2, 3, 1_2, 1_3, 2_3 and 1_2_3";
    c.report(CheckSeverity::warning, o, args[5].column, message);
}

// An entry of the user-program file the menu takes, but that cannot be
// chosen as meant.
void checkUserEntry(Checker& c, Origin o, const std::vector<Argument>& args) {
    if (args.size() < 4) return;
    std::string name = args[0].text;
    std::string who = "user program " + quoted(name);
    if (trimEnd(name).empty())
        c.report(CheckSeverity::warning, o, args[0].column,
                 "user program with an empty name: its menu entry shows no text");
    checkHotKey(c, o, args[1], who);
    const Argument& command = args[3];
    const std::string& line = c.obs.lines[o.userFile].at(o.line);
    // The command runs to the end of the line, so commas in it belong to it and the split argument
    // alone would be too short.
    std::string text = trimEnd(line.substr(static_cast<size_t>(command.column - 1)));
    if (text.empty()) {
        c.report(CheckSeverity::warning, o, command.column,
                 who + " has an empty command: choosing it starts nothing");
        return;
    }
    // The program is the command's first word; what follows are its arguments. The lookup needs it
    // as UTF-8, unlike the script's texts.
    std::string program = text.substr(0, text.find_first_of(" \t"));
    if (program.find('%') != std::string::npos) return; // known only once expanded
    std::string bytes = encodeCp437ToUtf8(program);
    if (!findSpawnTarget(bytes, std::getenv("PATH"), hostPathRules, false, programFileExists))
        c.report(CheckSeverity::warning, o, command.column,
                 "program " + quoted(program) + " of " + who +
                     (program.find('/') != std::string::npos ? " does not exist"
                                                             : " is in no PATH directory") +
                     ": choosing it fails to start it");
}

// Looks at the lines as written, because the model keeps only what the reader made of them: a hot
// key "File" and a hot key "F" leave the same record. It therefore needs both the records and the
// recorded lines.
void checkLineForms(Checker& c) {
    for (const RecordNote& r : c.obs.records) {
        std::vector<Argument> args = recordArguments(c, r.origin);
        if (args.empty()) continue;
        switch (r.kind) {
        case ScriptRecordKind::selection:
            checkAltKeyName(c, r.origin, args[0]);
            break;
        case ScriptRecordKind::heading: {
            auto* h = static_cast<const MenuHeading*>(r.record);
            if (args.size() > 1) checkHotKey(c, r.origin, args[1], "heading " + quoted(h->label));
            checkHelpKey(c, r.origin, args, 2);
            break;
        }
        case ScriptRecordKind::menuItem: {
            auto* m = static_cast<const MenuItem*>(r.record);
            // A separator cannot be chosen, so what stands in its hot key's place does not matter.
            if (!isSeparator(m) && args.size() > 1)
                checkHotKey(c, r.origin, args[1], "item " + quoted(m->label));
            checkHelpKey(c, r.origin, args, 3);
            break;
        }
        case ScriptRecordKind::popup:
            checkPopupStyle(c, r.origin, args);
            break;
        case ScriptRecordKind::userProgram:
            checkUserEntry(c, r.origin, args);
            break;
        default:
            break;
        }
    }
    // These go through reportUtf8, because the character is UTF-8 already and report would encode
    // it a second time.
    for (const UnshownCharacter& u : c.obs.unshown)
        c.reportUtf8(
            CheckSeverity::warning, u.origin, u.column,
            "\"" + u.utf8 + "\" is no character of code page 437: the screen shows \"?\"" +
                (u.more ? " (so it does for " + plural(u.more, "more character") + " on this line)"
                        : ""));
}

// Expects a script that was read to its end. Repeated definitions are walked as well, so a popup
// that loses to an earlier one still has its items checked.
void checkModel(Checker& c) {
    checkDuplicates(c, screenList, "screen");
    checkDuplicates(c, popupList, "popup");
    for (ScreenList* node = screenList; node && node->name; node = node->next)
        checkItems(c, static_cast<Screen*>(node->content));
    for (ScreenList* node = popupList; node && node->name; node = node->next) {
        auto* popup = static_cast<Popup*>(node->content);
        checkPopupFrame(c, node->name, *popup);
        // Set around the walk of this popup's items alone, so that checkInsideFrame measures them
        // against their own frame. It must be null again afterwards, or later items would be held
        // to this popup.
        c.framing = popup;
        c.framingName = node->name;
        checkItems(c, popup->body);
        c.framing = nullptr;
    }
    checkOpenedNames(c);
}

// The user-program file on its own, for a script that does not pull it in
// (or stops before it does): read behind a one-heading menu.
void checkUserFileAlone(const std::string& userName, std::vector<CheckDiagnostic>& out) {
    // The shortest script that reaches "@userdefs". The item has to stay before it, since the
    // reader refuses the line directly after a heading.
    constexpr std::string_view wrapper =
        "screen s,\nmenu\nheading h,\nitem i, , tvmUser\n@userdefs\nend menu\nend screen\n";
    ReadObservation obs;
    // Replaces the global model, so a Checker made over the script must be gone by now.
    int16_t code = readObserved(wrapper, obs);
    if (code != 0) {
        // A failure in the wrapper itself says nothing about the user's file and is not reported.
        if (obs.lastUserFile)
            out.push_back({userName, obs.lastLine, errorColumn(obs), CheckSeverity::error,
                           encodeCp437ToUtf8(errorReason(code, obs))});
        return;
    }
    Checker c{obs, "", userName, out};
    auto* screen = static_cast<Screen*>(screenList->content);
    // Only the hot keys and the forms of the lines are checked here; the other checks would judge
    // the wrapper, which the user did not write.
    for (ScreenItem* it = screen->items; it; it = it->next)
        if (it->kind == KindMenuBar) checkHotKeys(c, static_cast<MenuHeading*>(it->data));
    checkLineForms(c);
}

} // namespace

std::string locateAlongPath(const char* name) {
    FoundFile found;
    return programFilePath(std::strcmp(name, userProgramFileName) == 0 ? ProgramFile::userPrograms
                                                                       : ProgramFile::screenScript,
                           found);
}

std::vector<CheckDiagnostic> checkScreenScript(const char* scriptPath, const char* shownName,
                                               const CheckOptions& options, std::string* userFile) {
    std::vector<CheckDiagnostic> out;
    // Cleared at the start, so a caller gets an empty name when the script cannot be read and the
    // function returns early.
    if (userFile) userFile->clear();
    FoundFile userLookup;
    std::string userName = programFilePath(ProgramFile::userPrograms, userLookup);
    std::string text;
    if (PlatformResult read = readWholeFile(scriptPath, text); !read) {
        out.push_back({shownName, 0, 0, CheckSeverity::error,
                       std::string("cannot ") + read.what + ": " + std::strerror(read.code)});
        return out;
    }
    // One that is there but cannot be read: the menu shows none of it.
    if (userName.empty() && !userLookup.unreadable.empty())
        out.push_back({userLookup.unreadable, 0, 0, CheckSeverity::warning,
                       std::string("the user-program file cannot be read (") +
                           fileFailureReason(userLookup.unreadableCode) +
                           "): the menu shows none of its programs, and a change to them is not "
                           "saved"});
    ReadObservation obs;
    int16_t code = readObserved(text, obs);
    if (code != 0) {
        // The reader may have stopped in the user-program file that "@userdefs" pulled in, so the
        // finding goes to the file of the last line seen.
        out.push_back({obs.lastUserFile ? userName : std::string(shownName), obs.lastLine,
                       errorColumn(obs), CheckSeverity::error,
                       encodeCp437ToUtf8(errorReason(code, obs))});
    } else {
        // Lives in this block only, because the read below and the reset after it take away the
        // model its indexes point into.
        Checker c{obs, shownName, userName, out, options};
        checkModel(c);
        checkLineForms(c);
    }
    // A file the script did pull in has been checked with it. This covers a script without
    // "@userdefs" and one that failed earlier, so that the user's entries get their findings in
    // the same run.
    if (!userName.empty() && !obs.userDefsSeen) checkUserFileAlone(userName, out);
    if (userFile) *userFile = userName;
    // The findings own their strings, so the model can go before they are sorted and returned.
    resetScreenModel();

    // Script first, then the user-program file; by line and column,
    // file-wide last.
    auto rank = [&](const CheckDiagnostic& d) {
        return std::make_tuple(d.file == shownName ? 0 : 1, d.line == 0 ? 1 << 30 : d.line,
                               d.column);
    };
    // Stable, so that findings at the same place keep the order in which the checks made them.
    std::stable_sort(
        out.begin(), out.end(),
        [&](const CheckDiagnostic& a, const CheckDiagnostic& b) { return rank(a) < rank(b); });
    return out;
}

namespace {

const char* severityWord(CheckSeverity severity) {
    switch (severity) {
    case CheckSeverity::error:
        return "error";
    case CheckSeverity::warning:
        return "warning";
    case CheckSeverity::note:
        break;
    }
    return "note";
}

} // namespace

void printCheckReport(FILE* out, const std::vector<CheckDiagnostic>& diagnostics,
                      const std::string& scriptName, const std::string& userFile) {
    // Each file checked sums up its own findings: the script, the
    // user-program file, then any other file a finding names.
    struct FileCounts {
        std::string file;
        // Indexed by the value of CheckSeverity: errors first, then warnings, then notes. The
        // summary below prints them by these positions, so the order of the enum matters.
        int counts[3] = {};
    };
    // The script gets its summary line even when nothing was found in it, and so does a
    // user-program file that was given.
    std::vector<FileCounts> files{{scriptName}};
    if (!userFile.empty() && userFile != scriptName) files.push_back({userFile});
    for (const CheckDiagnostic& d : diagnostics) {
        auto it = std::find_if(files.begin(), files.end(),
                               [&](const FileCounts& f) { return f.file == d.file; });
        // The insertion may move the elements, so the iterator it returns has to replace the old
        // one.
        if (it == files.end()) it = files.insert(files.end(), {d.file});
        ++it->counts[static_cast<int>(d.severity)];
        // The form compilers use, so that editors go to the place.
        std::string where = d.file + ":";
        // With a place the line reads "tolvan.scr:12:5: warning: ..."; for a finding about the
        // whole file it is "tolvan.scr: error: ...".
        if (d.line > 0) where += std::to_string(d.line) + ":" + std::to_string(d.column) + ":";
        // Names and lines come from the files: their controls are shown.
        std::fprintf(out, "%s %s: %s\n", controlsVisible(where).c_str(), severityWord(d.severity),
                     controlsVisible(d.message).c_str());
    }
    for (const FileCounts& f : files)
        std::fprintf(out, "%s: %s, %s, %s\n", controlsVisible(f.file).c_str(),
                     plural(f.counts[0], "error").c_str(), plural(f.counts[1], "warning").c_str(),
                     plural(f.counts[2], "note").c_str());
}

// The gravest finding decides: one error gives 2 however many warnings there are, and notes leave
// the status at 0.
int checkExitStatus(const std::vector<CheckDiagnostic>& diagnostics) {
    int status = 0;
    for (const CheckDiagnostic& d : diagnostics)
        if (d.severity != CheckSeverity::note)
            status = std::max(status, d.severity == CheckSeverity::error ? 2 : 1);
    return status;
}

int tolvanCheckMain(int argc, char** argv, FILE* out) {
    const char* usage =
        "usage: tolvan-check [--command-line-login] [FILE]\n"
        "Checks a screen script (default: tolvan.scr where tvm finds it) and toluser.scr.\n"
        "  --command-line-login  the login always comes from the command line: no popLogin\n"
        "Status 2: errors (tvm will not start or not run), 1: warnings, 0: notes or nothing.\n";
    CheckOptions options;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Counts only as the sole argument. Next to another one it falls through to the unknown
        // options and brings up the usage text.
        if (std::strcmp(arg, "--version") == 0 && argc == 2) {
            std::fprintf(out, "tolvan-check %s\n", programVersion);
            return 0;
        }
        if ((std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) && argc == 2) {
            std::fputs(usage, out);
            return 0;
        }
        if (std::strcmp(arg, "--command-line-login") == 0)
            options.commandLineLogin = true;
        else if (arg[0] == '-' && arg[1] != '\0')
            files.push_back(nullptr); // an option it does not know
        else
            files.push_back(arg);
    }
    // A null entry stands for an unknown option. Alone it is caught by the second test, and
    // together with a file name or another option the count is already above one.
    if (files.size() > 1 || (files.size() == 1 && !files[0])) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::vector<CheckDiagnostic> diagnostics;
    std::string shown;
    if (!files.empty()) {
        shown = files[0];
    } else {
        FoundFile found;
        shown = programFilePath(ProgramFile::screenScript, found);
        // Nothing was found to read. The finding is printed here with its own summary, and the
        // status is 2 as for other errors.
        if (shown.empty()) {
            // Named as the launcher names it: the file the variable asks
            // for, else the name looked for.
            std::string asked = found.named ? found.path : defaultScriptName;
            diagnostics.push_back({asked, 0, 0, CheckSeverity::error,
                                   programFileMissing(ProgramFile::screenScript, found)});
            printCheckReport(out, diagnostics, asked);
            return 2;
        }
    }
    std::string userFile;
    // The path serves as the shown name as well, and the script's findings carry it, so that the
    // report counts them under the first file.
    diagnostics = checkScreenScript(shown.c_str(), shown.c_str(), options, &userFile);
    printCheckReport(out, diagnostics, shown, userFile);
    return checkExitStatus(diagnostics);
}

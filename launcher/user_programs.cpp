// The user's own programs in the last pull-down of the menu bar: adding,
// changing and deleting entries through the add and edit popups, and
// writing each change into the user-program file.
//
// A save never rewrites the file from the menu. It takes the file as it is
// now (under a lock, another launcher may have changed it since it was
// read), applies the one change the user made (an entry added, changed or
// deleted) and writes the result, so that every other line keeps exactly the
// bytes it had: characters code page 437 cannot hold, comments, letters as
// they were typed. When the file had changed, the menu is rebuilt from what
// was written. A change the file cannot take (it cannot be written, the
// entry's line is gone, the line would read back as another entry) stays in
// the menu until the program ends, and the user is told so; a hot key that
// another entry of the file has meanwhile is refused like one of the menu.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/user_launch.h"
#include "platform/ascii_text.h"
#include "platform/host/cp437.h"
#include "platform/host/file_places.h"
#include "platform/host/file_rewrite.h"
#include "platform/host/host_env.h"
#include "platform/host/signals.h"
#include "platform/host/text_file.h"
#include "platform/pc_grid.h"
#include "screen_runtime/dialog.h"
#include "terminal/terminal.h"

namespace {

constexpr const char* addPopup = "popAdd";
constexpr const char* editPopup = "popEdit";
constexpr const char* noMemoryPopup = "popAddErr";
constexpr const char* fileErrorPopup = "popAddFileErr";
constexpr const char* sameKeyPopup = "popSameKey";
constexpr const char* noCommandPopup = "popNoCommand";
constexpr const char* deleteAskPopup = "popDelAsk";
constexpr const char* noCommandMessage = "A program needs a command.";

// ---- Storage owned by this module ----
//
// Entries and texts made after start-up come from the heap and live until
// the program ends. Every block is kept in this registry so that it stays
// reachable however the menu changes, and so that a replaced text is freed
// only when it was ours (never a text of the script arena).

std::vector<void*>& ownedBlocks() {
    // Never destroyed, so the blocks stay reachable through the program's end.
    static auto* blocks = new std::vector<void*>;
    return *blocks;
}

void* ownedAlloc(size_t n) {
    void* block = std::calloc(1, n);
    if (!block) return nullptr;
    try {
        ownedBlocks().push_back(block);
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    return block;
}

// `prefix` (if not NUL) followed by `text`, in owned storage; null without memory.
char* ownedText(char prefix, const char* text) {
    size_t len = std::strlen(text);
    size_t extra = prefix ? 1 : 0;
    char* copy = static_cast<char*>(ownedAlloc(len + extra + 1));
    if (!copy) return nullptr;
    if (prefix) copy[0] = prefix;
    std::memcpy(copy + extra, text, len + 1);
    return copy;
}

void releaseOwned(void* block) {
    auto& blocks = ownedBlocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == block) {
            blocks[i] = blocks.back();
            blocks.pop_back();
            std::free(block);
            return;
        }
    }
}

// An entry's file bytes in owned storage; null without memory.
SourceLine* ownedSource(std::string_view bytes, bool utf8) {
    auto* source = static_cast<SourceLine*>(ownedAlloc(sizeof(SourceLine)));
    char* copy = source ? static_cast<char*>(ownedAlloc(bytes.size() + 1)) : nullptr;
    if (!copy) {
        releaseOwned(source);
        return nullptr;
    }
    bytes.copy(copy, bytes.size());
    *source = {copy, bytes.size(), utf8};
    return source;
}

std::string_view sourceBytes(const MenuItem* item) {
    return item->source ? std::string_view(item->source->bytes, item->source->size)
                        : std::string_view();
}

bool isUserProgram(const MenuItem* item) {
    return item->program != nullptr;
}

// ---- The popup fields ----

void copyToField(char* field, size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The popup that tells what is wrong with the fields, or null when they pass.
const char* fieldProblem(MenuItem* first, MenuItem* self) {
    if (menuName[0] == '\0') return "popNoName";
    if (std::strchr(menuName, ',')) return "popAddComma";
    if (menuLetter[0] != '\0' && !isLetterOrDigit(menuLetter[0])) return "popBadLetter";
    if (menuLetter[0] == '\0') return "popNoLetter";
    KeyCode key = keyCharacterCode(menuLetter[0]);
    for (MenuItem* other = first; other; other = other->next)
        if (other != self && other->hotKey == key) return "popSameKey";
    return nullptr;
}

// The letter of an entry's hot key, or NUL. A hand-written file may give a
// character that is neither letter nor digit, whose code maps back to no
// printable letter: such a key is left out rather than written as a control
// character that would read back as yet another key.
char entryLetter(KeyCode key) {
    return key >= KeyAltA && key <= KeyAlt9 ? hotKeyLetter(key) : '\0';
}

// A line on the screen's bottom row while the add or edit popup asks again;
// the row's cells come back once the popup is done.
struct MessageRow {
    uint8_t saved[gridRowBytes];
    bool shown = false;

    void show(const char* text) {
        if (!shown) termSaveRect(saved, 1, gridRows, gridCols, gridRows);
        shown = true;
        termSetStyle(0);
        termGoto(1, gridRows);
        termPutPadded(text, gridCols);
        termSetStyle(-1);
    }
    MessageRow() = default;
    MessageRow(const MessageRow&) = delete;
    MessageRow& operator=(const MessageRow&) = delete;
    ~MessageRow() {
        if (shown) termRestoreRect(saved, 1, gridRows, gridCols, gridRows);
    }
};

// An entry without a command could only fail to start: the script's
// popup says so, or without it a line on the bottom row.
void refuseEmptyCommand(MessageRow& row) {
    if (lookupByName(popupList, noCommandPopup))
        runPopup(noCommandPopup, popupList);
    else
        row.show(noCommandMessage);
}

bool storesEntry(KeyCode r) {
    return r == KeyAltU || r == KeyAltO;
}

char modeLetterFor(KeyCode r) {
    return r == KeyAltO ? 'o' : 'u';
}

// ---- Lines as the reader reads them ----

// What an entry of the file holds, in code page 437.
struct EntryText {
    std::string label;
    KeyCode hotKey = 0;
    std::string program; // mode letter + command text

    bool operator==(const EntryText&) const = default;
};

// One piece of the file as the reader takes it: a line, or a part of a line
// longer than the reader takes at once.
struct FilePiece {
    size_t offset, size; // its bytes, line end excluded
    bool lineStart, lineEnd;
    bool utf8;
    std::optional<EntryText> entry; // none: blank, comment, or no entry line
};

// The file's bytes and what the reader makes of them.
struct FileImage {
    std::string bytes;
    std::vector<FilePiece> pieces;
    size_t textEnd = 0; // where the reader stops: a Ctrl-Z or the end

    std::string_view pieceBytes(const FilePiece& p) const {
        return std::string_view(bytes).substr(p.offset, p.size);
    }
};

std::optional<EntryText> entryOfLine(std::string line) {
    char* p = line.data();
    while (isCSpace(*p))
        ++p;
    UserProgramFields fields;
    if (!*p || *p == '#' || !splitUserProgramLine(p, fields)) return std::nullopt;
    EntryText e;
    e.label = fields.name;
    e.hotKey = fields.letter[0] ? keyCharacterCode(fields.letter[0]) : 0;
    e.program = userProgramMode(fields.mode);
    e.program += fields.command;
    return e;
}

// Takes the file's bytes apart with the reader's own line rules.
void parseImage(FileImage& image) {
    image.pieces.clear();
    const void* eof = std::memchr(image.bytes.data(), 0x1A, image.bytes.size());
    image.textEnd = eof ? static_cast<size_t>(static_cast<const char*>(eof) - image.bytes.data())
                        : image.bytes.size();
    if (image.textEnd == 0) return;
    DosLineReader reader =
        memoryLineReader(std::string_view(image.bytes).substr(0, image.textEnd), scriptLineChars);
    std::string line;
    for (;;) {
        bool lineStart = !reader.havePending;
        if (!readDosLine(reader, line)) break;
        FilePiece piece{static_cast<size_t>(reader.pieceOffset),
                        reader.pieceBytes.size(),
                        lineStart,
                        !reader.havePending,
                        reader.utf8,
                        entryOfLine(line)};
        image.pieces.push_back(std::move(piece));
    }
}

// What the reader makes of an entry with these texts: the white space it
// skips before the name and before the command is gone.
EntryText asReadBack(std::string_view label, KeyCode hotKey, char mode, std::string_view command) {
    EntryText e;
    e.label = skipSpace(label);
    e.hotKey = hotKey;
    e.program = mode;
    e.program += skipSpace(command);
    return e;
}

// Whether `line`, written as a line of its own, reads back as `expected`.
bool readsBackAs(std::string_view line, const EntryText& expected) {
    FileImage image;
    image.bytes.assign(line);
    image.bytes += '\n';
    parseImage(image);
    return image.pieces.size() == 1 && image.pieces[0].entry == expected;
}

// The original bytes of the four fields of an entry's line: the reader's
// cuts fall on ASCII characters, which stand for themselves in the bytes.
struct RawFields {
    std::string_view name, letter, mode, command;
};

RawFields rawFields(std::string_view line) {
    auto skip = [&](size_t i) {
        while (i < line.size() && isCSpace(line[i]))
            ++i;
        return i;
    };
    RawFields raw;
    std::string_view* fields[] = {&raw.name, &raw.letter, &raw.mode};
    size_t i = skip(0);
    for (std::string_view* field : fields) {
        size_t comma = line.find(',', i);
        if (comma == std::string_view::npos) comma = line.size();
        *field = line.substr(i, comma - i);
        i = skip(comma + 1 < line.size() ? comma + 1 : line.size());
    }
    raw.command = line.substr(i);
    return raw;
}

std::string entryLine(std::string_view name, char letter, char mode, std::string_view command) {
    std::string line(name);
    line += ',';
    if (letter) line += letter;
    line += ',';
    line += mode;
    line += ',';
    line += command;
    return line;
}

// ---- Changes waiting to reach the file ----

enum class ChangeKind { add, edit, remove };

struct FileChange {
    ChangeKind kind;
    MenuItem* entry;
    std::string line; // add and edit: the entry's new line; none: not in the file
    size_t twin = 0;  // entries with the same line before this one in the menu
};

// A separator's name ("-" first) is shown in the menu but never written.
bool writtenToFile(const char* name) {
    return name[0] != '-';
}

// Changes whose save failed stay here and go with the next save.
std::vector<FileChange> pendingChanges;

// Entries whose texts in the menu their line of the file does not hold: a
// change not yet written, or one the file could not take, which the menu
// keeps for this session. Their source is still the line they stand for,
// so that the next change of the entry replaces that line.
std::vector<MenuItem*> unsavedEntries;

bool isUnsaved(const MenuItem* entry) {
    for (const MenuItem* e : unsavedEntries)
        if (e == entry) return true;
    return false;
}

void markUnsaved(MenuItem* entry) {
    if (entry->source && !isUnsaved(entry)) unsavedEntries.push_back(entry);
}

void markSaved(MenuItem* entry) {
    for (size_t i = 0; i < unsavedEntries.size(); ++i) {
        if (unsavedEntries[i] == entry) {
            unsavedEntries.erase(unsavedEntries.begin() + static_cast<long>(i));
            return;
        }
    }
}

// The entries of the file as this launcher last read or wrote it, to tell
// whether another one changed it since; taken from the menu as the reader
// made it before its first change.
std::vector<std::string> knownEntries;
bool knownEntriesSet = false;
unsigned knownGeneration = 0;

void noteKnownEntries(MenuItem* first) {
    if (knownEntriesSet && knownGeneration == screenModelGeneration) return;
    // A menu read anew (a test reads many) starts afresh.
    pendingChanges.clear();
    unsavedEntries.clear();
    knownEntries.clear();
    for (MenuItem* item = first->next; item; item = item->next)
        if (isUserProgram(item) && item->source) knownEntries.emplace_back(sourceBytes(item));
    knownEntriesSet = true;
    knownGeneration = screenModelGeneration;
}

std::vector<std::string> entriesOf(const FileImage& image) {
    std::vector<std::string> entries;
    for (const FilePiece& p : image.pieces)
        if (p.entry) entries.emplace_back(image.pieceBytes(p));
    return entries;
}

// The entry piece with these bytes; of several alike, the one `twin` places
// on (or the last one, when fewer are left).
const FilePiece* findEntry(const FileImage& image, std::string_view bytes, size_t twin) {
    const FilePiece* found = nullptr;
    for (const FilePiece& p : image.pieces) {
        if (!p.entry || image.pieceBytes(p) != bytes) continue;
        found = &p;
        if (twin-- == 0) break;
    }
    return found;
}

// How many user programs before `entry` in the menu have the same line.
size_t twinsBefore(MenuItem* first, const MenuItem* entry) {
    size_t twins = 0;
    for (MenuItem* item = first->next; item && item != entry; item = item->next)
        if (isUserProgram(item) && item->source && entry->source &&
            sourceBytes(item) == sourceBytes(entry))
            ++twins;
    return twins;
}

// Puts `line` in the place of `piece` (nothing: takes it out). A piece of a
// longer line becomes a line of its own; the pieces around it read the same
// as lines of their own, as each but the last is a full piece.
void replacePiece(FileImage& image, const FilePiece& piece, const std::string* line) {
    std::string with;
    size_t from = piece.offset, to = piece.offset + piece.size;
    if (line) {
        if (!piece.lineStart) with += '\n';
        with += *line;
        if (!piece.lineEnd) with += '\n';
    } else if (piece.lineStart && piece.lineEnd) {
        // The whole line goes, with its line end.
        size_t nl = image.bytes.find('\n', to);
        to = nl != std::string::npos && nl < image.textEnd ? nl + 1 : image.textEnd;
    } else if (!piece.lineStart && !piece.lineEnd) {
        with = "\n";
    }
    image.bytes.replace(from, to - from, with);
}

void appendLine(FileImage& image, const std::string& line) {
    std::string with;
    if (image.textEnd > 0 && image.bytes[image.textEnd - 1] != '\n') with += '\n';
    with += line;
    with += '\n';
    image.bytes.insert(image.textEnd, with); // before a Ctrl-Z, which stays
}

// The entries' lines the changes applied so far have put in the file (empty:
// taken out).
using AppliedLines = std::vector<std::pair<MenuItem*, std::string>>;

// The entry's line as the changes applied so far left it.
std::optional<std::string_view> currentLine(const AppliedLines& applied, const MenuItem* entry) {
    for (size_t i = applied.size(); i > 0; --i) {
        const auto& [changed, line] = applied[i - 1];
        if (changed != entry) continue;
        if (line.empty()) return std::nullopt;
        return line;
    }
    if (entry->source) return sourceBytes(entry);
    return std::nullopt;
}

// Whether an entry of the file other than `own` has this hot key.
bool hotKeyInFile(const FileImage& image, KeyCode key, const FilePiece* own) {
    for (const FilePiece& p : image.pieces)
        if (p.entry && &p != own && p.entry->hotKey == key) return true;
    return false;
}

// ---- One save: the file locked, read, changed and written ----

struct SaveSession {
    bool opened = false; // the file is locked and read
    std::string path;    // the file the save writes
    PlatformResult failure; // why it was not opened or not written
    FileLock lock;
    FileImage image;
    std::string old;
    bool changedElsewhere = false;
    AppliedLines applied;            // what the image holds of the changes
    std::vector<MenuItem*> notTaken; // entries whose change the file could not take
};

enum class Applied { applied, nothing, entryGone, keyTaken, othersChanged };

// The piece of the image that holds `entry`'s line, or null.
const FilePiece* ownPiece(const SaveSession& s, const MenuItem* entry, size_t twin) {
    if (!entry) return nullptr;
    std::optional<std::string_view> line = currentLine(s.applied, entry);
    return line ? findEntry(s.image, *line, twin) : nullptr;
}

// The entries of the image, in file order, without the one of `skip`.
std::vector<EntryText> entryTexts(const FileImage& image, const FilePiece* skip) {
    std::vector<EntryText> texts;
    for (const FilePiece& p : image.pieces)
        if (p.entry && &p != skip) texts.push_back(*p.entry);
    return texts;
}

// What `line` reads as, on a line of its own.
std::optional<EntryText> entryOfOwnLine(const std::string& line) {
    FileImage image;
    image.bytes = line + '\n';
    parseImage(image);
    return image.pieces.empty() ? std::nullopt : image.pieces[0].entry;
}

// Whether the entries other than the changed one read as they did: a piece
// of a longer line that is replaced becomes a line of its own, and the rest
// of that line may then read otherwise (a part that was not UTF-8 on its
// own may be).
bool othersReadAsBefore(const std::vector<EntryText>& before, const FileImage& image,
                        const std::optional<EntryText>& changed) {
    std::vector<EntryText> after = entryTexts(image, nullptr);
    if (changed) {
        auto it = std::find(after.begin(), after.end(), *changed);
        if (it != after.end()) after.erase(it);
    }
    return after == before;
}

// Applies one change to the image. It does not apply when the entry's line
// is no longer there, or when it would make another entry read otherwise.
// An entry stored as its line stands leaves the line alone. The hot key of
// the change the user has just made was checked against the file before
// the menu took it (sameKeyInFile); one that waited, in applyWaitingChange.
Applied applyChange(SaveSession& s, const FileChange& change) {
    // An entry that never reached the file (a separator's name, "-" first,
    // is never written) is added by an edit, and a delete has nothing to
    // take out.
    std::optional<std::string_view> old = currentLine(s.applied, change.entry);
    const bool remove = change.kind == ChangeKind::remove || change.line.empty();
    if (!old && remove) return Applied::nothing;
    const FilePiece* piece = old ? findEntry(s.image, *old, change.twin) : nullptr;
    if (old && !piece) return Applied::entryGone;
    if (piece && !remove && s.image.pieceBytes(*piece) == change.line) {
        s.applied.emplace_back(change.entry, change.line);
        return Applied::applied;
    }
    const std::vector<EntryText> before = entryTexts(s.image, piece);
    const std::string bytesBefore = s.image.bytes;
    if (piece)
        replacePiece(s.image, *piece, remove ? nullptr : &change.line);
    else
        appendLine(s.image, change.line);
    parseImage(s.image);
    if (!othersReadAsBefore(before, s.image, remove ? std::nullopt : entryOfOwnLine(change.line))) {
        s.image.bytes = bytesBefore;
        parseImage(s.image);
        return Applied::othersChanged;
    }
    s.applied.emplace_back(change.entry, change.line); // empty: out of the file
    return Applied::applied;
}

// A change that waited for this save, whose hot key another entry of the
// file may have taken since: then it does not apply.
Applied applyWaitingChange(SaveSession& s, const FileChange& change) {
    std::optional<std::string_view> old = currentLine(s.applied, change.entry);
    const FilePiece* piece = old ? findEntry(s.image, *old, change.twin) : nullptr;
    const bool remove = change.kind == ChangeKind::remove || change.line.empty();
    if (!remove && (!old || piece) && hotKeyInFile(s.image, change.entry->hotKey, piece))
        return Applied::keyTaken;
    return applyChange(s, change);
}

// Locks and reads the file and applies the changes waiting from before.
void openSave(MenuItem* first, SaveSession& s) {
    noteKnownEntries(first);
    NoSaveTarget nowhere;
    std::optional<SaveTarget> target = userProgramsSaveTarget(hostPathRules, &nowhere);
    if (!target) {
        s.failure = platformFailure(nowhere.code, "place");
        s.path = nowhere.path;
        return;
    }
    s.path = target->path;
    if (!(s.failure = lockFile(followLinks(target->path), s.lock)) ||
        !(s.failure = readLockedFile(s.lock, s.image.bytes)))
        return;
    s.old = s.image.bytes;
    // The user's own copy of a shared file this user cannot write starts as
    // that file, byte for byte.
    if (!s.lock.exists && !target->startFrom.empty() &&
        !(s.failure = readWholeFile(target->startFrom.c_str(), s.image.bytes))) {
        s.path = target->startFrom;
        return;
    }
    parseImage(s.image);
    s.changedElsewhere = entriesOf(s.image) != knownEntries;
    s.opened = true;
    for (const FileChange& change : pendingChanges) {
        Applied a = applyWaitingChange(s, change);
        if ((a == Applied::entryGone || a == Applied::keyTaken || a == Applied::othersChanged) &&
            change.kind != ChangeKind::remove)
            s.notTaken.push_back(change.entry);
    }
}

// ---- The menu rebuilt from the file ----

MenuItem* entryFromPiece(const FileImage& image, const FilePiece& piece) {
    auto* item = static_cast<MenuItem*>(ownedAlloc(sizeof(MenuItem)));
    if (!item) throw std::bad_alloc();
    item->label = ownedText('\0', piece.entry->label.c_str());
    item->program = ownedText('\0', piece.entry->program.c_str());
    item->source = ownedSource(image.pieceBytes(piece), piece.utf8);
    if (!item->label || !item->program || !item->source) throw std::bad_alloc();
    item->hotKey = piece.entry->hotKey;
    item->command = runUserProgram;
    return item;
}

// Puts the file's entries in the place of the menu's user programs (after
// the items that come before the first of them). An entry whose line is
// still there stays as it is, with the texts it has in the menu; an entry
// the file does not hold but the menu keeps for this session (a separator,
// a change the file could not take) stays after the entry it followed. The entries dropped stay
// allocated: an open pull-down may still point at one.
void rebuildMenu(MenuItem* first, const FileImage& image) {
    std::vector<MenuItem*> old;
    for (MenuItem* item = first->next; item; item = item->next)
        if (isUserProgram(item)) old.push_back(item);
    constexpr size_t none = static_cast<size_t>(-1);
    std::vector<size_t> placeOf(old.size(), none);
    std::vector<MenuItem*> fromFile;
    for (const FilePiece& piece : image.pieces) {
        if (!piece.entry) continue;
        size_t match = none;
        for (size_t i = 0; i < old.size() && match == none; ++i)
            if (placeOf[i] == none && old[i]->source &&
                sourceBytes(old[i]) == image.pieceBytes(piece))
                match = i;
        if (match != none) placeOf[match] = fromFile.size();
        fromFile.push_back(match != none ? old[match] : entryFromPiece(image, piece));
    }
    // after[k]: the session's entries that follow the k-th entry of the file
    // (after[0] come first).
    std::vector<std::vector<MenuItem*>> after(fromFile.size() + 1);
    size_t at = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        MenuItem* entry = old[i];
        if (placeOf[i] != none) {
            at = placeOf[i] + 1;
            continue;
        }
        if (entry->source) {
            if (!isUnsaved(entry)) continue; // gone from the file, nothing of this session
            // Its line is gone: the change stays in the menu only.
            markSaved(entry);
            entry->source = nullptr;
        }
        after[at].push_back(entry);
    }

    MenuItem* place = nullptr; // the entries go after this item
    MenuItem* prev = first;
    while (prev->next) {
        if (isUserProgram(prev->next)) {
            if (!place) place = prev;
            prev->next = prev->next->next;
        } else {
            prev = prev->next;
        }
    }
    if (!place) place = prev;
    // Only now are the entries linked anew: some of them were in the menu.
    MenuItem* chain = nullptr;
    MenuItem** tail = &chain;
    for (size_t k = 0; k <= fromFile.size(); ++k) {
        if (k > 0) {
            *tail = fromFile[k - 1];
            tail = &(*tail)->next;
        }
        for (MenuItem* entry : after[k]) {
            *tail = entry;
            tail = &(*tail)->next;
        }
    }
    *tail = place->next;
    place->next = chain;
    noteMenuChanged();
}

// Whether another entry of the file, as `s` has it, has the hot key that
// `entry` (none for an add) is to get. The menu then shows the file's
// entries, so that the user sees which one it is, unless changes wait that
// the file does not hold yet.
bool hotKeyTakenInFile(MenuItem* first, SaveSession& s, KeyCode key, MenuItem* entry) {
    if (!s.opened) return false;
    const FilePiece* own = entry ? ownPiece(s, entry, twinsBefore(first, entry)) : nullptr;
    // Another launcher changed the entry's line meanwhile: no other entry
    // has its key, the save finds the line gone and says so.
    if (entry && !own && currentLine(s.applied, entry)) return false;
    if (!hotKeyInFile(s.image, key, own)) return false;
    // The entry being changed stays in the menu: its line is still there.
    if (s.changedElsewhere && pendingChanges.empty() && (!entry || own)) {
        rebuildMenu(first, s.image);
        knownEntries = entriesOf(s.image);
    }
    return true;
}

// Tells the user that the file does not hold the change: "popAddFileErr",
// then a line on the bottom row that says why: another launcher changed the
// entry's line meanwhile, or what the file could not be read or written
// for. A signal that cut the wait for the file's lock ends the program
// next, without a word.
int16_t notWritten(const SaveSession& s, bool entryChanged = false) {
    if (signalCutsWait()) return 0;
    int16_t r = runPopup(fileErrorPopup, popupList);
    if (entryChanged)
        putMessageRow("Another launcher changed this entry in toluser.scr meanwhile.");
    else if (!s.failure.ok() && !s.path.empty())
        putMessageRow(fileFailureRow("Not written", s.failure.code, s.path));
    else if (!s.failure.ok())
        putMessageRow("Not written: no place for toluser.scr (no HOME, no TOLVANE_USERFILE)");
    return r;
}

// Opens the save of a change into `s`. When another entry of the file has
// the hot key, "popSameKey" is shown with the file unlocked, and the result
// is true.
bool sameKeyInFile(MenuItem* first, std::optional<SaveSession>& s, KeyCode key, MenuItem* entry) {
    s.emplace();
    openSave(first, *s);
    if (!hotKeyTakenInFile(first, *s, key, entry)) return false;
    s.reset();
    runPopup(sameKeyPopup, popupList);
    return true;
}

// Writes the image with the changes applied to it and notes what the file
// holds now. False when it could not be written: the file is as it was.
bool writeSave(MenuItem* first, SaveSession& s) {
    if (!s.applied.empty() && !(s.failure = rewriteLockedFile(s.lock, s.image.bytes, s.old)))
        return false;
    for (auto& [entry, line] : s.applied) {
        markSaved(entry);
        if (line.empty()) {
            entry->source = nullptr;
            continue;
        }
        bool utf8 = true;
        for (const FilePiece& p : s.image.pieces)
            if (p.entry && s.image.pieceBytes(p) == line) utf8 = p.utf8;
        if (SourceLine* source = ownedSource(line, utf8)) entry->source = source;
    }
    for (MenuItem* entry : s.notTaken)
        markUnsaved(entry);
    pendingChanges.clear();
    knownEntries = entriesOf(s.image);
    if (s.changedElsewhere) rebuildMenu(first, s.image);
    return true;
}

// Writes the change the menu has just taken, with the changes waiting from
// before, into the file `s` has locked and read. A change that does not
// reach the file stays in the menu for this session, and "popAddFileErr"
// says so. `takes`: the entry's line reads back as the entry (a line that
// would not is never written).
int16_t saveChange(MenuItem* first, SaveSession& s, FileChange change, bool takes) {
    noteMenuChanged(); // the menu has taken the change
    bool reached = false, entryChanged = false;
    try {
        if (s.opened) {
            if (takes) {
                Applied a = applyChange(s, change);
                reached = a == Applied::applied || a == Applied::nothing;
                entryChanged = a == Applied::entryGone;
            }
            if (!reached && change.kind != ChangeKind::remove) s.notTaken.push_back(change.entry);
        }
        if (!s.opened || !writeSave(first, s)) {
            // Nothing reached the file: the change waits for the next save.
            reached = false;
            markUnsaved(change.entry);
            if (takes) pendingChanges.push_back(std::move(change));
        }
    } catch (const std::bad_alloc&) {
        reached = false;
    }
    return reached ? 0 : notWritten(s, entryChanged);
}

} // namespace

bool userProgramInFile(const MenuItem* item) {
    return item->source && !isUnsaved(item);
}

std::string_view commandBytesOf(const MenuItem* item) {
    // An entry whose texts its line does not hold runs with the texts.
    if (isUnsaved(item)) return {};
    return rawFields(sourceBytes(item)).command;
}

KeyCode checkUserProgramFields(const char* popupName, MenuItem* first, MenuItem* self) {
    MessageRow messageRow;
    for (;;) {
        KeyCode r = runPopup(popupName, popupList);
        if (!storesEntry(r)) return r;
        if (const char* problem = fieldProblem(first, self))
            runPopup(problem, popupList);
        else if (menuProg[0] == '\0')
            refuseEmptyCommand(messageRow);
        else
            return r;
    }
}

int16_t addUserProgram(MenuItem* item) {
    // Bound to a selection there is no pull-down to add to.
    if (!item) return 0;
    noteKnownEntries(item);
    menuName[0] = '\0';
    menuLetter[0] = '\0';
    menuProg[0] = '\0';
    for (;;) {
        KeyCode r = checkUserProgramFields(addPopup, item, nullptr);
        if (!storesEntry(r)) return r;

        const KeyCode key = keyCharacterCode(menuLetter[0]);
        const char mode = modeLetterFor(r);
        std::string line;
        bool takes = false;
        std::optional<SaveSession> s;
        try {
            line = entryLine(encodeCp437ToUtf8(menuName), entryLetter(key), mode,
                             encodeCp437ToUtf8(menuProg));
            // A line the reader would cut or read as another entry (or as a
            // comment) is not written; the menu has the entry all the same.
            takes = readsBackAs(line, asReadBack(menuName, key, mode, menuProg));
            if (!writtenToFile(menuName)) line.clear();
            // The file is locked from the hot-key check to the write, but
            // not while a popup waits for the user.
            if (sameKeyInFile(item, s, key, nullptr)) continue;
        } catch (const std::bad_alloc&) {
            return runPopup(noMemoryPopup, popupList);
        }

        auto* entry = static_cast<MenuItem*>(ownedAlloc(sizeof(MenuItem)));
        char* label = entry ? ownedText('\0', menuName) : nullptr;
        char* program = label ? ownedText(mode, menuProg) : nullptr;
        if (!program) {
            releaseOwned(label);
            releaseOwned(entry);
            return runPopup(noMemoryPopup, popupList);
        }
        entry->label = label;
        entry->hotKey = key;
        entry->command = runUserProgram;
        entry->program = program;
        MenuItem* last = item;
        while (last->next)
            last = last->next;
        last->next = entry;
        return saveChange(item, *s, {ChangeKind::add, entry, std::move(line)}, takes);
    }
}

namespace {

// What the edit popup shows of an entry. A hand-written entry may hold more
// than the fields: what they show is all the user can change, and its line
// keeps the rest only while they do not.
struct ShownEntry {
    const char* command; // the entry's whole command text
    std::string name, prog;
    bool nameCut, progCut;
};

ShownEntry fillEditFields(const MenuItem* item) {
    const char* command = item->program[0] ? item->program + 1 : "";
    copyToField(menuName, sizeof menuName, item->label);
    copyToField(menuProg, sizeof menuProg, command);
    menuLetter[0] = entryLetter(item->hotKey);
    menuLetter[1] = '\0';
    return {command, menuName, menuProg, std::strlen(item->label) >= sizeof menuName,
            std::strlen(command) >= sizeof menuProg};
}

// Alt-D in the edit popup deletes at once, unless the script has a popup
// that asks first, over the edit popup: then only its Alt-Y does. It may show the
// entry's name in a field on the name buffer; the fields are given back
// as the user left them.
bool deleteConfirmed(const MenuItem* item) {
    if (!lookupByName(popupList, deleteAskPopup)) return true;
    char typed[sizeof menuName];
    std::memcpy(typed, menuName, sizeof typed);
    copyToField(menuName, sizeof menuName, item->label);
    const KeyCode r = runPopupOver(editPopup, deleteAskPopup, popupList);
    std::memcpy(menuName, typed, sizeof typed);
    return r == KeyAltY;
}

int16_t deleteEntry(MenuItem* item, MenuItem* first) {
    const size_t twin = twinsBefore(first, item);
    // The entry stays allocated: the open pull-down may still point at it.
    for (MenuItem* prev = first; prev; prev = prev->next) {
        if (prev->next == item) {
            prev->next = item->next;
            break;
        }
    }
    SaveSession s;
    openSave(first, s);
    return saveChange(first, s, {ChangeKind::remove, item, {}, twin}, true);
}

// The entry as the user stored it from the edit popup, and its line.
struct EditedEntry {
    std::string name, command, line;
    KeyCode key = 0;
    char mode = 'u';
    bool nameChanged = false, progChanged = false;
    bool takes = false; // the line reads back as the entry
};

EditedEntry editedEntry(const MenuItem* item, const ShownEntry& shown, KeyCode r) {
    EditedEntry e;
    e.nameChanged = shown.name != menuName;
    e.progChanged = shown.prog != menuProg;
    e.key = keyCharacterCode(menuLetter[0]);
    e.mode = modeLetterFor(r);
    // A field the user left alone keeps the whole text, however long.
    e.name = e.nameChanged ? menuName : item->label;
    e.command = e.progChanged ? menuProg : shown.command;
    // Its line holds the entry as the menu shows it: the bytes of the
    // fields left alone are kept.
    const bool inFile = item->source && !isUnsaved(item);
    const bool utf8 = item->source ? item->source->utf8 : true;
    const RawFields raw = rawFields(sourceBytes(item));
    const bool unchanged = inFile && !e.nameChanged && !e.progChanged && e.key == item->hotKey &&
                           e.mode == item->program[0];
    if (unchanged) {
        e.line = sourceBytes(item); // the line stays as it is
    } else {
        std::string nameBytes =
            inFile && !e.nameChanged ? std::string(raw.name) : encodeForHost(e.name, utf8);
        std::string commandBytes =
            inFile && !e.progChanged ? std::string(raw.command) : encodeForHost(e.command, utf8);
        e.line = entryLine(nameBytes, entryLetter(e.key), e.mode, commandBytes);
    }
    // A changed field that showed only part of its text would cut the rest
    // off in the file: the menu has the change, the line stays.
    e.takes =
        unchanged || (!(e.nameChanged && shown.nameCut) && !(e.progChanged && shown.progCut) &&
                      readsBackAs(e.line, asReadBack(e.name, e.key, e.mode, e.command)));
    if (!writtenToFile(e.name.c_str())) e.line.clear();
    return e;
}

// Gives the entry its new texts, mode and hot key. A text that fits is
// rewritten in place; a longer one gets storage of its own. Both are had
// before anything changes: false without memory, and the entry is as it was.
bool takeEdit(MenuItem* item, const EditedEntry& e) {
    const bool labelFits = !e.nameChanged || e.name.size() <= std::strlen(item->label);
    const bool progFits = !e.progChanged || 1 + e.command.size() <= std::strlen(item->program);
    char* label = labelFits ? nullptr : ownedText('\0', e.name.c_str());
    char* program = progFits ? nullptr : ownedText(e.mode, e.command.c_str());
    if ((!labelFits && !label) || (!progFits && !program)) {
        releaseOwned(label);
        releaseOwned(program);
        return false;
    }
    if (label) {
        releaseOwned(item->label);
        item->label = label;
    } else if (e.nameChanged) {
        std::strcpy(item->label, e.name.c_str());
    }
    if (program) {
        releaseOwned(item->program);
        item->program = program;
    } else if (e.progChanged) {
        std::strcpy(item->program + 1, e.command.c_str());
    }
    item->program[0] = e.mode;
    item->hotKey = e.key;
    return true;
}

} // namespace

int16_t editUserProgram(MenuItem* item, MenuItem* first) {
    // Items of the heading that came from the script carry no program text.
    if (!item || !item->program || !first) return 0;
    noteKnownEntries(first);
    const ShownEntry shown = fillEditFields(item);
    for (;;) {
        KeyCode r = checkUserProgramFields(editPopup, first, item);
        if (r == KeyAltD) {
            if (!deleteConfirmed(item)) continue;
            return deleteEntry(item, first);
        }
        if (!storesEntry(r)) return r;
        EditedEntry e;
        std::optional<SaveSession> s;
        try {
            e = editedEntry(item, shown, r);
            // The file is locked from the hot-key check to the write.
            if (sameKeyInFile(first, s, e.key, item)) continue;
        } catch (const std::bad_alloc&) {
            return runPopup(noMemoryPopup, popupList);
        }
        if (!takeEdit(item, e)) return runPopup(noMemoryPopup, popupList);
        return saveChange(first, *s,
                          {ChangeKind::edit, item, std::move(e.line), twinsBefore(first, item)},
                          e.takes);
    }
}

int16_t saveUserPrograms(MenuItem* first) {
    bool saved = false;
    SaveSession s;
    try {
        openSave(first, s);
        saved = s.opened && writeSave(first, s);
    } catch (const std::bad_alloc&) {
        saved = false;
    }
    return saved ? 0 : notWritten(s);
}

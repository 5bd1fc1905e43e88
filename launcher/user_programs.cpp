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
// was written.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/user_launch.h"
#include "platform/cp437.h"
#include "platform/file_rewrite.h"
#include "platform/host_env.h"
#include "platform/signals.h"
#include "platform/text_file.h"
#include "screen_runtime/dialog.h"

namespace {

constexpr const char* addPopup = "popAdd";
constexpr const char* editPopup = "popEdit";
constexpr const char* noMemoryPopup = "popAddErr";
constexpr const char* fileErrorPopup = "popAddFileErr";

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

// The C library's white space, which the reader skips before a name.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The popup that tells what is wrong with the fields, or null when they pass.
// A name the reader would not give back (a comment's "#" first, or blanks
// that it skips) counts as no name.
const char* fieldProblem(MenuItem* first, MenuItem* self) {
    if (menuName[0] == '\0' || menuName[0] == '#' || isCSpace(menuName[0])) return "popNoName";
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
    FilePtr file(fmemopen(image.bytes.data(), image.textEnd, "r"));
    if (!file) throw std::bad_alloc();
    DosLineReader reader{};
    reader.file = file.get();
    reader.limit = scriptLineChars;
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

// Whether `line`, written as a line of its own, reads back as `expected`.
bool readsBackAs(std::string_view line, const EntryText& expected, bool& utf8) {
    FileImage image;
    image.bytes.assign(line);
    image.bytes += '\n';
    parseImage(image);
    if (image.pieces.size() != 1 || image.pieces[0].entry != expected) return false;
    utf8 = image.pieces[0].utf8;
    return true;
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

struct Applied {
    std::vector<std::pair<MenuItem*, std::string>> lines; // entries' lines now in the file
    bool entryGone = false; // an edit or delete found its entry no longer there
};

// The entry's line as the changes applied so far left it.
std::optional<std::string_view> currentLine(const Applied& applied, const MenuItem* entry) {
    for (size_t i = applied.lines.size(); i > 0; --i) {
        const auto& [changed, line] = applied.lines[i - 1];
        if (changed != entry) continue;
        if (line.empty()) return std::nullopt;
        return line;
    }
    if (entry->source) return sourceBytes(entry);
    return std::nullopt;
}

// Applies the pending changes to the file as it is now. A change whose entry
// is gone is dropped.
Applied applyChanges(FileImage& image) {
    Applied applied;
    std::vector<FileChange> kept;
    for (FileChange& change : pendingChanges) {
        // An entry that never reached the file (a separator's name, "-"
        // first, is never written) is added by an edit, and a delete has
        // nothing to take out.
        std::optional<std::string_view> old = currentLine(applied, change.entry);
        const bool remove = change.kind == ChangeKind::remove || change.line.empty();
        if (!old && remove) continue;
        if (!old) {
            appendLine(image, change.line);
        } else if (const FilePiece* piece = findEntry(image, *old, change.twin)) {
            replacePiece(image, *piece, remove ? nullptr : &change.line);
        } else {
            applied.entryGone = true;
            continue;
        }
        parseImage(image);
        applied.lines.emplace_back(change.entry, change.line); // empty: out of the file
        kept.push_back(std::move(change));
    }
    pendingChanges = std::move(kept);
    return applied;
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
// the items that come before the first of them). The old entries stay
// allocated: an open pull-down may still point at one.
void rebuildMenu(MenuItem* first, const FileImage& image) {
    MenuItem* chain = nullptr;
    MenuItem** tail = &chain;
    for (const FilePiece& piece : image.pieces) {
        if (!piece.entry) continue;
        *tail = entryFromPiece(image, piece);
        tail = &(*tail)->next;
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
    *tail = place->next;
    place->next = chain;
}

enum class SaveResult { saved, failed, entryGone };

// Applies the pending changes to the file as it is now and writes it.
SaveResult saveChanges(MenuItem* first) {
    std::optional<std::string> name = targetAlongPath(userProgramFileName);
    if (!name) return SaveResult::failed;
    FileLock lock;
    if (!lockFile(followLinks(*name), lock)) return SaveResult::failed;
    FileImage image;
    if (!readLockedFile(lock, image.bytes)) return SaveResult::failed;
    const std::string old = image.bytes;
    parseImage(image);
    const bool changedElsewhere = entriesOf(image) != knownEntries;

    Applied applied = applyChanges(image);
    if (!pendingChanges.empty() && !rewriteLockedFile(lock, image.bytes, old))
        return SaveResult::failed;

    // The file holds the changes now.
    for (auto& [entry, line] : applied.lines) {
        if (line.empty()) {
            entry->source = nullptr;
            continue;
        }
        bool utf8 = true;
        for (const FilePiece& p : image.pieces)
            if (p.entry && image.pieceBytes(p) == line) utf8 = p.utf8;
        if (SourceLine* source = ownedSource(line, utf8)) entry->source = source;
    }
    pendingChanges.clear();
    knownEntries = entriesOf(image);
    if (changedElsewhere || applied.entryGone) rebuildMenu(first, image);
    return applied.entryGone ? SaveResult::entryGone : SaveResult::saved;
}

int16_t saveWith(MenuItem* first, FileChange change) {
    try {
        pendingChanges.push_back(std::move(change));
    } catch (const std::bad_alloc&) {
        return runPopup(noMemoryPopup, popupList);
    }
    return saveUserPrograms(first);
}

} // namespace

std::string_view commandBytesOf(const MenuItem* item) {
    return rawFields(sourceBytes(item)).command;
}

KeyCode checkUserProgramFields(const char* popupName, MenuItem* first, MenuItem* self) {
    for (;;) {
        KeyCode r = runPopup(popupName, popupList);
        if (!storesEntry(r)) return r;
        const char* problem = fieldProblem(first, self);
        if (!problem) return r;
        runPopup(problem, popupList);
    }
}

int16_t addUserProgram(MenuItem* item) {
    // Bound to a selection there is no pull-down to add to.
    if (!item) return 0;
    noteKnownEntries(item);
    menuName[0] = '\0';
    menuLetter[0] = '\0';
    menuProg[0] = '\0';
    KeyCode r = checkUserProgramFields(addPopup, item, nullptr);
    if (!storesEntry(r)) return r;

    const KeyCode key = keyCharacterCode(menuLetter[0]);
    const char mode = modeLetterFor(r);
    std::string line;
    bool utf8 = true;
    try {
        line = entryLine(encodeCp437ToUtf8(menuName), entryLetter(key), mode,
                         encodeCp437ToUtf8(menuProg));
        // A line the reader would cut or read otherwise is not written.
        if (!readsBackAs(line, {menuName, key, mode + std::string(menuProg)}, utf8))
            return runPopup(noMemoryPopup, popupList);
        if (!writtenToFile(menuName)) line.clear();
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
    return saveWith(item, {ChangeKind::add, entry, std::move(line)});
}

int16_t editUserProgram(MenuItem* item, MenuItem* first) {
    // Items of the heading that came from the script carry no program text.
    if (!item || !item->program || !first) return 0;
    noteKnownEntries(first);
    const char* command = item->program[0] ? item->program + 1 : "";
    copyToField(menuName, sizeof menuName, item->label);
    copyToField(menuProg, sizeof menuProg, command);
    menuLetter[0] = entryLetter(item->hotKey);
    menuLetter[1] = '\0';
    // A hand-written entry may hold more than the fields: what they show is
    // all the user can change, and the rest stays only while they do not.
    const std::string shownName = menuName, shownProg = menuProg;
    const bool nameCut = std::strlen(item->label) >= sizeof menuName;
    const bool progCut = std::strlen(command) >= sizeof menuProg;

    KeyCode r = checkUserProgramFields(editPopup, first, item);
    if (storesEntry(r)) {
        const bool nameChanged = shownName != menuName;
        const bool progChanged = shownProg != menuProg;
        if ((nameChanged && nameCut) || (progChanged && progCut))
            return runPopup(noMemoryPopup, popupList);
        const KeyCode key = keyCharacterCode(menuLetter[0]);
        const char mode = modeLetterFor(r);
        std::string line;
        try {
            const std::string newName = nameChanged ? menuName : item->label;
            const std::string newCommand = progChanged ? menuProg : command;
            const bool utf8 = item->source ? item->source->utf8 : true;
            const RawFields raw = rawFields(sourceBytes(item));
            if (item->source && !nameChanged && !progChanged && key == item->hotKey &&
                mode == item->program[0]) {
                line = sourceBytes(item); // nothing changed: the line stays as it is
            } else {
                std::string nameBytes = item->source && !nameChanged ? std::string(raw.name)
                                                                     : encodeForHost(newName, utf8);
                std::string commandBytes = item->source && !progChanged
                                               ? std::string(raw.command)
                                               : encodeForHost(newCommand, utf8);
                line = entryLine(nameBytes, entryLetter(key), mode, commandBytes);
            }
            bool readUtf8;
            if (!readsBackAs(line, {newName, key, mode + newCommand}, readUtf8))
                return runPopup(noMemoryPopup, popupList);
            if (!writtenToFile(newName.c_str())) line.clear();
        } catch (const std::bad_alloc&) {
            return runPopup(noMemoryPopup, popupList);
        }

        // A text that fits is rewritten in place; a longer one gets storage
        // of its own. Both are had before anything changes.
        const size_t nameLen = nameChanged ? std::strlen(menuName) : 0;
        const size_t progLen = 1 + (progChanged ? std::strlen(menuProg) : 0);
        const bool labelFits = !nameChanged || nameLen <= std::strlen(item->label);
        const bool progFits = !progChanged || progLen <= std::strlen(item->program);
        char* label = labelFits ? nullptr : ownedText('\0', menuName);
        char* program = progFits ? nullptr : ownedText(mode, menuProg);
        if ((!labelFits && !label) || (!progFits && !program)) {
            releaseOwned(label);
            releaseOwned(program);
            return runPopup(noMemoryPopup, popupList);
        }
        // A text the user left alone stays whole, however long.
        if (label) {
            releaseOwned(item->label);
            item->label = label;
        } else if (nameChanged) {
            std::strcpy(item->label, menuName);
        }
        if (program) {
            releaseOwned(item->program);
            item->program = program;
        } else if (progChanged) {
            std::strcpy(item->program + 1, menuProg);
        }
        item->program[0] = mode;
        item->hotKey = key;
        return saveWith(first, {ChangeKind::edit, item, std::move(line), twinsBefore(first, item)});
    }
    if (r == KeyAltD) {
        const size_t twin = twinsBefore(first, item);
        // The entry stays allocated: the open pull-down may still point at it.
        for (MenuItem* prev = first; prev; prev = prev->next) {
            if (prev->next == item) {
                prev->next = item->next;
                break;
            }
        }
        return saveWith(first, {ChangeKind::remove, item, {}, twin});
    }
    return r;
}

int16_t saveUserPrograms(MenuItem* first) {
    SaveResult result = SaveResult::failed;
    try {
        noteKnownEntries(first);
        result = saveChanges(first);
    } catch (const std::bad_alloc&) {
        result = SaveResult::failed;
    }
    // A signal that cut the wait for the file's lock ends the program next.
    if (result != SaveResult::saved && !signalCutsWait())
        return runPopup(fileErrorPopup, popupList);
    return 0;
}

// The user's own programs in the last pull-down of the menu bar: adding,
// changing and deleting entries through the add and edit popups, and
// rewriting the user-program file after every change.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/launcher.h"
#include "platform/host_env.h"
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

bool storesEntry(KeyCode r) {
    return r == KeyAltU || r == KeyAltO;
}

char modeLetterFor(KeyCode r) {
    return r == KeyAltO ? 'o' : 'u';
}

// ---- The user-program file ----

// The file's lines: every entry after the first that is a user program and
// not a separator, as "name,letter,mode,command".
std::string userFileText(MenuItem* first) {
    std::string text;
    for (MenuItem* item = first->next; item; item = item->next) {
        if (!item->label || item->label[0] == '-' || !item->program) continue;
        text += item->label;
        text += ',';
        if (char letter = entryLetter(item->hotKey)) text += letter;
        text += ',';
        if (item->program[0]) {
            text += item->program[0]; // the mode letter
            text += ',';
            text += item->program + 1;
        } else {
            text += ',';
        }
        text += '\n';
    }
    return text;
}

// Replaces `target` with `text` so that the old file stays whole until the
// new one is complete on disk: a temporary file beside it, written, synced
// and then renamed over it with the old file's permissions.
bool replaceFile(const std::string& target, const std::string& text) {
    std::string path = target;
    if (char* real = realpath(target.c_str(), nullptr)) { // write through a link, keep the link
        path = real;
        std::free(real);
    }
    struct stat old;
    bool exists = stat(path.c_str(), &old) == 0;
    if (exists && access(path.c_str(), W_OK) != 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = exists ? (old.st_mode & 07777) : (0644 & ~mask);

    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    if (ok && exists && (old.st_uid != geteuid() || old.st_gid != getegid()))
        (void)!fchown(fd, old.st_uid, old.st_gid); // best effort: only root may give files away
    FILE* f = ok ? fdopen(fd, "w") : nullptr;
    if (!f) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    ok = writeHostText(f, text);
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; the new file is in place either way.
    std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    if (dir.empty()) dir = "/";
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

} // namespace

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
    menuName[0] = '\0';
    menuLetter[0] = '\0';
    menuProg[0] = '\0';
    KeyCode r = checkUserProgramFields(addPopup, item, nullptr);
    if (!storesEntry(r)) return r;

    auto* entry = static_cast<MenuItem*>(ownedAlloc(sizeof(MenuItem)));
    char* label = entry ? ownedText('\0', menuName) : nullptr;
    char* program = label ? ownedText(modeLetterFor(r), menuProg) : nullptr;
    if (!program) {
        releaseOwned(label);
        releaseOwned(entry);
        return runPopup(noMemoryPopup, popupList);
    }
    entry->label = label;
    entry->hotKey = keyCharacterCode(menuLetter[0]);
    entry->command = runUserProgram;
    entry->program = program;
    MenuItem* last = item;
    while (last->next)
        last = last->next;
    last->next = entry;
    return saveUserPrograms(item);
}

int16_t editUserProgram(MenuItem* item, MenuItem* first) {
    // Items of the heading that came from the script carry no program text.
    if (!item || !item->program || !first) return 0;
    copyToField(menuName, sizeof menuName, item->label);
    copyToField(menuProg, sizeof menuProg, item->program[0] ? item->program + 1 : "");
    menuLetter[0] = entryLetter(item->hotKey);
    menuLetter[1] = '\0';

    KeyCode r = checkUserProgramFields(editPopup, first, item);
    if (storesEntry(r)) {
        // A text that fits is rewritten in place; a longer one gets storage
        // of its own. Both are had before anything changes.
        const size_t progLen = 1 + std::strlen(menuProg);
        const bool labelFits = std::strlen(menuName) <= std::strlen(item->label);
        const bool progFits = progLen <= std::strlen(item->program);
        char* label = labelFits ? nullptr : ownedText('\0', menuName);
        char* program = progFits ? nullptr : ownedText(modeLetterFor(r), menuProg);
        if ((!labelFits && !label) || (!progFits && !program)) {
            releaseOwned(label);
            releaseOwned(program);
            return runPopup(noMemoryPopup, popupList);
        }
        if (labelFits) {
            std::strcpy(item->label, menuName);
        } else {
            releaseOwned(item->label);
            item->label = label;
        }
        if (progFits) {
            item->program[0] = modeLetterFor(r);
            std::strcpy(item->program + 1, menuProg);
        } else {
            releaseOwned(item->program);
            item->program = program;
        }
        item->hotKey = keyCharacterCode(menuLetter[0]);
        return saveUserPrograms(first);
    }
    if (r == KeyAltD) {
        // The entry stays allocated: the open pull-down may still point at it.
        for (MenuItem* prev = first; prev; prev = prev->next) {
            if (prev->next == item) {
                prev->next = item->next;
                break;
            }
        }
        return saveUserPrograms(first);
    }
    return r;
}

int16_t saveUserPrograms(MenuItem* first) {
    std::optional<std::string> target = targetAlongPath(userProgramFileName);
    bool saved = false;
    if (target) {
        try {
            saved = replaceFile(*target, userFileText(first));
        } catch (const std::bad_alloc&) {
            saved = false;
        }
    }
    if (!saved) return runPopup(fileErrorPopup, popupList);
    return 0;
}

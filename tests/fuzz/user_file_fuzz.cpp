// Fuzz entry for the user-program file: any file read through "@userdefs"
// of the shipped screen script, then one change made through the add or
// edit popup with keys, saved, and the file read again. Whatever the file:
// - the entries read again are the entries the menu shows after the save
//   (but for blanks the reader skips), unless the menu keeps a change that
//   the file could not take;
// - every piece of the file (line, or part of a long line) that the change
//   did not touch keeps its bytes, in order: a change takes the place of the
//   entry's own piece (of two like lines, the one the menu showed), an add
//   comes after the last piece, and a refused add changes nothing;
// - an entry added and deleted again gives back every other line's bytes.
//
// Input: an operation byte, an entry byte, then the file's bytes.
//
// The entry is libFuzzer's, so that a fuzzer can drive it as it stands; the
// tests run it over mutated seeds (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "launcher/launcher.h"
#include "platform/host/host_env.h"
#include "platform/host/text_file.h"
#include "screen_runtime/dialog.h"
#include "support/memory_device.h"
#include "terminal/terminal.h"

#ifndef TOLVANE_DEMO_SCRIPT
#define TOLVANE_DEMO_SCRIPT "examples/demo/tolvan.scr"
#endif

namespace {

#define check(ok) ((ok) ? (void)0 : brokenInvariant(#ok, __LINE__))

[[noreturn]] void brokenInvariant(const char* what, int line) {
    std::fprintf(stderr, "user_file_fuzz.cpp:%d: %s\n", line, what);
    std::abort();
}

int16_t quietReport(int16_t code, const char*) {
    return code;
}

// A scratch directory of its own, made once and removed at the end. The
// entry never changes directory, so that a fuzzer's relative corpus and
// artifact paths keep their meaning: the file is found by its name in
// TOLVANE_USERFILE, or else along a PATH of the scratch directory alone.
struct Scratch {
    std::string dir, file;
    Scratch() {
        // Every save syncs the file: a filesystem in memory keeps that cheap.
        std::string base = scratchBase();
        struct stat st {};
        if (!std::getenv("TMPDIR") && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
            base = "/dev/shm";
        std::string name = base + "/tolvane-userfile-XXXXXX";
        if (!mkdtemp(name.data())) std::abort();
        dir = name;
        file = dir + "/" + userProgramFileName;
        setenv("TOLVANE_USERFILE", file.c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", dir.c_str(), 1);
        setenv("PATH", dir.c_str(), 1);
        write("");
        if (targetAlongPath(userProgramFileName) != file) {
            std::fprintf(stderr,
                         "user_file_fuzz: a %s here hides the scratch file; run the "
                         "entry from another directory\n",
                         userProgramFileName);
            std::abort();
        }
    }
    ~Scratch() {
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    void write(const std::string& bytes) const { writeBytes(file, bytes); }
    std::string readBack() const { return readBytes(file); }
};

// The pieces of a file as the reader takes them.
std::vector<std::string> piecesOf(const std::string& bytes) {
    std::vector<std::string> pieces;
    const void* eof = std::memchr(bytes.data(), 0x1A, bytes.size());
    size_t end =
        eof ? static_cast<size_t>(static_cast<const char*>(eof) - bytes.data()) : bytes.size();
    if (end == 0) return pieces;
    std::string copy = bytes.substr(0, end);
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    if (!f) std::abort();
    DosLineReader reader{};
    reader.file = f;
    reader.limit = scriptLineChars;
    std::string line;
    while (readDosLine(reader, line))
        pieces.push_back(reader.pieceBytes);
    std::fclose(f);
    return pieces;
}

// The model's view of the user programs: label, hot key, program text.
struct Entry {
    std::string label;
    KeyCode hotKey;
    std::string program;
    std::string source;
    bool operator==(const Entry& o) const {
        return label == o.label && hotKey == o.hotKey && program == o.program;
    }
};

MenuItem* firstUserItem() {
    ScreenList* node = lookupByName(screenList, "mainScreen");
    if (!node) std::abort();
    for (ScreenItem* it = static_cast<Screen*>(node->content)->items; it; it = it->next) {
        if (it->kind != KindMenuBar) continue;
        auto* heading = static_cast<MenuHeading*>(it->data);
        while (heading->next)
            heading = heading->next;
        return heading->items;
    }
    std::abort();
}

std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (MenuItem* it = firstUserItem(); it; it = it->next)
        if (it->program)
            out.push_back({it->label, it->hotKey, it->program,
                           it->source ? std::string(it->source->bytes, it->source->size) : ""});
    return out;
}

// Where the reader took each entry from: the place of its piece among the
// file's pieces, so that of two like lines the one changed is known.
std::map<const MenuItem*, size_t> pieceOfEntry;
size_t piecesRead = 0;

void countPiece(void*, bool userFile, int, const char* text) {
    if (userFile && text) ++piecesRead;
}

void notePiece(void*, ScriptRecordKind kind, void* record, int, int) {
    if (kind == ScriptRecordKind::userProgram)
        pieceOfEntry[static_cast<const MenuItem*>(record)] = piecesRead - 1;
}

bool readModel() {
    resetScreenModel();
    pieceOfEntry.clear();
    piecesRead = 0;
    ScriptObserver observer{nullptr, countPiece, notePiece};
    scriptObserver = &observer;
    FILE* f = std::fopen(TOLVANE_DEMO_SCRIPT, "r");
    if (!f) std::abort();
    int16_t rc = readScreenScript(f, screenList, popupList, commandTable, fieldTable, quietReport);
    std::fclose(f);
    scriptObserver = nullptr;
    return rc == 0;
}

// The n-th entry the user can reach (a "-" first makes a separator).
MenuItem* nthEntry(size_t n) {
    std::vector<MenuItem*> found;
    for (MenuItem* it = firstUserItem(); it; it = it->next)
        if (it->program && it->label[0] != '-') found.push_back(it);
    return found.empty() ? nullptr : found[n % found.size()];
}

// Alt-D in the edit popup, confirmed where the script asks first.
void queueDelete() {
    queueKey(KeyAltD);
    if (lookupByName(popupList, "popDelAsk")) queueKey(KeyAltY);
}

// Keys that close whatever error popup and dialog are left open.
void queueClosing() {
    for (int i = 0; i < 6; ++i)
        queueKey(KeyEsc);
}

// The pieces of a file after one change: the piece at `at` replaced by
// `bytes`, or taken out (null); at the end, `bytes` appended.
std::vector<std::string> changedAt(std::vector<std::string> pieces, size_t at,
                                   const std::string* bytes) {
    if (at >= pieces.size()) {
        if (bytes) pieces.push_back(*bytes);
    } else if (bytes) {
        pieces[at] = *bytes;
    } else {
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return pieces;
}

std::string sourceOf(const MenuItem* item) {
    return item->source ? std::string(item->source->bytes, item->source->size) : "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (size < 2) return 0;
    const uint8_t op = data[0];
    const uint8_t which = data[1];
    std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
    scratch.write(file);
    memoryDeviceReset();
    termAttachDevice(&memoryDevice);
    termInit();
    if (!readModel()) return 0; // a file the program would not start with
    const std::vector<std::string> before = piecesOf(file);
    MenuItem* first = firstUserItem();
    MenuItem* target = nthEntry(which);
    const size_t targetPiece = target ? pieceOfEntry.at(target) : 0;

    try {
        switch (op % 5) {
        case 0: { // add, then delete what was added
            std::set<const MenuItem*> old;
            for (MenuItem* it = first; it; it = it->next)
                old.insert(it);
            const char letter = "0123456789QWZ"[which % 13];
            queueText(std::string("Fz") + letter);
            queueKey(KeyTab);
            queueText(std::string(1, letter));
            queueKey(KeyTab);
            queueText(op & 0x80 ? "run x y" : "");
            queueKey(op & 0x40 ? KeyAltO : KeyAltU);
            queueClosing();
            addUserProgram(first);
            // A refused add (its hot key taken) adds nothing, whatever
            // entries of that name the file has.
            MenuItem* added = nullptr;
            for (MenuItem* it = first; it; it = it->next)
                if (!old.count(it)) added = it;
            std::string after = scratch.readBack();
            if (added && added->source) {
                const std::string line = sourceOf(added);
                check(piecesOf(after) == changedAt(before, before.size(), &line));
                memoryDeviceReset();
                queueDelete();
                queueClosing();
                editUserProgram(added, first);
                check(piecesOf(scratch.readBack()) == before);
            } else {
                check(piecesOf(after) == before);
            }
            break;
        }
        case 1: // stored unchanged
        case 2: // a longer name
        case 3: // a longer command
            if (!target) return 0;
            if (op % 5 == 2) {
                queueKey(KeyEnd);
                queueText("z");
            } else if (op % 5 == 3) {
                queueKeys({KeyTab, KeyTab, KeyEnd});
                queueText(" -v");
            }
            queueKey(op & 0x40 ? KeyAltO : KeyAltU);
            queueClosing();
            editUserProgram(target, first);
            if (target->source) {
                const std::string line = sourceOf(target);
                check(piecesOf(scratch.readBack()) == changedAt(before, targetPiece, &line));
            }
            break;
        default: // delete: of two like lines, the one the menu showed goes
            if (!target) return 0;
            queueDelete();
            queueClosing();
            editUserProgram(target, first);
            check(piecesOf(scratch.readBack()) == changedAt(before, targetPiece, nullptr));
            break;
        }
    } catch (const KeyQueueEmpty&) {
        std::abort(); // every dialog was given its keys
    }

    // What the menu shows now is what the next start reads (without the
    // blanks the reader skips before a name and a command), unless it keeps
    // a change the file could not take (the pieces above show the file kept
    // its lines then).
    std::vector<Entry> shown = entries();
    for (Entry& e : shown) {
        e.label.erase(0, e.label.find_first_not_of(" \t\n\v\f\r"));
        e.program.erase(1, e.program.find_first_not_of(" \t\n\v\f\r", 1) - 1);
    }
    for (MenuItem* it = firstUserItem(); it; it = it->next)
        if (it->program && it->label[0] != '-' && !userProgramInFile(it)) return 0;
    check(readModel());
    check(entries() == shown);
    return 0;
}

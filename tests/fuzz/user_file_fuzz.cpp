// Fuzz entry for the user-program file: any file read through "@userdefs"
// of the shipped screen script, then one change made through the add or
// edit popup with keys, saved, and the file read again. Whatever the file:
// - the entries read again are the entries the menu shows after the save
//   (but for blanks the reader skips), unless the menu keeps a change that
//   the file could not take;
// - every piece of the file (line, or part of a long line) that the change
//   did not touch keeps its bytes, in order;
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
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "platform/host/text_file.h"
#include "screen_runtime/dialog.h"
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

// A scratch directory of its own, made once and removed at the end.
struct Scratch {
    std::string dir;
    Scratch() {
        // Every save syncs the file: a filesystem in memory keeps that cheap.
        const char* base = std::getenv("TMPDIR");
        struct stat st {};
        if (!base || !*base)
            base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        std::string name = std::string(base) + "/tolvane-userfile-XXXXXX";
        if (!mkdtemp(name.data()) || chdir(name.c_str()) != 0) std::abort();
        dir = name;
        unsetenv("PATH");
    }
    ~Scratch() {
        unlink((dir + "/toluser.scr").c_str());
        rmdir(dir.c_str());
    }
};

std::string readBack() {
    std::string bytes;
    if (FILE* f = std::fopen("toluser.scr", "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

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

bool readModel() {
    resetScreenModel();
    FILE* f = std::fopen(TOLVANE_DEMO_SCRIPT, "r");
    if (!f) std::abort();
    int16_t rc = readScreenScript(f, screenList, popupList, commandTable, fieldTable, quietReport);
    std::fclose(f);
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

bool changesNothingElse(const std::vector<std::string>& before,
                        const std::vector<std::string>& after, const std::string& gone,
                        const std::string& added) {
    std::vector<std::string> a = before, b = after;
    auto drop = [](std::vector<std::string>& v, const std::string& piece) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == piece) {
                v.erase(v.begin() + static_cast<long>(i));
                return;
            }
    };
    if (!gone.empty()) drop(a, gone);
    if (!added.empty()) drop(b, added);
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (size < 2) return 0;
    const uint8_t op = data[0];
    const uint8_t which = data[1];
    std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
    if (FILE* f = std::fopen("toluser.scr", "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    memoryDeviceReset();
    termAttachDevice(&memoryDevice);
    termInit();
    if (!readModel()) return 0; // a file the program would not start with
    const std::vector<std::string> before = piecesOf(file);
    MenuItem* first = firstUserItem();
    MenuItem* target = nthEntry(which);
    const std::string targetBytes =
        target && target->source ? std::string(target->source->bytes, target->source->size) : "";

    try {
        switch (op % 5) {
        case 0: { // add, then delete what was added
            const char letter = "0123456789QWZ"[which % 13];
            queueText(std::string("Fz") + letter);
            queueKey(KeyTab);
            queueText(std::string(1, letter));
            queueKey(KeyTab);
            queueText(op & 0x80 ? "run x y" : "");
            queueKey(op & 0x40 ? KeyAltO : KeyAltU);
            queueClosing();
            addUserProgram(first);
            MenuItem* added = nullptr;
            for (MenuItem* it = first; it; it = it->next)
                if (it->program && it->label == std::string("Fz") + letter) added = it;
            std::string after = readBack();
            if (added && added->source) {
                std::string line(added->source->bytes, added->source->size);
                check(changesNothingElse(before, piecesOf(after), "", line));
                memoryDeviceReset();
                queueDelete();
                queueClosing();
                editUserProgram(added, first);
                check(piecesOf(readBack()) == before);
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
            if (target->source)
                check(changesNothingElse(before, piecesOf(readBack()), targetBytes,
                                         std::string(target->source->bytes, target->source->size)));
            break;
        default: // delete
            if (!target) return 0;
            queueDelete();
            queueClosing();
            editUserProgram(target, first);
            check(changesNothingElse(before, piecesOf(readBack()), targetBytes, ""));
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

// Network aliases: short names for host strings, defined by lines of the
// database network configuration file ("tunnex dbname NAME=DEFINITION").
// Every lookup reads the file from its start; the Add Alias dialog appends.
// Only a regular file is read or written: a FIFO or a device would block or
// never end.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "launcher/launcher.h"
#include "platform/ascii_case.h"
#include "platform/ascii_text.h"
#include "platform/host/cp437.h"
#include "platform/host/file_rewrite.h"
#include "platform/host/host_env.h"
#include "platform/host/signals.h"
#include "platform/host/text_file.h"
#include "screen_runtime/dialog.h"
#include "terminal/terminal.h"

namespace {

// The most characters of a line the lookup looks at; a line's rest is
// passed over (its definition then counts as too long for any use).
constexpr size_t configLineLimit = 4096;

// Text after an end-of-file mark that an append moves behind the new line.
constexpr size_t maxMovedTail = 64 * 1024;

constexpr const char* aliasErrorPopup = "popNetAliasErr";

bool takeKeyword(std::string_view& s, std::string_view keyword) {
    if (s.size() < keyword.size() || !sameIgnoringCase(s.data(), keyword.data(), keyword.size()))
        return false;
    s.remove_prefix(keyword.size());
    return true;
}

// The alias name and definition of a definition line; false for any other
// line. The blank after each keyword belongs to the keyword. A line that
// was cut (`cut`) inside its name defines nothing: the name is not known.
bool parseAliasLine(std::string_view line, bool cut, std::string_view& name,
                    std::string_view& definition) {
    std::string_view s = skipSpace(line);
    if (!takeKeyword(s, "tunnex ")) return false;
    s = skipSpace(s);
    if (!takeKeyword(s, "dbname ")) return false;
    s = skipSpace(s);
    size_t n = 0;
    while (n < s.size() && !isCSpace(s[n]) && s[n] != '=')
        ++n;
    if (cut && n == s.size()) return false;
    name = s.substr(0, n);
    size_t eq = s.find('=', n);
    definition = eq == std::string_view::npos ? std::string_view() : skipSpace(s.substr(eq + 1));
    return true;
}

bool sameAlias(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameIgnoringCase(a.data(), b.data(), a.size());
}

struct AliasFound {
    std::string definition;
    bool cut = false; // the definition goes on past what was read
};

// The message row while a slow lookup goes on, and what it held before.
struct SlowLookupNote {
    long long start = nowMs();
    bool shown = false;
    uint8_t saved[gridRowBytes];

    void check(unsigned lines) {
        if (shown || lines % 1024 != 0 || nowMs() - start < slowLookupNoteMs) return;
        shown = true;
        termSaveRect(saved, 1, screenRows, screenCols, screenRows);
        putMessageRow("Reading " + controlsVisible(decodeLineToCp437(netConfigPath())) + " ...");
        termPresent();
    }
    ~SlowLookupNote() {
        if (shown) termRestoreRect(saved, 1, screenRows, screenCols, screenRows);
    }
};

// Reads `file` for the first line that defines `alias`. False when none
// does.
bool findAliasIn(FILE* file, std::string_view alias, AliasFound* found,
                 SlowLookupNote* note = nullptr) {
    DosLineReader reader{};
    reader.file = file;
    reader.limit = configLineLimit;
    reader.wholeLines = true;
    std::string line;
    for (unsigned lines = 1; readDosLine(reader, line); ++lines) {
        std::string_view name, def;
        if (parseAliasLine(line, reader.cut, name, def) && sameAlias(name, alias)) {
            if (found) {
                found->definition.assign(def);
                found->cut = reader.cut;
            }
            return true;
        }
        if (note) note->check(lines);
    }
    return false;
}

// Reads the configuration file for the first line that defines `alias`.
// False when none does or the file does not open.
bool lookUpAlias(std::string_view alias, AliasFound* found, bool showSlow = false) {
    FilePtr file(openNetConfig("r"));
    if (!file) return false;
    if (!showSlow) return findAliasIn(file.get(), alias, found);
    SlowLookupNote note;
    return findAliasIn(file.get(), alias, found, &note);
}

// Copies what fits of `text`; false when not all of it did.
bool copyWhatFits(char* dest, int room, std::string_view text) {
    if (room <= 0) return text.empty();
    size_t n = text.size() < static_cast<size_t>(room - 1) ? text.size() : room - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
    return n == text.size();
}

bool isAliasName(std::string_view s) {
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
    return true;
}

enum class AliasAdded { added, defined, failed };

// The append itself, under the file's lock: an alias the file defines by
// then (another launcher may have added it since the dialog looked) is not
// added again; `line` goes where the reader will see it, before the
// end-of-file mark, with a line end before it when the last line has none,
// and whatever stood from the mark on follows it. On any failure the file
// keeps its old bytes. Another launcher adding an alias at the same time
// waits for this one; a lock held for longer than an append takes is no
// append, and the alias is not added.
AliasAdded insertAliasLine(std::string_view alias, std::string_view line, PlatformResult& failure) {
    FileLock lock;
    failure = lockFileForUpdate(netConfigPath(), lock);
    if (!failure) return AliasAdded::failed;
    FilePtr file(streamOfLockedFile(lock));
    if (!file) {
        failure = platformFailure(ENOMEM, "read");
        return AliasAdded::failed;
    }
    if (findAliasIn(file.get(), alias, nullptr)) return AliasAdded::defined;
    file.reset();
    failure = insertBeforeTextEnd(lock, line, maxMovedTail);
    return failure ? AliasAdded::added : AliasAdded::failed;
}

// Tells the user that the alias was not added: the script's popup when it
// has one, then the reason on the message row (the popup cannot know it:
// a full disk, a lock, a missing folder).
void showAliasFailure(const PlatformResult& failure) {
    if (lookupByName(popupList, aliasErrorPopup)) runPopup(aliasErrorPopup, popupList);
    std::string text;
    try {
        text = fileFailureRow("Alias not added", failure.code, netConfigPath());
    } catch (const std::bad_alloc&) {
        text = "Alias not added";
    }
    putMessageRow(text);
}

} // namespace

std::string netConfigPath(const PathRules& rules) {
    if (const char* file = lookupEnv("CONFIG_FILE", 4)) return file;
    if (const char* home = lookupEnv("ZANTOR_HOME", 11)) {
        std::string path = home;
        path += rules.dirSeparator;
        path += "CONFIG.ZNT";
        return path;
    }
    return rules.dos ? "c:\\zantor5\\config.znt" : "/opt/zantor5/config.znt";
}

FILE* openNetConfig(const char* mode) {
    bool forWriting = std::strchr(mode, '+') || std::strchr(mode, 'a') || std::strchr(mode, 'w');
    return openRegularStream(netConfigPath().c_str(), forWriting);
}

bool resolveHostAlias(char* dest, int room, const char* host) {
    std::string_view s = skipSpace(host);
    if (s.empty()) return copyWhatFits(dest, room, s);
    std::string_view wanted = trimTrailingSpace(s);
    AliasFound found;
    if (isAliasName(wanted) && lookUpAlias(wanted, &found, true))
        return copyWhatFits(dest, room, found.definition) && !found.cut;
    return copyWhatFits(dest, room, s);
}

std::string unreadableAliasesNote(const char* host) {
    std::string_view wanted = trimTrailingSpace(skipSpace(host));
    if (wanted.empty() || !isAliasName(wanted)) return {};
    std::string path = netConfigPath();
    PlatformResult read = checkFileReadable(path);
    // A file that is not there defines no alias, as it should.
    if (read || read.code == ENOENT || read.code == ENOTDIR) return {};
    return fileFailureRow("Network aliases not read", read.code, path);
}

std::string findAliasDefinition(const char* alias) {
    std::string_view wanted = trimTrailingSpace(skipSpace(alias));
    if (wanted.empty() || !lookUpAlias(wanted, nullptr)) return {};
    return std::string(wanted);
}

int16_t checkNewAlias() {
    if (aliasFld[0] == '\0') {
        runPopup("popNoAlias", popupList);
        return 1;
    }
    if (!findAliasDefinition(aliasFld).empty()) {
        runPopup("popDupAlias", popupList);
        return 1;
    }
    return 0;
}

namespace {

// The definition line of the alias in `aliasFld` for `host`, as the file
// holds it.
std::string aliasLine(const char* host) {
    std::string line = "tunnex dbname ";
    line += aliasFld;
    line += '=';
    line += host;
    line += '\n';
    return encodeCp437ToUtf8(line);
}

std::string_view wantedAlias() {
    return trimTrailingSpace(skipSpace(aliasFld));
}

} // namespace

int16_t appendAliasLine(const char* host) {
    PlatformResult failure;
    return insertAliasLine(wantedAlias(), aliasLine(host), failure) == AliasAdded::added ? 0 : EOF;
}

int16_t addNetAlias(MenuItem*) {
    nodeFld[0] = '\0';
    aliasFld[0] = '\0';
    for (;;) {
        KeyCode r = runPopup("popNetAlias", popupList);
        if (r != KeyAltO) return r;
        PlatformResult failure;
        AliasAdded added = AliasAdded::failed;
        try {
            if (checkNewAlias() != 0) continue;
            size_t skip = std::strspn(nodeFld, " ");
            // Empty, or too long to stand after "/" and "@" in a connect string.
            size_t hostLen = std::strlen(nodeFld + skip);
            if (hostLen == 0 || hostLen > maxAliasDefinition) {
                runPopup("popNoHost", popupList);
                continue;
            }
            std::memmove(nodeFld, nodeFld + skip, hostLen + 1);
            added = insertAliasLine(wantedAlias(), aliasLine(nodeFld), failure);
        } catch (const std::bad_alloc&) {
            failure = platformFailure(ENOMEM, "memory");
        }
        if (added == AliasAdded::added) return 0;
        // Defined by another launcher since the check.
        if (added == AliasAdded::defined) {
            runPopup("popDupAlias", popupList);
            continue;
        }
        // A signal that cut the wait for the file ends the program next.
        if (!signalCutsWait()) showAliasFailure(failure);
        return EOF;
    }
}

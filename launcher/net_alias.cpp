// Network aliases: short names for host strings, defined by lines of the
// database network configuration file ("tunnex dbname NAME=DEFINITION").
// Every lookup reads the file from its start; the Add Alias dialog appends.
// Only a regular file is read or written: a FIFO or a device would block or
// never end.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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

// The configuration file opened without blocking, or -1 with errno set; a
// file that is not a regular one gives -1 with *notRegular set.
int openConfigFile(int flags, bool* notRegular) {
    return openRegularFile(netConfigPath().c_str(), flags, notRegular);
}

struct AliasFound {
    std::string definition;
    bool cut = false; // the definition goes on past what was read
};

// Reads the configuration file for the first line that defines `alias`.
// False when none does or the file does not open.
bool lookUpAlias(std::string_view alias, AliasFound* found) {
    FilePtr file(openNetConfig("r"));
    if (!file) return false;
    DosLineReader reader{};
    reader.file = file.get();
    reader.limit = configLineLimit;
    reader.wholeLines = true;
    std::string line;
    while (readDosLine(reader, line)) {
        std::string_view name, def;
        if (parseAliasLine(line, reader.cut, name, def) && sameAlias(name, alias)) {
            if (found) {
                found->definition.assign(def);
                found->cut = reader.cut;
            }
            return true;
        }
    }
    return false;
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

bool readAt(int fd, std::string& out, off_t from, size_t count) {
    out.resize(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, out.data() + done, count - done, from + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAt(int fd, std::string_view bytes, off_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Where the reader stops: the first Ctrl-Z, else the end. False on a read
// error.
bool endOfFileMark(int fd, off_t size, off_t& mark) {
    char block[4096];
    for (off_t at = 0; at < size;) {
        ssize_t n = pread(fd, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? (mark = at, true) : false;
        if (auto* z = static_cast<const char*>(std::memchr(block, 0x1A, static_cast<size_t>(n)))) {
            mark = at + (z - block);
            return true;
        }
        at += n;
    }
    mark = size;
    return true;
}

int appendFailure = 0; // errno of the last failed append; -1: not a regular file

bool failAppend(int err) {
    appendFailure = err;
    return false;
}

// The append itself: `line` goes where the reader will see it, before the
// end-of-file mark, with a line end before it when the last line has none;
// whatever stood from the mark on follows it. On any failure the file is
// given back its old bytes.
bool insertAliasLine(std::string line) {
    bool notRegular = false;
    int fd = openConfigFile(O_RDWR | O_CREAT, &notRegular);
    if (fd < 0) return failAppend(notRegular ? -1 : errno);
    // Another launcher adding an alias at the same time waits for this one:
    // both would write at the same place. A lock held for longer than an
    // append takes is no append: the alias is not added.
    bool ok = waitForLock(fd);
    struct stat st {};
    off_t mark = 0;
    std::string tail, before;
    ok = ok && fstat(fd, &st) == 0 && endOfFileMark(fd, st.st_size, mark);
    if (ok && st.st_size - mark > static_cast<off_t>(maxMovedTail)) {
        errno = EFBIG;
        ok = false;
    }
    ok = ok && readAt(fd, tail, mark, static_cast<size_t>(st.st_size - mark)) &&
         (mark == 0 || readAt(fd, before, mark - 1, 1));
    if (!ok) {
        int err = errno;
        ::close(fd);
        return failAppend(err);
    }
    if (!before.empty() && before[0] != '\n') line.insert(0, 1, '\n');
    line += tail;
    bool written = writeAt(fd, line, mark);
    int err = errno;
    // Back to the old length and the old bytes from the mark on.
    if (!written && ftruncate(fd, st.st_size) == 0) writeAt(fd, tail, mark);
    if (::close(fd) != 0 && written) {
        err = errno;
        written = false;
        // The bytes may not have reached the file: put back what it held,
        // if it is still the same file.
        int again = ::open(netConfigPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat now {};
        if (again >= 0 && fstat(again, &now) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev && ftruncate(again, st.st_size) == 0)
            writeAt(again, tail, mark);
        if (again >= 0) ::close(again);
    }
    return written || failAppend(err);
}

// Tells the user that the alias was not added: the script's popup, or
// without it one line on the message row.
void showAliasFailure() {
    if (lookupByName(popupList, aliasErrorPopup)) {
        runPopup(aliasErrorPopup, popupList);
        return;
    }
    // The reason first: a long path is what the row cuts.
    char text[screenCols + 1];
    const char* reason = appendFailure == -1            ? "not a regular file"
                         : appendFailure == EWOULDBLOCK ? "locked by another program"
                                                        : std::strerror(appendFailure);
    try {
        std::snprintf(text, sizeof text, "Alias not added: %s: %s", reason,
                      decodeLineToCp437(netConfigPath()).c_str());
    } catch (const std::bad_alloc&) {
        std::snprintf(text, sizeof text, "Alias not added: %s", reason);
    }
    size_t len = std::strlen(text);
    std::memset(text + len, ' ', screenCols - len);
    text[screenCols] = '\0';
    termSetStyle(0);
    termGoto(1, screenRows);
    termPutString(text);
    termSetStyle(-1);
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
    bool notRegular = false;
    int fd = openConfigFile(forWriting ? O_RDWR | O_CREAT : O_RDONLY, &notRegular);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

bool resolveHostAlias(char* dest, int room, const char* host) {
    std::string_view s = skipSpace(host);
    if (s.empty()) return copyWhatFits(dest, room, s);
    std::string_view wanted = trimTrailingSpace(s);
    AliasFound found;
    if (isAliasName(wanted) && lookUpAlias(wanted, &found))
        return copyWhatFits(dest, room, found.definition) && !found.cut;
    return copyWhatFits(dest, room, s);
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

int16_t appendAliasLine(const char* host) {
    std::string line = "tunnex dbname ";
    line += aliasFld;
    line += '=';
    line += host;
    line += '\n';
    return insertAliasLine(encodeCp437ToUtf8(line)) ? 0 : EOF;
}

int16_t addNetAlias(MenuItem*) {
    nodeFld[0] = '\0';
    aliasFld[0] = '\0';
    for (;;) {
        KeyCode r = runPopup("popNetAlias", popupList);
        if (r != KeyAltO) return r;
        int16_t status = 0;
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
            status = appendAliasLine(nodeFld);
        } catch (const std::bad_alloc&) {
            appendFailure = ENOMEM;
            status = EOF;
        }
        // A signal that cut the wait for the file ends the program next.
        if (status != 0 && !signalCutsWait()) showAliasFailure();
        return status;
    }
}

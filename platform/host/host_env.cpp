#include "platform/host/host_env.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii_case.h"
#include "platform/host/rewrite_journal.h"

extern char** environ;

const PathRules linuxPathRules{':', '/', false};
const PathRules dosPathRules{';', '\\', true};
const PathRules& hostPathRules = linuxPathRules;

const char* lookupEnv(const char* name, size_t minLength) {
    size_t nameLen = std::strlen(name);
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        size_t len = static_cast<size_t>(eq - *e);
        if (len < minLength || len > nameLen) continue;
        if (sameIgnoringCase(*e, name, len)) return eq + 1;
    }
    return nullptr;
}

namespace {

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The directory of the PATH element at p, which moves past the element and
// its separator. DOS rules drop blanks before the directory and everything
// from the first blank after it; the host's take the element as written.
std::string pathElement(const char*& p, const PathRules& rules) {
    if (!rules.dos) {
        const char* start = p;
        while (*p && *p != rules.listSeparator)
            ++p;
        std::string dir(start, p);
        if (*p) ++p;
        return dir;
    }
    while (*p && isBlank(*p))
        ++p;
    const char* start = p;
    while (*p && *p != rules.listSeparator && !isBlank(*p))
        ++p;
    std::string dir(start, p);
    while (*p && *p != rules.listSeparator)
        ++p;
    if (*p) ++p;
    return dir;
}

} // namespace

std::vector<std::string> pathListElements(const char* value, const PathRules& rules) {
    std::vector<std::string> dirs;
    if (!value) return dirs;
    const char* p = value;
    if (!rules.dos && !*p) dirs.emplace_back(); // one empty element
    while (*p) {
        bool last = !rules.dos && std::strchr(p, rules.listSeparator) == nullptr;
        dirs.push_back(pathElement(p, rules));
        // "a:" ends in an empty element.
        if (!rules.dos && !last && !*p) dirs.emplace_back();
    }
    return dirs;
}

int openRegularFile(const char* path, int flags, bool* notRegular, int64_t* size) {
    if (notRegular) *notRegular = false;
    int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notRegular) *notRegular = true;
        errno = EINVAL;
        return -1;
    }
    if (size) *size = st.st_size;
    // What an interrupted rewrite left is read as the file it was.
    if ((flags & O_ACCMODE) == O_RDONLY) fd = readThroughJournal(path, fd, size);
    return fd;
}

bool fileReadable(const std::string& path) {
    return checkFileReadable(path).ok();
}

PlatformResult checkFileReadable(const std::string& path) {
    bool notRegular = false;
    int fd = openRegularFile(path.c_str(), O_RDONLY, &notRegular);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    int code = errno;
    struct stat st {};
    if (notRegular && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) code = EISDIR;
    return platformFailure(code, "read");
}

namespace {

// Offers `name`, then each PATH candidate in turn, to `take` until it takes
// one. False when none is taken; `havePath` tells whether there was a PATH.
template <typename Take>
bool takeAlongPath(const char* name, const PathRules& rules, bool& havePath, Take take) {
    havePath = false;
    if (take(name)) return true;
    const char* path = lookupEnv("PATH", 4);
    if (!path) return false;
    havePath = true;
    const char* p = path;
    while (*p) {
        std::string candidate = pathElement(p, rules);
        if (!candidate.empty() && candidate.back() != rules.dirSeparator)
            candidate += rules.dirSeparator;
        candidate += name;
        if (candidate.size() <= maxCandidatePath && take(candidate.c_str())) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> targetAlongPath(const char* name, const PathRules& rules) {
    std::string found;
    bool havePath;
    auto readable = [&](const char* path) {
        if (!fileReadable(path)) return false;
        found = path;
        return true;
    };
    if (takeAlongPath(name, rules, havePath, readable)) return found;
    if (!havePath) return std::nullopt;
    return std::string(name);
}

int openReadableAlongPath(const char* name, int64_t* size, const PathRules& rules) {
    int fd = -1;
    bool havePath;
    takeAlongPath(name, rules, havePath, [&](const char* path) {
        fd = openRegularFile(path, O_RDONLY, nullptr, size);
        return fd >= 0;
    });
    return fd;
}

FILE* openAlongPath(const char* name, const char* mode, const PathRules& rules) {
    if (std::strcmp(mode, "r") == 0) {
        int fd = openReadableAlongPath(name, nullptr, rules);
        FILE* f = fd >= 0 ? fdopen(fd, mode) : nullptr;
        if (!f && fd >= 0) ::close(fd);
        return f;
    }
    std::optional<std::string> target = targetAlongPath(name, rules);
    if (!target) return nullptr;
    bool update = std::strchr(mode, '+') != nullptr;
    int flags = update ? O_RDWR : O_RDONLY;
    if (mode[0] == 'w' || mode[0] == 'a') flags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
    if (mode[0] == 'a') flags |= O_APPEND;
    int fd = openRegularFile(target->c_str(), flags);
    if (fd < 0) return nullptr;
    // Emptied only once it is known to be a regular file.
    if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

bool namesOwnProgram(const char* path) {
    if (!path || !*path) return false;
    char given[PATH_MAX], own[PATH_MAX];
    if (!realpath(path, given) || !realpath("/proc/self/exe", own)) return false;
    return std::strcmp(given, own) == 0;
}

void setEnvironmentValue(const char* name, const char* value) {
    setenv(name, value, 1);
}

#include "platform/host/file_places.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* systemConfigDir = "/etc/tolvane";
constexpr const char* defaultConfigDirs = "/etc/xdg";

bool isAbsolutePath(const char* path) {
    return path && path[0] == '/';
}

const char* setValue(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

std::string joined(std::string dir, const char* name) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + name;
}

// $XDG_CONFIG_HOME, or ~/.config; a relative value does not count (the
// base directory specification says so).
std::optional<std::string> configHome() {
    const char* xdg = setValue("XDG_CONFIG_HOME");
    if (isAbsolutePath(xdg)) return std::string(xdg);
    const char* home = setValue("HOME");
    if (!home) return std::nullopt;
    return joined(home, ".config");
}

// Whether a file in a place that depends on the current directory may be
// used: the user's or root's own, or shared by one of the user's groups and
// closed to others' writing. The reason when not.
const char* ownerRuleRefusal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "cannot be checked";
    if (st.st_uid == geteuid() || st.st_uid == 0) return nullptr;
    bool groupOfUser = st.st_gid == getegid();
    if (!groupOfUser) {
        int n = getgroups(0, nullptr);
        std::vector<gid_t> groups(n > 0 ? static_cast<size_t>(n) : 0);
        n = n > 0 ? getgroups(n, groups.data()) : 0;
        for (int i = 0; i < n && !groupOfUser; ++i)
            groupOfUser = groups[static_cast<size_t>(i)] == st.st_gid;
    }
    if (groupOfUser && !(st.st_mode & S_IWOTH)) return nullptr;
    return "owned by another user";
}

void addSharedPlaces(std::vector<FilePlace>& places, const char* name, const PathRules& rules) {
    const char* dirs = setValue("XDG_CONFIG_DIRS");
    for (const std::string& dir : pathListElements(dirs ? dirs : defaultConfigDirs, rules))
        if (isAbsolutePath(dir.c_str())) places.push_back({joined(dir, "tolvane/") + name});
    places.push_back({joined(systemConfigDir, name)});
}

void addPathPlaces(std::vector<FilePlace>& places, const char* name, const PathRules& rules) {
    for (const std::string& dir : pathListElements(lookupEnv("PATH", 4), rules)) {
        std::string candidate = dir;
        if (!candidate.empty() && candidate.back() != rules.dirSeparator)
            candidate += rules.dirSeparator;
        candidate += name;
        if (candidate.size() > maxCandidatePath) continue;
        // An empty or relative element is the current directory again.
        places.push_back({candidate, !rules.dos && candidate[0] != '/'});
    }
}

} // namespace

const char* programFileName(ProgramFile which) {
    return which == ProgramFile::screenScript ? "tolvan.scr" : "toluser.scr";
}

const char* programFileVariable(ProgramFile which) {
    return which == ProgramFile::screenScript ? "TOLVANE_SCRIPT" : "TOLVANE_USERFILE";
}

std::optional<std::string> ownProgramFilePath(ProgramFile which) {
    std::optional<std::string> home = configHome();
    if (!home) return std::nullopt;
    return joined(*home, "tolvane/") + programFileName(which);
}

std::vector<FilePlace> programFilePlaces(ProgramFile which, const PathRules& rules) {
    const char* name = programFileName(which);
    std::vector<FilePlace> places;
    if (rules.dos) {
        places.push_back({name});
        addPathPlaces(places, name, rules);
        return places;
    }
    if (const char* named = setValue(programFileVariable(which))) return {{named}};
    std::optional<std::string> own = ownProgramFilePath(which);
    if (own && which == ProgramFile::userPrograms) places.push_back({*own});
    places.push_back({name, true});
    if (own && which == ProgramFile::screenScript) places.push_back({*own});
    addSharedPlaces(places, name, rules);
    addPathPlaces(places, name, rules);
    return places;
}

namespace {

// A place whose open failed: when a file is there all the same (a
// directory, one this user may not read), it is what the user is told of.
// A place that is not there, or behind a directory this user may not
// search, is passed by in silence.
void noteUnreadable(const std::string& path, bool notRegular, FoundFile& found) {
    int err = errno;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    found.unreadable = path;
    found.unreadableCode = !notRegular ? err : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

} // namespace

FoundFile openProgramFile(ProgramFile which, const PathRules& rules) {
    FoundFile found;
    if (!rules.dos) {
        if (const char* named = setValue(programFileVariable(which))) {
            found.named = true;
            found.path = named;
        }
    }
    for (const FilePlace& place : programFilePlaces(which, rules)) {
        bool notRegular = false;
        int fd = openRegularFile(place.path.c_str(), O_RDONLY, &notRegular, &found.size);
        if (fd < 0) {
            if (found.unreadable.empty()) noteUnreadable(place.path, notRegular, found);
            continue;
        }
        if (place.ownerRule) {
            if (const char* refusal = ownerRuleRefusal(fd)) {
                ::close(fd);
                if (found.skipped.empty())
                    found.skipped =
                        (place.path[0] == '/' ? "" : "./") + place.path + ": " + refusal;
                continue;
            }
        }
        found.fd = fd;
        found.path = place.path;
        found.skipped.clear();
        found.unreadable.clear();
        found.unreadableCode = 0;
        return found;
    }
    found.size = 0;
    return found;
}

std::string programFilePath(ProgramFile which, FoundFile& found) {
    found = openProgramFile(which);
    if (found.fd < 0) return {};
    ::close(found.fd);
    found.fd = -1;
    return found.path;
}

namespace {

const char* unreadableReason(int code) {
    return code == EINVAL ? "not a regular file" : std::strerror(code);
}

} // namespace

std::string programFileMissing(ProgramFile which, const FoundFile& found) {
    std::string text = "Unable to open ";
    text += found.named ? found.path : programFileName(which);
    // A file that is there but cannot be read is told apart from one that
    // is not there: by its reason, after the name when the variable named
    // it, else with the place it was found in.
    if (!found.unreadable.empty() && found.named)
        return text + ": " + unreadableReason(found.unreadableCode);
    std::string skipped = found.skipped;
    if (!found.unreadable.empty() && skipped.empty())
        skipped = (found.unreadable[0] == '/' ? "" : "./") + found.unreadable + ": " +
                  unreadableReason(found.unreadableCode);
    if (!skipped.empty()) text += " (skipped " + skipped + ")";
    return text;
}

namespace {

bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    if (errno == ENOENT) {
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return false;
        if (!makeFolder(path.substr(0, slash))) return false;
        return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
    }
    return errno == EEXIST;
}

bool writable(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace

std::optional<SaveTarget> userProgramsSaveTarget(const PathRules& rules, NoSaveTarget* why) {
    NoSaveTarget unused;
    if (!why) why = &unused;
    *why = NoSaveTarget{ENOENT, {}};
    if (rules.dos) {
        std::optional<std::string> target =
            targetAlongPath(programFileName(ProgramFile::userPrograms), rules);
        if (!target) return std::nullopt;
        return SaveTarget{*target, {}};
    }
    FoundFile found = openProgramFile(ProgramFile::userPrograms, rules);
    const bool exists = found.fd >= 0;
    if (exists) ::close(found.fd);
    if (found.named) return SaveTarget{found.path, {}};
    std::optional<std::string> own = ownProgramFilePath(ProgramFile::userPrograms);
    if (exists && (writable(found.path) || (own && found.path == *own)))
        return SaveTarget{found.path, {}};
    if (!own) return std::nullopt;
    // A new file, or the user's own copy of a shared one: in a folder only
    // the user can read.
    if (!makeFolder(own->substr(0, own->find_last_of('/')))) {
        *why = NoSaveTarget{errno, *own};
        return std::nullopt;
    }
    return SaveTarget{*own, exists ? found.path : std::string()};
}

#include "platform/host_env.h"

#include <cctype>
#include <cstring>
#include <string>

extern char** environ;

const PathRules linuxPathRules{':', '/', false};
const PathRules dosPathRules{';', '\\', true};
const PathRules& hostPathRules = linuxPathRules;

const char* lookupEnv(const char* name, size_t minLength) {
    size_t nameLen = std::strlen(name);
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq)
            continue;
        size_t len = static_cast<size_t>(eq - *e);
        if (len < minLength || len > nameLen)
            continue;
        if (strncasecmp(*e, name, len) == 0)
            return eq + 1;
    }
    return nullptr;
}

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Opens for reading to see whether the file is there, then with `mode`.
FILE* openIfPresent(const std::string& path, const char* mode) {
    FILE* probe = std::fopen(path.c_str(), "r");
    if (!probe)
        return nullptr;
    std::fclose(probe);
    return std::fopen(path.c_str(), mode);
}

} // namespace

FILE* openAlongPath(const char* name, const char* mode, const PathRules& rules) {
    if (FILE* f = openIfPresent(name, mode))
        return f;
    const char* path = lookupEnv("PATH", 4);
    if (!path)
        return nullptr;
    const char* p = path;
    while (*p) {
        while (*p && isBlank(*p))
            ++p;
        const char* start = p;
        while (*p && *p != rules.listSeparator && !isBlank(*p))
            ++p;
        std::string dir(start, p);
        while (*p && *p != rules.listSeparator)
            ++p;
        if (*p == rules.listSeparator)
            ++p;
        std::string candidate = dir;
        if (!dir.empty() && dir.back() != rules.dirSeparator)
            candidate += rules.dirSeparator;
        candidate += name;
        if (candidate.size() > maxCandidatePath)
            continue;
        if (FILE* f = openIfPresent(candidate, mode))
            return f;
    }
    return std::fopen(name, mode);
}

// The environment and the host's path rules: the program's own variable
// lookup and the opening of a file from the current directory or along PATH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

// How PATH-like lists and paths are written on a host.
struct PathRules {
    char listSeparator; // between PATH elements
    char dirSeparator;  // put between a directory and a name
    bool dos;           // DOS names: "\" and "/" separate, "X:" starts an absolute name
};

extern const PathRules linuxPathRules; // ":" and "/"
extern const PathRules dosPathRules;   // ";" and "\"
extern const PathRules& hostPathRules; // the rules of the machine we run on

// The value of the first environment entry whose name has at least
// minLength characters, no more than `name`, and equals the start of `name`
// of its own length ignoring case; null when none matches.
const char* lookupEnv(const char* name, size_t minLength);

// The directories of a PATH-like list, in order, as the rules read them
// (under the host's rules each element as written, an empty one "").
std::vector<std::string> pathListElements(const char* value, const PathRules& rules);

// The file openAlongPath(name, ...) opens: `name` when it is readable here,
// else the first readable PATH candidate, else `name` itself (where "w"
// creates it). None without the file here and without PATH.
std::optional<std::string> targetAlongPath(const char* name,
                                           const PathRules& rules = hostPathRules);

// Opens `path` with the open(2) `flags`, without waiting (a FIFO or a
// device never holds the program), and keeps it only when it is a regular
// file: otherwise -1 with errno EINVAL and *notRegular set. -1 with errno
// as open left it when it does not open. `size`, when given, learns the
// file's size.
int openRegularFile(const char* path, int flags, bool* notRegular = nullptr,
                    int64_t* size = nullptr);

// Whether a regular file opens for reading. A FIFO, a device or a
// directory does not count.
bool fileReadable(const std::string& path);
// The same, saying why not: EISDIR for a directory, EINVAL for another kind
// of file that is not a regular one, else the error of the open (ENOENT,
// EACCES ...).
PlatformResult checkFileReadable(const std::string& path);

// Opens `name` from the current directory, else from the first PATH
// directory that holds it, with the fopen `mode`; without any, `name` itself
// with `mode` (so "w" creates it here). Only a regular file is opened, and
// never by waiting on it. Null when that fails.
FILE* openAlongPath(const char* name, const char* mode, const PathRules& rules = hostPathRules);

// What openAlongPath(name, "r") opens, as a descriptor: each candidate is
// opened once, and the first that opens as a regular file is kept, its size
// in `size` when given. -1 when none does.
int openReadableAlongPath(const char* name, int64_t* size = nullptr,
                          const PathRules& rules = hostPathRules);

// True when `path` names this program's own executable (it resolves to the
// file /proc/self/exe is): the program was made someone's login shell.
bool namesOwnProgram(const char* path);

// Sets an environment variable for this process and the children it starts.
void setEnvironmentValue(const char* name, const char* value);

// The longest candidate path openAlongPath tries; longer ones are skipped.
constexpr size_t maxCandidatePath = 257;

// Where the program's own files are looked for and where a new one is made:
// the screen script and the user-program file. Under the host's rules a
// variable may name the file outright; otherwise the places a Linux user
// expects come before PATH, and a file in the current directory counts only
// when someone the user trusts owns it. The DOS rules keep the current
// directory, then PATH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_env.h"

enum class ProgramFile { screenScript, userPrograms };

// "tolvan.scr", "toluser.scr".
const char* programFileName(ProgramFile which);
// TOLVANE_SCRIPT, TOLVANE_USERFILE: the file itself, when set and not empty.
const char* programFileVariable(ProgramFile which);

// One place a file is looked for.
struct FilePlace {
    std::string path;
    // A place that depends on the current directory: used only when the
    // file is the user's or root's, or its group is one of the user's and
    // others cannot write it.
    bool ownerRule = false;
};

// The places of `which`, in the order they are tried. Host rules: the
// variable's file alone when it is set; else the current directory, the
// user's own $XDG_CONFIG_HOME/tolvane/ (default ~/.config/tolvane/; for the
// user-program file it comes first, before every shared place), each
// $XDG_CONFIG_DIRS directory with /tolvane/ (default /etc/xdg/tolvane/),
// /etc/tolvane/, then each PATH directory. DOS rules: the name here, then
// along PATH.
std::vector<FilePlace> programFilePlaces(ProgramFile which, const PathRules& rules = hostPathRules);

struct FoundFile {
    int fd = -1;        // open for reading, the caller's to close; -1: none found
    int64_t size = 0;   // the file's size
    std::string path;   // the file opened; when none: the variable's value, if set
    bool named = false; // the variable named the file
    // When none was found: the first file passed by for its owner, with the
    // reason ("./tolvan.scr: owned by another user"), else empty.
    std::string skipped;
    // When none was found: the first file that is there but could not be
    // read, and why (EISDIR for a directory, EINVAL for another kind of file
    // that is not a regular one, else the error of the open: EACCES ...);
    // else empty and 0. A place that is not there is no such file.
    std::string unreadable;
    int unreadableCode = 0;
};

// Opens the first place of `which` that holds a regular file it may use.
FoundFile openProgramFile(ProgramFile which, const PathRules& rules = hostPathRules);

// The path of the file openProgramFile finds for `which`, without keeping it
// open; empty when none is found, and then `found` says why.
std::string programFilePath(ProgramFile which, FoundFile& found);

// "Unable to open tolvan.scr", with the first file skipped (for its owner,
// or one there that cannot be read) and why in brackets, or "Unable to open
// PATH" for a file the variable names, with ": REASON" when it is there but
// cannot be read (a directory: "Is a directory").
std::string programFileMissing(ProgramFile which, const FoundFile& found);

// The user's own place of `which`: $XDG_CONFIG_HOME/tolvane/NAME, by
// default ~/.config/tolvane/NAME. None without HOME (and without an
// absolute XDG_CONFIG_HOME).
std::optional<std::string> ownProgramFilePath(ProgramFile which);

// Where a save of the user-program file writes, and what it starts from.
struct SaveTarget {
    std::string path;
    // A file to take the bytes from while `path` does not exist yet: the
    // shared file that was read, which this user cannot write.
    std::string startFrom;
};

// The file the next save writes: the variable's file when set; else the
// file the lookup finds, when this user can write it; else the user's own
// place, its folder made (mode 0700) when missing, starting from the file
// found. DOS rules: the file found, else one here when there is a PATH.
// None when there is nowhere to write; `why` then learns the reason: no
// home to make the user's own file in (code ENOENT, no path), or the
// folder of the user's own file that could not be made (its error, and the
// file's path).
struct NoSaveTarget {
    int code = 0;
    std::string path;
};
std::optional<SaveTarget> userProgramsSaveTarget(const PathRules& rules = hostPathRules,
                                                 NoSaveTarget* why = nullptr);

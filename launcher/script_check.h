// The screen-script checker behind tolvan-check: reads a script with the
// program's own reader and tables, without any terminal, and reports the
// reader's error with its reason, or the things that would go wrong only
// when the script runs (missing popups and fields, screen edges, buffers,
// hot keys, the user-program heading).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// An error: the program will not start or not run. A warning: something
// the user will meet. A note: worth knowing, nothing goes wrong.
enum class CheckSeverity { error, warning, note };

struct CheckDiagnostic {
    std::string file; // as given or as found along PATH
    int line;         // physical line, 1-based; 0 for the file as a whole
    int column;       // character in the line, 1-based; 0 with line 0
    CheckSeverity severity;
    std::string message; // UTF-8
};

struct CheckOptions {
    // The login always comes from the command line: "popLogin" is never
    // opened.
    bool commandLineLogin = false;
};

// Checks the script at `scriptPath` (named `shownName` in diagnostics),
// with "toluser.scr" found as the reader finds it; `userFile`, when given,
// learns the user-program file that was checked (empty: none). Diagnostics
// come in the order of their files and lines.
std::vector<CheckDiagnostic> checkScreenScript(const char* scriptPath, const char* shownName,
                                               const CheckOptions& options = {},
                                               std::string* userFile = nullptr);

// "FILE:LINE:COLUMN: error|warning|note: ..." lines ("FILE: ..." for the
// file as a whole), then a summary line for each file checked: the script,
// the user-program file when one was checked, and any other file a
// diagnostic names, each with its own counts.
void printCheckReport(FILE* out, const std::vector<CheckDiagnostic>& diagnostics,
                      const std::string& scriptName, const std::string& userFile = {});

// 2 with any error, 1 with warnings, 0 with notes only or nothing.
int checkExitStatus(const std::vector<CheckDiagnostic>& diagnostics);

// The whole program: `tolvan-check [--command-line-login] [FILE]`. Returns
// the exit status.
int tolvanCheckMain(int argc, char** argv, FILE* out);

// Where the launcher finds `name` ("tolvan.scr" or "toluser.scr") for
// reading; empty when there is none.
std::string locateAlongPath(const char* name);

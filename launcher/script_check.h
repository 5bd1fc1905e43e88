// The screen-script checker behind tolvan-check: reads a script with the
// program's own reader and tables, without any terminal, and reports the
// reader's error with its reason, or the things that would go wrong only
// when the script runs (missing popups and fields, screen edges, buffers,
// hot keys, the user-program heading).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum class CheckSeverity { error, warning };

struct CheckDiagnostic {
    std::string file; // as given or as found along PATH
    int line;         // physical line, 1-based; 0 for the file as a whole
    CheckSeverity severity;
    std::string message; // UTF-8
};

// Checks the script at `scriptPath` (named `shownName` in diagnostics),
// with "toluser.scr" found as the reader finds it. Diagnostics come in the
// order of their files and lines.
std::vector<CheckDiagnostic> checkScreenScript(const char* scriptPath, const char* shownName);

// "FILE:LINE: error: ..." / "FILE:LINE: warning: ..." lines, then the
// one-line summary.
void printCheckReport(FILE* out, const std::vector<CheckDiagnostic>& diagnostics,
                      const std::string& summaryName);

// 0 clean, 1 warnings only, 2 any error.
int checkExitStatus(const std::vector<CheckDiagnostic>& diagnostics);

// The whole program: `tolvan-check [FILE]`. Returns the exit status.
int tolvanCheckMain(int argc, char** argv, FILE* out);

// Where the launcher finds `name` ("tolvan.scr" or "toluser.scr") for
// reading; empty when there is none.
std::string locateAlongPath(const char* name);

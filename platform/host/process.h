// Starting a child process and waiting for it, the way the launcher hands the
// terminal to a tool: the child gets the default actions for the job-control
// and interrupt signals and an empty signal mask, stays in our process group
// (so Ctrl-C and Ctrl-Z reach it), and we ignore SIGINT and SIGQUIT until it
// has ended, as system() does.
#pragma once

#include <string>
#include <vector>

// Result of startProcessAndWait when the program could not be started.
constexpr int processNotStarted = -1;

// Starts the file `path` (no search) with `args` as its argument vector
// (args[0] included) and our environment and current directory, and waits
// for it. Returns the exit code (0..255), 0x100 | N for a child ended by
// signal N, or processNotStarted with the reason in *startError (ENOENT
// when the file does not exist).
int startProcessAndWait(const std::string& path, const std::vector<std::string>& args,
                        int* startError = nullptr);

// The terminal the children started from now on share with the launcher
// (-1: none), set by the terminal device when it hands the terminal over.
// The wait looks after it when a child stops on its own, as a shell with job
// control does for a stopped job: the terminal's foreground and modes go back
// to the launcher, which stops with its process group; once the launcher is
// continued in the foreground, the child gets them back and is continued.
void processSetTerminal(int fd);

// True when `path` names something other than a directory that exists.
bool programFileExists(const std::string& path);

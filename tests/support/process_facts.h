// What tests read about a terminal or a process from outside: the modes a
// new pseudo-terminal starts with, and a process's state in /proc.
#pragma once

#include <cstdio>
#include <cstring>
#include <pty.h>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

// The modes a new pseudo-terminal starts with: what a program run in one
// finds, and must leave.
inline termios startupModes() {
    int master = -1, slave = -1;
    termios t{};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &t);
        close(slave);
        close(master);
    }
    return t;
}

// The state letter of /proc/<pid>/stat ('T' stopped, 'Z' ended and not yet
// reaped), 0 once the process is gone.
inline char processState(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[512] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(buf, ')');
    return close && close + 2 < buf + n ? close[2] : 0;
}

// The first child of `parent` as /proc lists it, -1 when it has none.
inline pid_t firstChild(pid_t parent) {
    std::string path =
        "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    std::FILE* f = std::fopen(path.c_str(), "r");
    int pid = -1;
    if (f) {
        if (std::fscanf(f, "%d", &pid) != 1) pid = -1;
        std::fclose(f);
    }
    return pid;
}

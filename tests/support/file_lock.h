// Another program holding a file's lock, as tests of a save that must wait
// for it need: a child process that keeps flock(LOCK_EX) on the file, and a
// look in /proc at whether a process has a file open.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// A child that holds the exclusive lock on `path` from the moment the
// constructor returns: until release() or the object's end, or for `holdMs`
// when that is given (>= 0).
struct LockHolder {
    pid_t pid = -1;
    int control = -1; // closing it lets the child go
    bool locked = false;

    explicit LockHolder(const std::string& path, int holdMs = -1) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            char answer = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
            (void)!write(ready[1], &answer, 1);
            pollfd wait{go[0], POLLIN, 0};
            while (poll(&wait, 1, holdMs) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        control = go[1];
        char answer = 0;
        locked = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'L';
        close(ready[0]);
        if (!locked) ADD_FAILURE() << "no lock on " << path;
    }
    void release() {
        if (control >= 0) close(control);
        control = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};

// Whether process `pid` has `path` open (a save or an append keeps the file
// open while it waits for the lock).
inline bool hasFileOpen(pid_t pid, const std::string& path) {
    char wanted[PATH_MAX];
    if (!realpath(path.c_str(), wanted)) return false;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[PATH_MAX];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::string(target) == wanted) found = true;
    }
    closedir(d);
    return found;
}

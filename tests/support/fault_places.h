// Places where writing a file fails, for tests of what a save or an append
// leaves behind: a tiny tmpfs that fills up (mounting needs root), and a
// piece of a test run as an unprivileged user, so that read-only files and
// directories stop it even when the tests run as root.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A tmpfs of `bytes` mounted on `path` (made here) while the object lives;
// `skipReason` says why not when it could not be mounted.
struct SmallTmpfs {
    std::string path;
    std::string skipReason;
    SmallTmpfs(const std::string& where, size_t bytes) : path(where) {
        if (geteuid() != 0) {
            skipReason = "mounting a small tmpfs needs root";
            return;
        }
        mkdir(path.c_str(), 0755);
        std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            skipReason = std::string("a small tmpfs could not be mounted: ") + std::strerror(errno);
    }
    bool mounted() const { return skipReason.empty(); }
    ~SmallTmpfs() {
        if (mounted()) umount2(path.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

// Fills the file system that holds `dir` with one file until it is full.
inline void fillFileSystem(const std::string& dir) {
    FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    while (std::fputc(0, f) != EOF) {
    }
    std::fclose(f);
}

// The user the unprivileged part runs as.
constexpr uid_t unprivilegedUser = 65534;

// Runs `part` in a child process, as an unprivileged user when we are root,
// and returns what it returned (0..255), or -1 when it did not end normally.
inline int runUnprivileged(const std::function<int()>& part) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(unprivilegedUser) != 0 || setuid(unprivilegedUser) != 0))
            _exit(254);
        _exit(part());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rewriting a whole text file safely: under an advisory lock waited for a
// bounded time, through a complete new file renamed into place where that
// works, in place where the file has other names, its directory cannot be
// written or a new file could not keep its owner and group.
#include "platform/host/file_rewrite.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

#include "platform/host/pending_file.h"
#include "platform/host/signals.h"

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileLock::~FileLock() {
    if (fd >= 0) close(fd);
}

std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        std::string next(target, static_cast<size_t>(n));
        path = next[0] == '/' ? next : directoryOf(path) + "/" + next;
    }
    return path; // a loop of links: opening it fails
}

namespace {

// The lock is tried again and again rather than waited for in flock(2):
// the handlers restart an interrupted call, so a signal would not end a
// blocking wait. Between tries the wait is on the signals' wake-up pipe, so
// a signal ends it at once; the tries come closer at first, as a save's
// lock goes within milliseconds.
bool lockBefore(int fd, long long deadline) {
    int pause = 1;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (signalCutsWait()) {
            errno = EINTR;
            return false;
        }
        long long left = deadline - nowMs();
        if (left <= 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        pollfd wake{signalWakeFd(), POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(left < pause ? left : pause)) > 0)
            signalsDrainWake(); // the notes stay for the normal flow
        if (pause < 50) pause *= 2;
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameOwner(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

} // namespace

bool waitForLock(int fd, int limitMs) {
    return lockBefore(fd, nowMs() + limitMs);
}

bool lockFile(const std::string& path, FileLock& lock) {
    const long long deadline = nowMs() + lockWaitLimitMs;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) return false;
        const bool exists = fd >= 0;
        if (!exists) fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A directory this user may write but not read gets its file all the
        // same, without the lock.
        if (fd < 0) return !exists && errno == EACCES;
        struct stat held {};
        if (fstat(fd, &held) != 0 || (exists && !S_ISREG(held.st_mode)) ||
            !lockBefore(fd, deadline)) {
            close(fd);
            return false;
        }
        // Another save may have put a new file in place meanwhile.
        struct stat now {};
        bool there = stat(path.c_str(), &now) == 0;
        if (exists ? there && sameFile(now, held) : !there) {
            lock.fd = fd;
            lock.path = path;
            lock.exists = exists;
            lock.st = held;
            return true;
        }
        close(fd);
    }
    return false;
}

namespace {

bool readAll(int fd, std::string& out) {
    out.clear();
    char block[8192];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(block, static_cast<size_t>(n));
    }
}

bool writeAll(int fd, std::string_view bytes, off_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Rewrites the file where it stands, for a file with other names (hard
// links) or in a directory this user cannot write. On any failure the old
// bytes are written back.
bool rewriteInPlace(const std::string& path, const std::string& bytes, const std::string& old) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    auto put = [&](const std::string& text) {
        return writeAll(fd, text, 0) && ftruncate(fd, static_cast<off_t>(text.size())) == 0 &&
               fsync(fd) == 0;
    };
    bool ok = put(bytes);
    if (!ok) put(old);
    return close(fd) == 0 && ok;
}

enum class Replaced { yes, no, otherOwner };

// Replaces the file by a complete new one: a temporary file beside it,
// written, synced and renamed over it with the old file's owner, group and
// permissions (a new file gets 0666 less the umask). The temporary file is
// named where a terminating signal removes it. A new file that cannot have
// the old one's owner and group (only root may give a file away; a user
// may give one to a group of theirs) is not put in its place: the other
// users who share the file would lose it (otherOwner).
Replaced replaceByRename(const std::string& path, const std::string& bytes, const FileLock& lock) {
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = lock.exists ? (lock.st.st_mode & 07777) : (0666 & ~mask);

    std::string temp = path + ".XXXXXX";
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) tolvane::setPendingTempFile(temp.c_str());
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) return Replaced::no;

    // The owner first: a change of owner may clear the set-id bits.
    struct stat made {};
    bool ok = fstat(fd, &made) == 0;
    if (ok && lock.exists && !sameOwner(made, lock.st)) {
        (void)!fchown(fd, lock.st.st_uid, lock.st.st_gid); // whether it took, fstat says
        ok = fstat(fd, &made) == 0;
    }
    const bool keepsOwner = !lock.exists || (ok && sameOwner(made, lock.st));
    ok = ok && keepsOwner && fchmod(fd, mode) == 0;
    ok = ok && writeAll(fd, bytes, 0) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    tolvane::clearPendingTempFile();
    if (!ok) return keepsOwner ? Replaced::no : Replaced::otherOwner;
    // Make the rename itself durable; the new file is in place either way.
    int dirFd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return Replaced::yes;
}

} // namespace

bool readLockedFile(const FileLock& lock, std::string& bytes) {
    bytes.clear();
    return !lock.exists || readAll(lock.fd, bytes);
}

bool rewriteLockedFile(const FileLock& lock, const std::string& bytes, const std::string& old) {
    const std::string& path = lock.path;
    if (lock.exists && access(path.c_str(), W_OK) != 0) return false;
    std::string dir = directoryOf(path);
    bool inPlace = lock.exists && (lock.st.st_nlink > 1 || access(dir.c_str(), W_OK | X_OK) != 0);
    if (inPlace) return rewriteInPlace(path, bytes, old);
    switch (replaceByRename(path, bytes, lock)) {
    case Replaced::yes:
        return true;
    case Replaced::otherOwner:
        return rewriteInPlace(path, bytes, old);
    case Replaced::no:
        break;
    }
    return false;
}

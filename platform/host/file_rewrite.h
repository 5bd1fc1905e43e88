// Rewriting a whole text file safely. The caller locks the file, reads it,
// makes the new bytes and writes them; another process doing the same waits
// for the lock, so no change is lost between a read and a write.
#pragma once

#include <string>
#include <sys/stat.h>

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

// The file a name stands for: symbolic links followed, a dangling one too,
// so that a rewrite writes the link's target and keeps the link.
std::string followLinks(std::string path);

// How long a save waits for another process's lock on its file. A save
// holds the lock only while it reads, writes and syncs one small file:
// milliseconds, a second on a very busy disk. A lock held longer is not a
// save (a program that keeps the file locked) and the user is told at once
// rather than left before a screen that does not answer.
constexpr int lockWaitLimitMs = 3000;

// Takes the exclusive lock on `fd`, waiting for another holder at most
// `limitMs`. A terminating signal or SIGINT that comes meanwhile ends the
// wait at once, so that the program acts on it. False with errno
// EWOULDBLOCK when the wait ran out, EINTR when a signal ended it.
bool waitForLock(int fd, int limitMs = lockWaitLimitMs);

// An advisory lock (flock) on the file itself, or on its directory while
// there is no file yet. Closing the descriptor releases it.
struct FileLock {
    int fd = -1;
    std::string path;
    bool exists = false; // the file was there when the lock was had
    struct stat st {};
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
};

// Waits for the lock on `path` as waitForLock does, lockWaitLimitMs in all.
// False when the lock was not had, or the file is there but cannot be read
// or is no regular file. A directory that cannot be read gives no lock
// and true: the file can still be made.
bool lockFile(const std::string& path, FileLock& lock);

// The locked file's bytes (none when there is no file yet).
bool readLockedFile(const FileLock& lock, std::string& bytes);

// Puts `bytes` in the locked file's place: a temporary file beside it,
// written, synced and renamed over it with the old file's owner, group and
// permissions (a new file gets 0666 less the umask), named where a
// terminating signal removes it; or, for a file with other names (hard
// links), in a directory this user cannot write, or whose owner or group a
// new file of this user cannot have (a file shared with other users),
// written where it stands, and on any failure `old` written back. False
// when it did not work: the file holds `old`.
bool rewriteLockedFile(const FileLock& lock, const std::string& bytes, const std::string& old);

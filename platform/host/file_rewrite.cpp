// Rewriting a text file safely: under an advisory lock waited for a
// bounded time, through a complete new file renamed into place where that
// works, in place under a rollback journal where the file has other names,
// its directory cannot be written or a new file could not keep its owner and
// group.
#include "platform/host/file_rewrite.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/pending_file.h"
#include "platform/host/rewrite_journal.h"
#include "platform/host/signals.h"

struct LockedFile {
    int fd = -1;     // holds the lock; open for writing after lockFileForUpdate
    int readFd = -1; // a copy of what the file stands for, when a journal says so
    bool writable = false;
    struct stat st {}; // of `fd`
    ~LockedFile() {
        if (readFd >= 0) close(readFd);
        if (fd >= 0) close(fd);
    }
};

FileLock::FileLock() = default;
FileLock::~FileLock() = default;

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// ---- The writes of a rewrite, each one counted for tests ----

namespace {

int faultAt = 0;
bool faultCrashes = false;
int writesCounted = 0;
bool crashed = false; // a planned crash happened: nothing more is written

enum class Step { go, fail, half };

Step nextWrite() {
    if (crashed) {
        errno = EIO;
        return Step::fail;
    }
    if (++writesCounted != faultAt) return Step::go;
    errno = EIO;
    if (!faultCrashes) return Step::fail;
    crashed = true;
    return Step::half;
}

bool writeAll(int fd, std::string_view bytes, uint64_t at) {
    Step step = nextWrite();
    if (step == Step::fail) return false;
    if (step == Step::half) bytes = bytes.substr(0, bytes.size() / 2);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (step == Step::half) errno = EIO;
    return step == Step::go;
}

bool syncFile(int fd) {
    return nextWrite() == Step::go && fsync(fd) == 0;
}

bool truncateTo(int fd, uint64_t size) {
    return nextWrite() == Step::go && ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool removeFile(const std::string& path) {
    return nextWrite() == Step::go && unlink(path.c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    return nextWrite() == Step::go && std::rename(from.c_str(), to.c_str()) == 0;
}

// Makes a change of the directory's names durable.
bool syncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = syncFile(fd);
    close(fd);
    return ok;
}

bool readAt(int fd, std::string& out, uint64_t from, size_t count) {
    out.resize(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, out.data() + done, count - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO; // shorter than it was a moment ago
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::string& out) {
    out.clear();
    char block[8192];
    for (uint64_t at = 0;;) {
        ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(at));
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(block, static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameOwner(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

// ---- The lock ----

void (*lockWaitSignalHandler)() = nullptr;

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
        if (poll(&wake, 1, static_cast<int>(left < pause ? left : pause)) > 0) {
            signalsDrainWake(); // the notes stay for the normal flow
            if (lockWaitSignalHandler) lockWaitSignalHandler(); // but a stop goes now
        }
        if (pause < 50) pause *= 2;
    }
}

// ---- The journal ----
//
// One file: a header (a mark, the file's device and inode, where the saved
// bytes stood, how many), the bytes the rewrite overwrites (from there to
// the old end), and a checksum of all that. Only a journal whose checksum is
// right was complete before the file was touched.

constexpr char journalMark[8] = {'T', 'V', 'J', 'R', 'N', 'L', '0', '1'};

struct JournalHeader {
    char mark[8];
    uint64_t dev, ino, offset, saved;
};

struct Journal {
    std::string path;
    uint64_t offset = 0;
    std::string saved; // the old bytes from `offset` to the old end
};

uint64_t checksumOf(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The user's own place for journals of files in directories they cannot
// write.
std::string journalStateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/tolvane";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/tolvane";
    return {};
}

std::string journalBeside(const std::string& path) {
    return path + "-journal";
}

std::string journalInState(const struct stat& st) {
    std::string dir = journalStateDirectory();
    if (dir.empty()) return {};
    return dir + "/" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + ".journal";
}

// Makes `dir` and the directories above it that are missing, 0700.
bool makeDirectories(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string up = directoryOf(dir);
    if (up != dir && !makeDirectories(up)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class Found { none, incomplete, complete };

// A journal is acted on only when it comes from this user or from someone
// who could write the file anyway: root, its owner, anyone for a file all
// may write, one of its group (the journal made with that group) for a file
// the group may write. Anyone else who can write the directory beside it
// could otherwise plant one and have its bytes put into the file: their
// commands in another user's toluser.scr.
bool journalTrusted(const struct stat& journal, const struct stat& file) {
    uid_t by = journal.st_uid;
    if (by == geteuid() || by == 0 || by == file.st_uid || (file.st_mode & S_IWOTH)) return true;
    return (file.st_mode & S_IWGRP) && journal.st_gid == file.st_gid;
}

Found readJournal(const std::string& path, const struct stat& file, Journal& j) {
    if (path.empty()) return Found::none;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Found::none;
    struct stat st {};
    std::string bytes;
    bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && journalTrusted(st, file) &&
                readAll(fd, bytes);
    close(fd);
    if (!read) return Found::none;
    JournalHeader h{};
    if (bytes.size() < sizeof h + sizeof(uint64_t)) return Found::incomplete;
    std::memcpy(&h, bytes.data(), sizeof h);
    uint64_t sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
    if (std::memcmp(h.mark, journalMark, sizeof h.mark) != 0 ||
        h.saved != bytes.size() - sizeof h - sizeof sum ||
        sum != checksumOf(std::string_view(bytes).substr(0, bytes.size() - sizeof sum)))
        return Found::incomplete;
    // A journal of another file (the name now stands for a new one) is not
    // this file's to act on.
    if (h.dev != static_cast<uint64_t>(file.st_dev) || h.ino != static_cast<uint64_t>(file.st_ino))
        return Found::none;
    j.path = path;
    j.offset = h.offset;
    j.saved = bytes.substr(sizeof h, h.saved);
    return Found::complete;
}

bool anyJournal(const std::string& path, const struct stat& file) {
    struct stat st {};
    if (lstat(journalBeside(path).c_str(), &st) == 0) return true;
    std::string inState = journalInState(file);
    return !inState.empty() && lstat(inState.c_str(), &st) == 0;
}

// Writes the journal of a rewrite of `path` from `offset` on, where `saved`
// stands now: beside the file when its directory takes it, else in the
// user's state directory; synced, with the directory that holds it.
PlatformResult writeJournal(const std::string& path, const struct stat& file, uint64_t offset,
                            std::string_view saved, std::string& journal) {
    std::string dir = directoryOf(path);
    if (access(dir.c_str(), W_OK | X_OK) == 0) {
        journal = journalBeside(path);
    } else {
        journal = journalInState(file);
        if (journal.empty() || !makeDirectories(directoryOf(journal)))
            return platformFailure(errno, "journal");
        dir = directoryOf(journal);
    }
    int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return platformFailure(errno, "journal");
    // Whoever may read the file may read what it held.
    (void)fchmod(fd, 0600 | (file.st_mode & 0044));
    JournalHeader h{};
    std::memcpy(h.mark, journalMark, sizeof h.mark);
    h.dev = static_cast<uint64_t>(file.st_dev);
    h.ino = static_cast<uint64_t>(file.st_ino);
    h.offset = offset;
    h.saved = saved.size();
    std::string record(reinterpret_cast<const char*>(&h), sizeof h);
    record += saved;
    uint64_t sum = checksumOf(record);
    record.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    bool ok = writeAll(fd, record, 0) && syncFile(fd);
    int err = errno;
    ok = close(fd) == 0 && ok;
    ok = ok && syncDirectory(dir);
    if (!ok) {
        err = err ? err : errno;
        removeFile(journal); // an incomplete journal: the file is not touched
        return platformFailure(err, "journal");
    }
    return {};
}

// The old bytes back in the file open for writing as `fd`.
bool rollBack(int fd, uint64_t offset, std::string_view saved) {
    return writeAll(fd, saved, offset) && truncateTo(fd, offset + saved.size()) && syncFile(fd);
}

bool removeJournal(const std::string& journal) {
    return removeFile(journal) && syncDirectory(directoryOf(journal));
}

// Opens `path` for writing when it is still the file `st` describes.
int openSameForWriting(const std::string& path, const struct stat& st) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat now {};
    if (fd >= 0 && (fstat(fd, &now) != 0 || !sameFile(now, st))) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the file stands for as journal `j` says: its bytes before the
// journal's offset and the saved ones after, in a temporary file. -1 when
// that cannot be made.
int copyAsJournalSays(int fd, const Journal& j) {
    FILE* temp = std::tmpfile();
    if (!temp) return -1;
    int copy = dup(fileno(temp));
    std::fclose(temp);
    if (copy < 0) return -1;
    fcntl(copy, F_SETFD, FD_CLOEXEC);
    bool ok = true;
    std::string block;
    for (uint64_t at = 0; ok && at < j.offset;) {
        size_t n = j.offset - at < 65536 ? static_cast<size_t>(j.offset - at) : 65536;
        ok = readAt(fd, block, at, n) &&
             pwrite(copy, block.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
        at += n;
    }
    ok = ok && pwrite(copy, j.saved.data(), j.saved.size(), static_cast<off_t>(j.offset)) ==
                   static_cast<ssize_t>(j.saved.size());
    if (!ok) {
        close(copy);
        return -1;
    }
    return copy;
}

// With the file's lock held through `fd`: a journal of it acted on. The old
// bytes go back when this process can write the file; otherwise the result
// is a copy of what the file stands for (-1: none needed, or none made).
int recoverLocked(const std::string& path, int fd, const struct stat& st) {
    for (const std::string& journal : {journalBeside(path), journalInState(st)}) {
        Journal j;
        switch (readJournal(journal, st, j)) {
        case Found::none:
            continue;
        case Found::incomplete:
            unlink(journal.c_str());
            continue;
        case Found::complete:
            break;
        }
        int w = openSameForWriting(path, st);
        bool restored = w >= 0 && rollBack(w, j.offset, j.saved);
        if (w >= 0) close(w);
        if (restored) {
            removeJournal(journal);
            return -1;
        }
        return copyAsJournalSays(fd, j);
    }
    return -1;
}

// Rewrites the locked file where it stands from `offset` on: `saved` is
// what stands there now (to the end), `replacement` what is to. Under the
// journal; on a failure the old bytes are written back.
PlatformResult writeInPlace(const FileLock& lock, uint64_t offset, std::string_view saved,
                            std::string_view replacement) {
    const LockedFile& f = *lock.held;
    // A file whose interrupted rewrite could not be taken back holds a
    // mixture: it is written again only once the journal has put it right.
    if (f.readFd >= 0) return platformFailure(EIO, "journal");
    int fd = f.writable ? f.fd : openSameForWriting(lock.path, f.st);
    if (fd < 0) return platformFailure(errno ? errno : ESTALE, "open");
    auto done = [&](PlatformResult r) {
        if (fd != f.fd) close(fd);
        return r;
    };
    std::string journal;
    if (PlatformResult r = writeJournal(lock.path, f.st, offset, saved, journal); !r)
        return done(r);
    bool ok = writeAll(fd, replacement, offset) && truncateTo(fd, offset + replacement.size()) &&
              syncFile(fd);
    // A journal left behind would take the change back: without it gone,
    // the change is taken back now.
    ok = ok && removeJournal(journal);
    if (ok) return done({});
    int err = errno;
    if (rollBack(fd, offset, saved)) removeJournal(journal);
    return done(platformFailure(err, "write"));
}

PlatformResult rewriteInPlace(const FileLock& lock, const std::string& bytes,
                              const std::string& old) {
    size_t same = 0;
    while (same < bytes.size() && same < old.size() && bytes[same] == old[same])
        ++same;
    if (same == bytes.size() && same == old.size()) return {};
    return writeInPlace(lock, same, std::string_view(old).substr(same),
                        std::string_view(bytes).substr(same));
}

// ---- A new file renamed into place ----

enum class Replaced { yes, no, otherOwner };

// The name a save's temporary file has: the file's name, a dot and six
// letters or digits.
bool isSaveTempName(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + 7 || name.substr(0, base.size()) != base ||
        name[base.size()] != '.')
        return false;
    for (char c : name.substr(base.size() + 1))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Temporary files of saves of `path` that were killed before they could
// remove theirs: under the lock no save is writing one, and a minute keeps
// clear of any doubt.
void removeStaleTempFiles(const std::string& path) {
    std::string dir = directoryOf(path);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const time_t before = time(nullptr) - 60;
    while (dirent* e = readdir(d)) {
        if (!isSaveTempName(e->d_name, base)) continue;
        std::string temp = dir + "/" + e->d_name;
        struct stat st {};
        if (lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < before)
            unlink(temp.c_str());
    }
    closedir(d);
}

// Replaces the file by a complete new one: a temporary file beside it,
// written, synced and renamed over it with the old file's owner, group and
// permissions (a new file gets 0666 less the umask). The temporary file is
// named where a terminating signal removes it. A new file that cannot have
// the old one's owner and group (only root may give a file away; a user
// may give one to a group of theirs) is not put in its place: the other
// users who share the file would lose it (otherOwner).
Replaced replaceByRename(const std::string& path, const std::string& bytes, const FileLock& lock,
                         int& err) {
    const struct stat* old = lock.exists ? &lock.held->st : nullptr;
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = old ? (old->st_mode & 07777) : (0666 & ~mask);

    std::string temp = path + ".XXXXXX";
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) tolvane::setPendingTempFile(temp.c_str());
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        err = errno;
        return Replaced::no;
    }

    // The owner first: a change of owner may clear the set-id bits.
    struct stat made {};
    bool ok = fstat(fd, &made) == 0;
    if (ok && old && !sameOwner(made, *old)) {
        (void)!fchown(fd, old->st_uid, old->st_gid); // whether it took, fstat says
        ok = fstat(fd, &made) == 0;
    }
    const bool keepsOwner = !old || (ok && sameOwner(made, *old));
    ok = ok && keepsOwner && fchmod(fd, mode) == 0;
    ok = ok && writeAll(fd, bytes, 0) && syncFile(fd);
    err = errno;
    ok = close(fd) == 0 && ok;
    ok = ok && renameFile(temp, path);
    if (!ok) {
        err = err ? err : errno;
        removeFile(temp);
    }
    tolvane::clearPendingTempFile();
    if (!ok) return keepsOwner ? Replaced::no : Replaced::otherOwner;
    // Make the rename itself durable; the new file is in place either way.
    syncDirectory(directoryOf(path));
    return Replaced::yes;
}

// Where a DOS text reader of `fd` stops: the first Ctrl-Z, else the end.
bool endOfTextMark(int fd, uint64_t size, uint64_t& mark) {
    char block[4096];
    for (uint64_t at = 0; at < size;) {
        ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (auto* z = static_cast<const char*>(std::memchr(block, 0x1A, static_cast<size_t>(n)))) {
            mark = at + static_cast<uint64_t>(z - block);
            return true;
        }
        at += static_cast<uint64_t>(n);
    }
    mark = size;
    return true;
}

PlatformResult lockPath(const std::string& path, FileLock& lock, bool update) {
    const long long deadline = nowMs() + lockWaitLimitMs;
    const int flags = update ? O_RDWR | O_CREAT : O_RDONLY;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && (update || errno != ENOENT)) return platformFailure(errno, "open");
        const bool exists = fd >= 0;
        if (!exists) fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A directory this user may write but not read gets its file all the
        // same, without the lock.
        if (fd < 0)
            return !exists && errno == EACCES ? PlatformResult{} : platformFailure(errno, "open");
        struct stat held {};
        if (fstat(fd, &held) != 0) {
            int err = errno;
            close(fd);
            return platformFailure(err, "open");
        }
        if (exists && !S_ISREG(held.st_mode)) {
            close(fd);
            return S_ISDIR(held.st_mode) ? platformFailure(EISDIR, "open")
                                         : platformFailure(EINVAL, "not a regular file");
        }
        if (!lockBefore(fd, deadline)) {
            int err = errno;
            close(fd);
            return platformFailure(err, "lock");
        }
        // Another save may have put a new file in place meanwhile.
        struct stat now {};
        bool there = stat(path.c_str(), &now) == 0;
        if (exists ? there && sameFile(now, held) : !there) {
            lock.path = path;
            lock.exists = exists;
            lock.held = std::make_unique<LockedFile>();
            lock.held->fd = fd;
            lock.held->writable = update;
            if (exists) {
                lock.held->readFd = recoverLocked(path, fd, held);
                fstat(fd, &held); // a rollback changes the size
            }
            lock.held->st = held;
            return {};
        }
        close(fd);
    }
    return platformFailure(EAGAIN, "lock");
}

} // namespace

void setLockWaitSignalHandler(void (*handler)()) {
    lockWaitSignalHandler = handler;
}

void setRewriteFault(int at, bool crash) {
    faultAt = at;
    faultCrashes = crash;
    writesCounted = 0;
    crashed = false;
}

int rewriteWritesCounted() {
    return writesCounted;
}

PlatformResult lockFile(const std::string& path, FileLock& lock) {
    return lockPath(path, lock, false);
}

PlatformResult lockFileForUpdate(const std::string& path, FileLock& lock) {
    return lockPath(path, lock, true);
}

PlatformResult readLockedFile(const FileLock& lock, std::string& bytes) {
    bytes.clear();
    if (!lock.exists || !lock.held) return {};
    const LockedFile& f = *lock.held;
    if (!readAll(f.readFd >= 0 ? f.readFd : f.fd, bytes)) return platformFailure(errno, "read");
    return {};
}

FILE* streamOfLockedFile(const FileLock& lock) {
    if (!lock.held) return nullptr;
    const LockedFile& f = *lock.held;
    int fd = fcntl(f.readFd >= 0 ? f.readFd : f.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    FILE* stream = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
    if (!stream) close(fd);
    return stream;
}

PlatformResult rewriteLockedFile(const FileLock& lock, const std::string& bytes,
                                 const std::string& old) {
    const std::string& path = lock.path;
    if (lock.exists && access(path.c_str(), W_OK) != 0) return platformFailure(errno, "write");
    const bool dirWritable = access(directoryOf(path).c_str(), W_OK | X_OK) == 0;
    if (dirWritable && lock.held) removeStaleTempFiles(path);
    const bool inPlace = lock.exists && (lock.held->st.st_nlink > 1 || !dirWritable);
    if (inPlace) return rewriteInPlace(lock, bytes, old);
    int err = 0;
    switch (replaceByRename(path, bytes, lock, err)) {
    case Replaced::yes:
        return {};
    case Replaced::otherOwner:
        return rewriteInPlace(lock, bytes, old);
    case Replaced::no:
        break;
    }
    return platformFailure(err, "write");
}

PlatformResult insertBeforeTextEnd(const FileLock& lock, std::string_view line, size_t maxTail) {
    if (!lock.held || !lock.exists) return platformFailure(EBADF, "open");
    const LockedFile& f = *lock.held;
    struct stat st {};
    uint64_t mark = 0;
    if (fstat(f.fd, &st) != 0 || !endOfTextMark(f.fd, static_cast<uint64_t>(st.st_size), mark))
        return platformFailure(errno, "read");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size - mark > maxTail) return platformFailure(EFBIG, "read");
    std::string tail, before;
    if (!readAt(f.fd, tail, mark, static_cast<size_t>(size - mark)) ||
        (mark > 0 && !readAt(f.fd, before, mark - 1, 1)))
        return platformFailure(errno, "read");
    std::string with;
    if (!before.empty() && before[0] != '\n') with += '\n';
    with += line;
    with += tail;
    return writeInPlace(lock, mark, tail, with);
}

int readThroughJournal(const char* path, int fd, int64_t* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !anyJournal(path, st)) return fd;
    // A save of this process or another may be at work: its lock is waited
    // for. Without it, a complete journal is read and nothing is changed.
    const bool locked = lockBefore(fd, nowMs() + lockWaitLimitMs);
    int copy = -1;
    if (locked) {
        copy = recoverLocked(path, fd, st);
        flock(fd, LOCK_UN);
    } else {
        for (const std::string& journal : {journalBeside(path), journalInState(st)}) {
            Journal j;
            if (readJournal(journal, st, j) == Found::complete) {
                copy = copyAsJournalSays(fd, j);
                break;
            }
        }
    }
    if (copy >= 0) {
        close(fd);
        fd = copy;
    }
    if (size && fstat(fd, &st) == 0) *size = st.st_size;
    return fd;
}

// Rewriting a text file safely. The caller locks the file, reads it, makes
// the new bytes and writes them; another process doing the same waits for
// the lock, so no change is lost between a read and a write.
//
// A rewrite that cannot put a complete new file in the old one's place
// writes where the file stands, under a rollback journal: first the bytes it
// will overwrite, with where they stood and the old length, synced; then the
// new bytes, synced; then the journal goes. A journal left by a process that
// was killed (or a machine that went down) puts the old bytes back the next
// time the file is opened for reading or locked for a save, so the file is
// always either the old one or the new one. The journal goes beside the
// file ("NAME-journal") when its directory takes it, else into the user's
// state directory ($XDG_STATE_HOME/tolvane, by default
// ~/.local/state/tolvane) under the file's device and inode.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

// The file a name stands for: symbolic links followed, a dangling one too,
// so that a rewrite writes the link's target and keeps the link.
std::string followLinks(std::string path);

// How long a save waits for another process's lock on its file. A save
// holds the lock only while it reads, writes and syncs one small file:
// milliseconds, a second on a very busy disk. A lock held longer is not a
// save (a program that keeps the file locked) and the user is told at once
// rather than left before a screen that does not answer. A terminating
// signal or SIGINT that comes meanwhile ends the wait at once, so that the
// program acts on it: the failure's code is then EINTR, and EWOULDBLOCK when
// the wait ran out.
constexpr int lockWaitLimitMs = 3000;

// What a wait for a lock does when a signal comes meanwhile: a stop (Ctrl-Z
// from outside, SIGTSTP) or a continue after SIGSTOP is acted on at once by
// whoever holds the terminal (it is given back before the process stops,
// and taken again once continued in the foreground), and the wait goes on.
// Without a handler the signals' notes wait for the normal flow.
void setLockWaitSignalHandler(void (*handler)());

// An advisory lock (flock) on the file itself, or on its directory while
// there is no file yet. Released when the object goes.
struct LockedFile; // what the platform keeps of the open file
struct FileLock {
    std::string path;
    bool exists = false; // the file was there when the lock was had
    std::unique_ptr<LockedFile> held;
    FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
};

// Waits for the lock on `path`, lockWaitLimitMs in all. Fails when the lock
// was not had, or the file is there but cannot be read or is no regular
// file (a directory: code EISDIR; else "not a regular file", code EINVAL). A directory that cannot
// be read gives no lock and no failure: the file can still be made. A journal left by an
// interrupted rewrite is acted on first.
PlatformResult lockFile(const std::string& path, FileLock& lock);

// The same for a file that is appended to where it stands: it is opened
// for writing, and made (0666 less the umask) when it is not there.
PlatformResult lockFileForUpdate(const std::string& path, FileLock& lock);

// The locked file's bytes (none when there is no file yet).
PlatformResult readLockedFile(const FileLock& lock, std::string& bytes);

// The locked file for reading from its start; null when it cannot be had.
// Closing it leaves the lock.
FILE* streamOfLockedFile(const FileLock& lock);

// Puts `bytes` in the locked file's place: a temporary file beside it,
// written, synced and renamed over it with the old file's owner, group and
// permissions (a new file gets 0666 less the umask), named where a
// terminating signal removes it; or, for a file with other names (hard
// links), in a directory this user cannot write, or whose owner or group a
// new file of this user cannot have (a file shared with other users),
// written where it stands under the journal. `old` is what the file holds.
// On failure the file holds `old`. Temporary files of saves that were
// killed, older than a minute, are removed first.
PlatformResult rewriteLockedFile(const FileLock& lock, const std::string& bytes,
                                 const std::string& old);

// Puts `line` where a DOS text reader of the locked file stops (its first
// Ctrl-Z, else its end), with a line end before it when the text's last line
// has none; whatever stood from the mark on (at most `maxTail` bytes, else
// the code is EFBIG) follows it. Written in place under the journal; on
// failure the file is as it was.
PlatformResult insertBeforeTextEnd(const FileLock& lock, std::string_view line, size_t maxTail);

// ---- For tests: failures at a chosen write of a rewrite ----

// Every write, sync, truncation and removal of a rewrite and its journal is
// counted from 1. At write `at` (0: never) the operation fails with EIO and
// the rewrite goes on as after any failure (`crash` false), or only half of
// its bytes are written and nothing more happens to any file, as if the
// process had been killed there (`crash` true), until the next call.
void setRewriteFault(int at, bool crash);
// The writes counted since the last setRewriteFault.
int rewriteWritesCounted();

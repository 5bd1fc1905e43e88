// A file being written that must not outlive the program: a save's temporary
// file. The save names it while it exists; a terminating signal removes it
// before the process ends. One at a time is enough: saves do not nest.
#pragma once

namespace tolvane {

// Remembers `path` (copied into static storage; longer paths than the
// storage holds are not remembered and so not removed by a signal).
void setPendingTempFile(const char* path);
// The save has renamed or removed the file itself.
void clearPendingTempFile();
// Removes the remembered file, if any. Async-signal-safe: only unlink(2).
void removePendingTempFile();

} // namespace tolvane

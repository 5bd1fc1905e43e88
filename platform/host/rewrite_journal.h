// The rollback journal of a rewrite in place, as the platform's own file
// openers see it: a file opened for reading is read as the journal says it
// stands, whatever rewrite was interrupted in it.
#pragma once

#include <cstdint>

// Given `fd`, just opened for reading from `path` (a regular file): when a
// complete journal of an interrupted rewrite belongs to the file, the file's
// lock is waited for (the bounded wait of a save), the journal looked at
// again and the old bytes put back if this process can write the file;
// otherwise the result is a descriptor of a temporary copy with the old
// bytes in their place, `fd` closed, and `size` (when given) its size. An
// incomplete journal is removed: the file was never touched. Without a
// journal, `fd` itself.
int readThroughJournal(const char* path, int fd, int64_t* size);

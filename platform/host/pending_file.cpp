// A save's temporary file, remembered where a signal handler can reach it.
#include "platform/host/pending_file.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace tolvane {
namespace {

// Plain storage only: read from signal handlers.
char pendingPath[4096];
volatile sig_atomic_t pendingSet = 0;

} // namespace

void setPendingTempFile(const char* path) {
    pendingSet = 0;
    size_t n = std::strlen(path);
    if (n >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path, n + 1);
    pendingSet = 1;
}

void clearPendingTempFile() {
    pendingSet = 0;
}

void removePendingTempFile() {
    if (pendingSet) {
        pendingSet = 0;
        unlink(pendingPath);
    }
}

} // namespace tolvane

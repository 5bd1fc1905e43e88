// The script arena: blocks of 2000, then 500 bytes, served back to back;
// a request larger than the block size gets a block of its own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "screen_script/screen_model.h"

ScriptArena scriptArena = {nullptr, 0};

// Where blocks come from; tests put a refusing heap here.
void* (*arenaHeapAlloc)(size_t) = std::malloc;

namespace {

// Every block ever taken, so that the model stays reachable and tests can
// give it all back.
std::vector<void*>& arenaBlocks() {
    // Never destroyed: the blocks must stay reachable until the process ends.
    static auto* blocks = new std::vector<void*>;
    return *blocks;
}

bool haveBlock = false;

// Requests are rounded up so every record is aligned for its pointers; the
// last request a block serves may take its unaligned remainder.
constexpr size_t arenaAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;

size_t alignedSize(size_t n) {
    return (n + arenaAlign - 1) & ~(arenaAlign - 1);
}

// Serves n bytes from the current block, which has room for them.
void* serve(size_t n) {
    size_t step = std::min(alignedSize(n), scriptArena.freeBytes);
    char* p = scriptArena.freePtr;
    scriptArena.freePtr += step;
    scriptArena.freeBytes -= step;
    return p;
}

void* takeBlock(size_t size) {
    void* block = arenaHeapAlloc(size);
    if (!block) throw ScriptAbort{4};
    try {
        arenaBlocks().push_back(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        throw ScriptAbort{4};
    }
    return block;
}

} // namespace

void* arenaAlloc(size_t n) {
    if (haveBlock && n <= scriptArena.freeBytes) return serve(n);
    size_t blockSize = haveBlock ? arenaNextBlock : arenaFirstBlock;
    if (n > blockSize) return takeBlock(n);
    scriptArena.freePtr = static_cast<char*>(takeBlock(blockSize));
    scriptArena.freeBytes = blockSize;
    haveBlock = true;
    return serve(n);
}

char* arenaStrdup(const char* s) {
    size_t len = std::strlen(s) + 1;
    char* copy = static_cast<char*>(arenaAlloc(len));
    std::memcpy(copy, s, len);
    return copy;
}

void resetScriptArena() {
    for (void* block : arenaBlocks())
        std::free(block);
    arenaBlocks().clear();
    scriptArena = {nullptr, 0};
    haveBlock = false;
}

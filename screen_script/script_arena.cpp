// The script arena: blocks of 2000, then 500 bytes, served back to back;
// a request larger than the block size gets a block of its own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/data_section.h"
#include "screen_script/screen_model.h"

IN_DATA_SECTION ScriptArena scriptArena = {nullptr, 0};

// Where blocks come from; tests put a refusing heap here.
void* (*arenaHeapAlloc)(size_t) = std::malloc;

namespace {

// Every block ever taken, so that the model stays reachable and tests can
// give it all back.
// Never destroyed: the blocks must stay reachable until the process ends.
IN_DATA_SECTION std::vector<void*>* blockList = nullptr;

std::vector<void*>& arenaBlocks() {
    if (!blockList) {
        // Room for the blocks of a script of a few hundred lines at once.
        blockList = new std::vector<void*>;
        blockList->reserve(64);
    }
    return *blockList;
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

void* arenaAllocBlock(size_t n) {
    size_t blockSize = scriptArena.freePtr ? arenaNextBlock : arenaFirstBlock;
    if (n > blockSize) return takeBlock(n);
    scriptArena.freePtr = static_cast<char*>(takeBlock(blockSize));
    scriptArena.freeBytes = blockSize;
    return arenaAlloc(n);
}

char* arenaStrdup(const char* s) {
    return arenaCopy(s, std::strlen(s));
}

void resetScriptArena() {
    for (void* block : arenaBlocks())
        std::free(block);
    arenaBlocks().clear();
    scriptArena = {nullptr, 0};
}

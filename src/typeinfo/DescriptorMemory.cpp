/*
 * Hands out zero-filled heap blocks and keeps one interlocked count of them, raised after a
 * successful allocation and lowered for a non-null free.
 */
#include "DescriptorMemory.h"

#include <cstdlib>

namespace typeinfo {

namespace {
volatile LONG g_liveBlocks = 0;
}

void* AllocZeroed(size_t bytes) noexcept {
    void* block = std::calloc(1, bytes ? bytes : 1);
    if (block) InterlockedIncrement(&g_liveBlocks);
    return block;
}

void FreeBlock(void* block) noexcept {
    if (!block) return;
    InterlockedDecrement(&g_liveBlocks);
    std::free(block);
}

LONG LiveDescriptorBlocks() noexcept { return g_liveBlocks; }

}  // namespace typeinfo

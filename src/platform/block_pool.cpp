#include "platform/block_pool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <vector>

namespace wh::detail {
namespace {

constexpr std::size_t kLine = 64;
constexpr std::size_t kGranule = 8;            // sizes are told apart to the 8 bytes
constexpr std::size_t kLargest = 4096;         // larger objects go to the heap directly
constexpr std::size_t kFirstChunkBlocks = 16;  // a size seen once costs little
constexpr std::size_t kChunkBytesMax = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// Blocks of one object size. Chunks grow from a few blocks to 64 KB, so that a kind made a
// thousand times gets long runs in order and a kind made once wastes little. Chunks stay
// until the process ends: a scene loaded again reuses them.
struct SizePool {
    std::size_t stride = 0;  // the size rounded up to whole cache lines
    FreeBlock* free = nullptr;
    std::byte* next = nullptr;  // the current chunk's first unused block
    std::byte* end = nullptr;
    std::size_t nextChunkBlocks = kFirstChunkBlocks;
};

struct Pools {
    std::mutex mutex;  // guards everything below: objects are made on any thread
    std::array<SizePool, kLargest / kGranule + 1> bySize{};
    // Every chunk, read by no one here: the leak checker finds a chunk reachable only through
    // this list once its blocks are all free (it does not follow the poisoned free lists).
    std::vector<void*> chunks;
    std::size_t blocksInUse = 0;
    std::size_t chunkBytes = 0;
};

// Never destroyed: objects may be freed by other static objects' destructors at exit.
Pools& pools() {
    static Pools* p = new Pools;
    return *p;
}

std::size_t slotOf(std::size_t bytes) {
    return (std::max<std::size_t>(bytes, 1) + kGranule - 1) / kGranule;
}

void* heapBlock(std::size_t bytes) {
    return ::operator new (bytes, std::align_val_t{kLine});
}

}  // namespace

void* poolAllocate(std::size_t bytes) {
    if (bytes > kLargest) return heapBlock(bytes);
    Pools& ps = pools();
    std::lock_guard lock(ps.mutex);
    SizePool& p = ps.bySize[slotOf(bytes)];
    if (p.stride == 0) p.stride = (slotOf(bytes) * kGranule + kLine - 1) / kLine * kLine;
    std::byte* block;
    if (p.free) {
        ASAN_UNPOISON_MEMORY_REGION(p.free, sizeof(FreeBlock));
        block = reinterpret_cast<std::byte*>(p.free);
        p.free = p.free->next;
    } else {
        if (p.next == p.end) {
            std::size_t n =
                std::max<std::size_t>(1, std::min(p.nextChunkBlocks, kChunkBytesMax / p.stride));
            std::size_t size = n * p.stride;
            ps.chunks.reserve(ps.chunks.size() + 1);
            auto* chunk = static_cast<std::byte*>(heapBlock(size));
            ps.chunks.push_back(chunk);
            ps.chunkBytes += size;
            p.next = chunk;
            p.end = chunk + size;
            p.nextChunkBlocks = n * 2;
            ASAN_POISON_MEMORY_REGION(chunk, size);
        }
        block = p.next;
        p.next += p.stride;
    }
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    ++ps.blocksInUse;
    return block;
}

void poolRelease(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes > kLargest) {
        ::operator delete (block, std::align_val_t{kLine});
        return;
    }
    Pools& ps = pools();
    std::lock_guard lock(ps.mutex);
    SizePool& p = ps.bySize[slotOf(bytes)];
    // A freed block is poisoned whole, so that a use after free is caught in checked builds.
    ASAN_POISON_MEMORY_REGION(block, p.stride);
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(FreeBlock));
    auto* f = static_cast<FreeBlock*>(block);
    f->next = p.free;
    p.free = f;
    ASAN_POISON_MEMORY_REGION(block, sizeof(FreeBlock));
    --ps.blocksInUse;
}

PoolStats poolStats() {
    Pools& ps = pools();
    std::lock_guard lock(ps.mutex);
    return {ps.blocksInUse, ps.chunkBytes};
}

}  // namespace wh::detail

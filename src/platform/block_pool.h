#pragma once
// Memory for the many small objects of a scene that the frame's passes walk one after another
// (scene objects, components, the physics' slots): objects of one size come from the same
// chunks, in the order they are made, each on its own cache lines. A herd's agents, colliders
// and bodies then lie side by side instead of spread over the heap between each other's
// neighbours, and a pass over them reads memory in order.
#include <cstddef>

namespace wh::detail {

// A block of at least `bytes`, aligned to a cache line. Thread-safe; throws std::bad_alloc.
void* poolAllocate(std::size_t bytes);
// Gives back a block from poolAllocate of the same size, for the next object of that size.
void poolRelease(void* block, std::size_t bytes) noexcept;

// What the pools hold, for tests and benchmarks.
struct PoolStats {
    std::size_t blocksInUse = 0;
    std::size_t chunkBytes = 0;  // taken from the heap, in use or free
};
PoolStats poolStats();

// Asks for the cache lines of [p, p + bytes) ahead of a pass's use of them. A pass over
// scattered records (through a list of pointers) waits on each record's lines in turn; asked
// for a few records ahead, they arrive while the pass works on the ones before.
inline void prefetch(const void* p, std::size_t bytes = 64) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
}

}  // namespace wh::detail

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

}  // namespace wh::detail

// The pools the scene's objects, components and physics slots come from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/block_pool.h"

namespace {

using wh::detail::poolAllocate;
using wh::detail::poolRelease;

// Sizes no class of the game has, so that other tests' blocks are not in these pools.
constexpr std::size_t kOdd = 2984;      // a stride of 47 cache lines
constexpr std::size_t kOddTwin = 2976;  // the same stride, another size

std::uintptr_t at(void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(BlockPool, BlocksOfOneSizeFollowEachOtherOnWholeCacheLines) {
    const auto before = wh::detail::poolStats().blocksInUse;
    void* a = poolAllocate(kOdd);
    void* b = poolAllocate(kOdd);
    void* c = poolAllocate(kOdd);
    EXPECT_EQ(at(a) % 64, 0u);
    EXPECT_EQ(at(b) - at(a), 3008u);
    EXPECT_EQ(at(c) - at(b), 3008u);
    EXPECT_EQ(wh::detail::poolStats().blocksInUse, before + 3);
    std::memset(c, 0xab, kOdd);  // the whole block is the caller's
    for (void* p : {a, b, c}) poolRelease(p, kOdd);
    EXPECT_EQ(wh::detail::poolStats().blocksInUse, before);
}

TEST(BlockPool, AReleasedBlockServesTheNextObjectOfItsOwnSizeOnly) {
    void* a = poolAllocate(kOdd);
    poolRelease(a, kOdd);
    void* twin = poolAllocate(kOddTwin);
    EXPECT_NE(twin, a);
    void* again = poolAllocate(kOdd);
    EXPECT_EQ(again, a);
    poolRelease(twin, kOddTwin);
    poolRelease(again, kOdd);
}

TEST(BlockPool, LargeAndEmptyRequestsAreAlignedBlocksToo) {
    for (std::size_t bytes :
         {std::size_t{0}, std::size_t{1}, std::size_t{4097}, std::size_t{1} << 20}) {
        void* p = poolAllocate(bytes);
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ(at(p) % 64, 0u) << bytes;
        if (bytes) std::memset(p, 0x5a, bytes);
        poolRelease(p, bytes);
    }
    poolRelease(nullptr, 64);  // as delete of a null pointer
}

// Worlds are made and dropped on several threads at once (see two_worlds_test.cpp).
TEST(BlockPool, ThreadsNeverShareABlock) {
    constexpr int kThreads = 4;
    constexpr int kBlocks = 500;
    std::vector<std::vector<unsigned char*>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &got] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kBlocks; ++i) {
                    auto* p = static_cast<unsigned char*>(poolAllocate(kOdd));
                    std::memset(p, t + 1, kOdd);
                    got[t].push_back(p);
                }
                if (round < 2) {
                    for (auto* p : got[t]) poolRelease(p, kOdd);
                    got[t].clear();
                }
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (auto* p : got[t]) {
            EXPECT_EQ(p[0], t + 1);
            EXPECT_EQ(p[kOdd - 1], t + 1);
            poolRelease(p, kOdd);
        }
}

}  // namespace

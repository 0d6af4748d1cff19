// The benchmarks' frame loop, written once: `warmUp` frames untimed (first starts, first paths,
// every list at its size), then one frame per iteration of the benchmark's loop, and the heap
// allocations of the timed frames, per frame, as the counter "allocs_per_frame" (0 in steady
// state). `allocations` reads the executable's allocation counter (bench/support/alloc_counter.h).
#pragma once

namespace wh::test {

template <class State, class Frame>
void timeFrames(State& state, long long (*allocations)(), int warmUp, Frame&& frame) {
    for (int i = 0; i < warmUp; ++i) frame();
    const long long before = allocations();
    long long frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(allocations() - before) / static_cast<double>(frames) : 0.0;
}

}  // namespace wh::test

// Navigation test geometry shared by the tests and the benchmarks: a hilly level the size of
// the game's, with boxes standing on it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/navigation.h"

namespace wh::test {

// The terrain's height at (x, z): rolling hills up to about ±12 m, mostly gentler than 40°.
inline float hillHeight(float x, float z) {
    return 6.0f * std::sin(x / 23.0f) * std::cos(z / 31.0f) + 4.0f * std::sin((x + z) / 17.0f) +
           1.5f * std::sin(x / 7.3f) * std::sin(z / 9.1f);
}

// A `size` × `size` m height field sampled every `spacing` m, from (0, 0) to (size, size),
// with `obstacles` boxes of 1 to 6 m across and 2 to 5 m high set into the ground.
inline NavGeometry hillyLevel(float size = 300, float spacing = 1, int obstacles = 100,
                              uint32_t seed = 7) {
    NavGeometry g;
    const int n = static_cast<int>(size / spacing) + 1;
    std::vector<float> heights(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            heights[static_cast<size_t>(z * n + x)] =
                hillHeight(static_cast<float>(x) * spacing, static_cast<float>(z) * spacing);
    g.addHeightGrid({0, 0, 0}, spacing, n, n, heights, true);
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < obstacles; ++i) {
        const float x = 10 + next() * (size - 20), z = 10 + next() * (size - 20);
        const Vec3 box(1 + next() * 5, 2 + next() * 3, 1 + next() * 5);
        const float yaw = next() * 90;
        // Sunk a metre into the ground, so that it stands on a slope too.
        const float y = hillHeight(x, z) - 1 + box.y * 0.5f;
        g.addBox({x, y, z}, box, quatFromEuler({0, yaw, 0}), false);
    }
    return g;
}

}  // namespace wh::test

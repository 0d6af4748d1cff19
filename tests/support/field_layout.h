// Where the hunting field's things stand: its side, its boxes and each animal's four
// waypoints, and the draw that picks an animal's next waypoint. Data only, so that the field
// built on the runtime (hunting_field.h) and the one its reference benchmark builds on the
// libraries alone place the same things in the same places.
//
// The field is 200 m square with 40 boxes for up to 1,250 animals; a larger herd gets a field
// of k × k squares of 200 m, k the smallest that keeps 1,250 animals per square, each square
// with 40 boxes of its own (10,000 animals: 600 m, 360 boxes). An animal keeps to its home
// square (the animals take the squares in turn): its four waypoints are drawn in it, as they
// are over the whole of the smallest field, so that a larger field is more of the same, not
// longer walks: the density of boxes and waypoints and the length of a path stay as they are.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace wh::test {

// x = (1664525 x + 1013904223) mod 2^32, u = x / 2^32.
struct Lcg {
    uint32_t x;
    double u() {
        x = 1664525u * x + 1013904223u;
        return x / 4294967296.0;
    }
};

// The seed of the draw of each arrival's next waypoint.
inline constexpr uint32_t kFieldChoiceSeed = 777;

struct FieldLayout {
    int animals = 0;
    int scale = 1;                                 // k: the side is k × 200 m
    float side = 200;                              // metres
    int maxAgents = 1250;                          // the crowd's capacity the scene asks for
    std::string scene;                             // the scene's name
    std::vector<glm::vec3> boxes;                  // 2 m boxes' centres, 1 m above the ground
    std::vector<std::array<glm::vec3, 4>> points;  // each animal's waypoints; it starts at [0]
};

// The waypoint an arrival picks, from a draw of `choices`.
inline int nextWaypoint(Lcg& choices) {
    int k = static_cast<int>(choices.u() * 4);
    return k < 3 ? k : 3;
}

inline FieldLayout makeFieldLayout(int animals) {
    FieldLayout f;
    f.animals = animals;
    while (f.scale * f.scale * 1250 < animals) ++f.scale;
    f.side = 200.f * static_cast<float>(f.scale);
    f.maxAgents = 1250 * f.scale * f.scale;
    f.scene = f.scale == 1 ? "hunting_field" : "hunting_field_" + std::to_string(200 * f.scale);
    const int k = f.scale;
    // The south-west corner of square (i, j), i along x and j along z.
    auto corner = [&](int square, double& x0, double& z0) {
        x0 = -100.0 * k + 200.0 * (square % k);
        z0 = -100.0 * k + 200.0 * (square / k);
    };
    Lcg rng{12345};
    std::vector<glm::dvec3> exact;  // the drawn centres, before they are stored as floats
    for (int square = 0; square < k * k; ++square) {
        double x0, z0;
        corner(square, x0, z0);
        for (int i = 0; i < 40; ++i) {
            double x = (x0 + 10) + 180 * rng.u();
            double z = (z0 + 10) + 180 * rng.u();
            exact.emplace_back(x, 1, z);
            f.boxes.emplace_back(static_cast<float>(x), 1.f, static_cast<float>(z));
        }
    }
    // A waypoint keeps a metre clear of every box, an agent's radius and more.
    auto nearBox = [&](double x, double z) {
        for (const glm::dvec3& b : exact)
            if (std::abs(x - b.x) <= 2.0 && std::abs(z - b.z) <= 2.0) return true;
        return false;
    };
    f.points.resize(static_cast<size_t>(animals));
    for (int a = 0; a < animals; ++a) {
        double x0, z0;
        corner(a % (k * k), x0, z0);
        for (auto& p : f.points[static_cast<size_t>(a)]) {
            double x, z;
            do {
                x = (x0 + 5) + 190 * rng.u();
                z = (z0 + 5) + 190 * rng.u();
            } while (nearBox(x, z));
            p = glm::vec3(static_cast<float>(x), 0, static_cast<float>(z));
        }
    }
    return f;
}

// A float as text that reads back as the same float.
inline std::string exactText(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

}  // namespace wh::test

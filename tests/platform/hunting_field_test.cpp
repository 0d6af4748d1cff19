// The hunting field that the benchmarks and the threaded tests load: its layout keeps its
// density as the herd grows, its scene puts the boxes exactly where the layout says (the
// reference benchmark places its own from the layout alone), and the wolf's sense sphere
// counts the animals' spheres and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "tests/support/hunting_field.h"
#include "tests/support/temp_assets.h"

namespace {

using namespace wh;

TEST(HuntingField, LayoutKeepsItsDensityAsTheHerdGrows) {
    struct Case {
        int animals;
        float side;
        size_t boxes;
    };
    const Case cases[] = {
        {15, 200, 40}, {1000, 200, 40}, {1250, 200, 40}, {1251, 400, 160}, {10000, 600, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE("animals " + std::to_string(c.animals));
        const test::FieldLayout f = test::makeFieldLayout(c.animals);
        EXPECT_EQ(f.side, c.side);
        EXPECT_EQ(f.boxes.size(), c.boxes);
        EXPECT_GE(f.maxAgents, c.animals) << "the crowd must not have to grow while it fills";
        ASSERT_EQ(f.points.size(), static_cast<size_t>(c.animals));
        const float half = f.side / 2;
        // Forty boxes in each 200 m square.
        std::vector<int> perSquare(static_cast<size_t>(f.scale * f.scale), 0);
        for (const glm::vec3& b : f.boxes) {
            EXPECT_LE(std::abs(b.x), half - 10);
            EXPECT_LE(std::abs(b.z), half - 10);
            const int i = static_cast<int>((b.x + half) / 200),
                      j = static_cast<int>((b.z + half) / 200);
            ++perSquare[static_cast<size_t>(j * f.scale + i)];
        }
        for (int count : perSquare) EXPECT_EQ(count, 40);
        // Every waypoint on the ground, inside the field, out of reach of every box, and in
        // its animal's home square: a larger field does not make longer walks.
        for (const auto& wp : f.points)
            for (const glm::vec3& p : wp) {
                ASSERT_EQ(p.y, 0);
                ASSERT_LE(std::abs(p.x), half - 5);
                ASSERT_LE(std::abs(p.z), half - 5);
                ASSERT_EQ(std::floor((p.x + half) / 200), std::floor((wp[0].x + half) / 200));
                ASSERT_EQ(std::floor((p.z + half) / 200), std::floor((wp[0].z + half) / 200));
                for (const glm::vec3& b : f.boxes)
                    ASSERT_TRUE(std::abs(p.x - b.x) > 1.99f || std::abs(p.z - b.z) > 1.99f)
                        << "waypoint " << p.x << ", " << p.z << " in the box at " << b.x << ", "
                        << b.z;
            }
    }
    // The same herd, the same layout: both sides of the reference benchmark draw it.
    const test::FieldLayout a = test::makeFieldLayout(100), b = test::makeFieldLayout(100);
    EXPECT_EQ(a.boxes, b.boxes);
    EXPECT_EQ(a.points, b.points);
}

TEST(HuntingField, SceneHoldsTheLayoutsBoxesExactly) {
    log::setEnabled(false);
    test::TempAssets assets;
    for (int animals : {15, 10000}) {
        SCOPED_TRACE("animals " + std::to_string(animals));
        test::writeHuntingFieldScene(assets.dir(), animals);
        const test::FieldLayout layout = test::makeFieldLayout(animals);
        World w(WorldConfig{assets.dir(), 1, nullptr});
        const auto errors = w.loadSceneNow(layout.scene);
        ASSERT_TRUE(errors.empty()) << errors.front().toString();
        std::vector<Vec3> boxes;
        std::vector<BoxCollider*> colliders;
        w.findComponents<BoxCollider>(colliders);
        for (BoxCollider* c : colliders) {
            if (c->object().name() == "Ground") {
                EXPECT_EQ(c->size, Vec3(layout.side, 1, layout.side));
                continue;
            }
            boxes.push_back(c->transform().position());
        }
        EXPECT_EQ(boxes, layout.boxes);
    }
    log::setEnabled(true);
}

// A wolf alone walks a lap and more past two boxes over the ground: its sense sphere
// meets neither. With animals about, it meets some of their spheres and loses them again.
TEST(HuntingField, TheWolfsSenseCountsOnlyTheAnimals) {
    log::setEnabled(false);
    test::TempAssets assets;
    test::writeHuntingFieldScene(assets.dir());
    struct Case {
        int animals;
        bool meets;
    };
    for (const Case c : {Case{0, false}, Case{100, true}}) {
        SCOPED_TRACE("animals " + std::to_string(c.animals));
        std::vector<LoadError> errors;
        auto f = test::buildHuntingField(c.animals, assets.dir(), errors);
        ASSERT_TRUE(f) << errors.front().toString();
        for (int i = 0; i < 3660; ++i) f->world->step(1.f / 60);
        if (c.meets) {
            EXPECT_GT(f->counts.enters, 0);
            EXPECT_LE(std::abs(f->counts.enters - f->counts.exits), 1);
        } else {
            EXPECT_EQ(f->counts.enters, 0);
            EXPECT_EQ(f->counts.exits, 0);
        }
    }
    log::setEnabled(true);
}

}  // namespace

// The navigation mesh is built from the scene's own colliders, and agents walk on it.
#include <gtest/gtest.h>

#include "platform/camera.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "tests/support/temp_assets.h"

using namespace wh;

TEST(PhysicsNavigation, MeshComesFromTheSceneColliders) {
    test::TempAssets assets;
    // Ground from a box collider, a wall across the middle; nothing in the settings' own
    // geometry, so every polygon comes from the colliders.
    assets.scene("s", R"({
        "settings": {"navigation": {"agentRadius": 0.4, "agentHeight": 2, "agentClimb": 0.4,
                                    "agentMaxSlope": 45, "cellSize": 0.3, "cellHeight": 0.2,
                                    "cache": false}},
        "objects": [
            {"name": "Ground", "position": [0, -0.5, 0],
             "components": [{"type": "BoxCollider", "size": [30, 1, 30], "navArea": "walkable"}]},
            {"name": "Wall", "position": [0, 1, 0],
             "components": [{"type": "BoxCollider", "size": [1, 2, 20]}]},
            {"name": "Walker", "position": [-6, 0, 0],
             "components": [{"type": "NavMeshAgent", "speed": 4, "acceleration": 20}]}
        ]})");
    World w({assets.dir()});
    auto errors = w.loadSceneNow("s");
    ASSERT_TRUE(errors.empty()) << errors[0].toString();
    auto* agent = w.findByPath("/Walker")->getComponent<NavMeshAgent>();
    ASSERT_NE(agent, nullptr);
    agent->SetDestination(Vec3(6, 0, 0));
    float widest = 0;
    for (int i = 0; i < 60 * 15; ++i) {
        w.step(1.f / 60.f);
        widest = std::max(widest, std::abs(w.findByPath("/Walker")->transform().position().z));
    }
    Vec3 p = w.findByPath("/Walker")->transform().position();
    // It went round the wall's end (the wall spans z -10..10), not through it.
    EXPECT_GT(widest, 9.5f);
    EXPECT_NEAR(p.x, 6, agent->stoppingDistance + 0.2f);
    EXPECT_NEAR(p.z, 0, 0.5f);
}

TEST(PhysicsNavigation, FollowCameraGroundComesFromPhysics) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": [
        {"name": "Ground", "position": [0, 2, 0],
         "components": [{"type": "BoxCollider", "size": [50, 1, 50]}]}]})");
    World w({assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("s").empty());
    auto h = w.system<CameraSystem>()->groundHeight(3, 4);
    ASSERT_TRUE(h.has_value());
    EXPECT_NEAR(*h, 2.5f, 1e-3f);
    EXPECT_FALSE(w.system<CameraSystem>()->groundHeight(100, 100).has_value());
}

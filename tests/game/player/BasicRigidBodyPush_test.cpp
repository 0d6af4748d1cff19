/*
 * Walks the wolf into a loose crate and measures how far the crate moves along z, with pushing
 * allowed, switched off, or limited to a layer the crate is not on. Each case loads the level
 * again, so the crate starts from z = 2 every time.
 */
#include "game/player/BasicRigidBodyPush.h"

#include <gtest/gtest.h>

#include "tests/game/player/wolf_fixture.h"

namespace {

using Push = wolf_test::WolfTest;

// A loose crate two metres ahead of the wolf.
const char* kCrate = R"(,
    {"name": "Crate", "layer": "Loose", "position": [0, 0.3, 2],
     "components": [{"type": "BoxCollider", "size": [0.6, 0.6, 0.6]},
                    {"type": "Rigidbody", "mass": 1}]})";

TEST_F(Push, WalkingIntoALooseBodyPushesItOnlyWhenAllowed) {
    struct Case {
        const char* what;
        bool canPush;
        const char* layers;
        bool pushed;
    } cases[] = {
        {"allowed", true, "Loose", true},
        {"switched off", false, "Loose", false},
        {"another layer", true, "Default", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(kCrate);
        auto* push = wolf->getComponent<BasicRigidBodyPush>();
        push->canPush = c.canPush;
        push->pushLayers = wh::layerMask(*world, {c.layers});
        auto* crate = world->findByPath("/Crate");
        run(0.5f);  // the crate settles
        // Measured after settling, so only movement during the walk counts.
        const float z0 = crate->transform().position().z;
        input->move = {0, 1};
        run(2.5f);
        const float moved = crate->transform().position().z - z0;

        // The wide gap between the limits, 0.05 m and 0.5 m, keeps a slight nudge from passing as
        // a push.
        if (c.pushed)
            EXPECT_GT(moved, 0.5f);
        else
            EXPECT_LT(moved, 0.05f);
    }
}

}  // namespace

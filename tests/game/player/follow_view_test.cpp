// The level's follow camera, with the rig and camera data the level ships: whichever way the
// wolf goes, in the open or with something at its back that pulls the camera in, the camera's
// point of view stays outside the wolf and the wolf stays in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/player/ThirdPersonController.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"

using namespace wh;

namespace {

// How one run of frames went for the camera.
struct Seen {
    float closest = 1e9f;  // metres from the camera to the wolf's collider surface, at worst
    int outOfView = 0;     // frames in which part of the wolf's collider left the view
    int inside = 0;        // frames in which the point of view was inside a collider
    int hidden = 0;        // frames in which something stood between it and the wolf's middle
};

class FollowView : public ::testing::Test {
  protected:
    void SetUp() override {
        logWasOn = log::enabled();
        auto errors = world.loadSceneNow("Werewolf_gamplay");
        ASSERT_TRUE(errors.empty()) << errors.front().toString();
        wolf = world.findWithTag("Player");
        ASSERT_NE(wolf, nullptr);
        body = wolf->getComponent<CharacterController>();
        tpc = wolf->getComponent<ThirdPersonController>();
        ASSERT_TRUE(body && tpc);
        input = world.system<InputSystem>();
        start = wolf->transform().position();
        for (int i = 0; i < 10; ++i) world.step(1.f / 60);
    }
    // The level's ad controller switches the log off for the rest of the run; the tests after
    // this one read it.
    void TearDown() override { log::setEnabled(logWasOn); }

    // A box standing on the ground `back` metres behind the wolf's start as the camera sees it
    // (the camera looks along +z at yaw 0), `right` metres to the side.
    SceneObject& obstacle(Vec3 size, float back, float right) {
        SceneObject& o = world.createObject("Obstacle");
        const float ground = start.y - 0.1f;
        o.transform().setPosition(start + Vec3(right, ground - start.y + size.y / 2, -back));
        o.addComponent<BoxCollider>().size = size;
        return o;
    }
    // An animal's body (an upright capsule on the animals' layer) pressed against the wolf.
    SceneObject& animal(float radius, float height, float back, float right) {
        SceneObject& o = world.createObject("Animal");
        o.setLayer(layerByName(world, "Animal"));
        o.transform().setPosition(start + Vec3(right, -0.1f, -back));
        auto& c = o.addComponent<CapsuleCollider>();
        c.radius = radius;
        c.height = height;
        c.center = {0, height / 2, 0};
        return o;
    }

    // Puts the wolf back at its start, facing away from the camera, and lets the rig settle.
    void reset(float pitch) {
        input->queueControl(InputDevice::Keyboard, "wasd", Vec2(0));
        input->queueControl(InputDevice::Keyboard, "leftShift", Vec2(0));
        input->queueControl(InputDevice::Mouse, "delta", Vec2(0));
        wolf->transform().setPositionAndRotation(start, Quat(1, 0, 0, 0));
        tpc->_vantageTargetYaw = 0;
        tpc->_vantageTargetPitch = pitch;
        for (int i = 0; i < 60; ++i) world.step(1.f / 60);
    }

    // Holds the keys (and turns by `look` degrees a frame) for `seconds`, checking every frame.
    Seen hold(Vec2 move, bool sprint, Vec2 look, float seconds) {
        input->queueControl(InputDevice::Keyboard, "leftShift", Vec2(sprint ? 1.f : 0.f, 0));
        input->queueControl(InputDevice::Keyboard, "wasd", move);
        Seen seen;
        Camera* cam = Camera::main(world);
        LayerMask notWolf = LayerMask::everything();
        for (const char* layer : {"Player", "Detect"})
            notWolf.bits &= ~LayerMask::of(layerByName(world, layer)).bits;
        for (int f = 0; f < static_cast<int>(seconds * 60); ++f) {
            // A held look value keeps turning the camera without a new event.
            if (f == 0) input->queueControl(InputDevice::Mouse, "delta", look);
            world.step(1.f / 60);
            const Vec3 eye = cam->transform().position();
            const Vec3 centre = wolf->transform().position() + body->center;
            const float half = std::max(body->height / 2 - body->radius, 0.f);
            const Vec3 low = centre - Vec3(0, half, 0), high = centre + Vec3(0, half, 0);
            const float t = std::clamp(eye.y, low.y, high.y);
            const float surface = glm::length(eye - Vec3(centre.x, t, centre.z)) - body->radius;
            seen.closest = std::min(seen.closest, surface);
            const Camera::Frustum view = cam->frustum(cam->aspect());
            if (!view.contains(centre) || !view.contains(high + Vec3(0, body->radius, 0)))
                ++seen.outOfView;
            if (physics(world).checkSphere(eye, 0.05f, LayerMask::everything(),
                                           QueryTriggers::Ignore))
                ++seen.inside;
            RaycastHit hit;
            if (physics(world).raycast(eye, centre - eye, glm::length(centre - eye), hit, notWolf,
                                       QueryTriggers::Ignore))
                ++seen.hidden;
        }
        return seen;
    }

    bool logWasOn = true;
    World world;
    SceneObject* wolf = nullptr;
    CharacterController* body = nullptr;
    ThirdPersonController* tpc = nullptr;
    InputSystem* input = nullptr;
    Vec3 start{0};
};

struct Way {
    const char* name;
    Vec2 move;
    bool sprint;
    Vec2 look;  // degrees a frame
};
const Way kWays[] = {
    {"strafing left", {-1, 0}, false, {0, 0}},
    {"strafing right at a sprint", {1, 0}, true, {0, 0}},
    {"walking backwards", {0, -1}, false, {0, 0}},
    {"running backwards", {0, -1}, true, {0, 0}},
    {"backwards and to the left", {-0.7f, -0.7f}, true, {0, 0}},
    {"forwards", {0, 1}, true, {0, 0}},
    {"turning on the spot", {0, 0}, false, {4, 0}},
    {"circling while strafing", {-1, 0}, true, {-3, 0}},
};

// Every frame of a way of moving: the camera outside the wolf, and not only outside but
// with its near plane clear of it too; outside every collider; the wolf in view and unhidden.
void expectClearView(const Seen& seen, float nearClipPlane) {
    EXPECT_GT(seen.closest, nearClipPlane);
    EXPECT_EQ(seen.outOfView, 0);
    EXPECT_EQ(seen.inside, 0);
    EXPECT_EQ(seen.hidden, 0);
}

TEST_F(FollowView, InTheOpenTheCameraStaysOutOfTheWolfAndSeesIt) {
    for (float pitch : {0.f, -30.f, 70.f}) {
        for (const Way& way : kWays) {
            SCOPED_TRACE(std::string(way.name) + ", pitch " + std::to_string(pitch));
            reset(pitch);
            expectClearView(hold(way.move, way.sprint, way.look, 2),
                            Camera::main(world)->nearClipPlane);
        }
    }
}

TEST_F(FollowView, PulledInByWhatStandsBehindItTheCameraStaysOutOfTheWolfAndSeesIt) {
    // A low wall across the way back (a fallen trunk, a rock), a tall pillar (a tree) just
    // behind the wolf's right shoulder: the wolf walks into both, which pulls the camera in
    // as far as it goes.
    obstacle({8, 1.5f, 0.6f}, 2.5f, 0);
    obstacle({0.6f, 6, 0.6f}, 1.2f, 1.0f);
    for (float pitch : {0.f, -30.f, 40.f}) {
        for (const Way& way : kWays) {
            SCOPED_TRACE(std::string(way.name) + ", pitch " + std::to_string(pitch));
            reset(pitch);
            expectClearView(hold(way.move, way.sprint, way.look, 2.5f),
                            Camera::main(world)->nearClipPlane);
        }
    }
}

TEST_F(FollowView, AnimalsPressedAgainstTheWolfNeverHaveTheCameraInside) {
    struct Press {
        const char* name;
        float radius, height, back, right;
    };
    // A sheep right behind, a big cat right behind, a goat against the right flank (the camera's
    // shoulder side) and one behind the left.
    const Press presses[] = {{"a sheep behind", 0.45f, 1.3f, 1.0f, 0},
                             {"a big cat behind", 0.6f, 1.1f, 1.1f, 0.2f},
                             {"a goat at the right flank", 0.4f, 1.2f, 0, 0.9f},
                             {"a goat behind on the left", 0.4f, 1.2f, 0.9f, -0.6f}};
    for (const Press& p : presses) {
        for (float pitch : {0.f, -30.f, 25.f}) {
            SCOPED_TRACE(std::string(p.name) + ", pitch " + std::to_string(pitch));
            reset(pitch);
            SceneObject& a = animal(p.radius, p.height, p.back, p.right);
            // Standing, then backing into it, then turning round on the spot.
            for (const Way& way : {kWays[2], kWays[6], kWays[0]}) {
                SCOPED_TRACE(way.name);
                expectClearView(hold(way.move, way.sprint, way.look, 1.5f),
                                Camera::main(world)->nearClipPlane);
            }
            world.destroy(a);
        }
    }
}

}  // namespace

#include "platform/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core_components.h"
#include "platform/physics.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

constexpr float kDt = 0.125f;

void expectNear(Vec3 a, Vec3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class CameraTest : public ::testing::Test {
  protected:
    Camera& camera(const char* name = "Cam", bool main = true) {
        auto& o = w.createObject(name);
        if (main) o.setTag("MainCamera");
        return o.addComponent<Camera>();
    }
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
};

// Turns its target late in the frame, as the game's controller turns the camera target.
class LateTurner : public Component {
  public:
    ObjectRef target;
    float yaw = 0;
    void onLateFrame() override { target->transform().setEulerAngles({0, yaw, 0}); }
};
const bool kTurner = registerType<LateTurner>("LateTurner");

}  // namespace

TEST_F(CameraTest, WorldPointsProjectOntoTheScreen) {
    w.system<CameraSystem>()->setScreenSize({1000, 500});
    Camera& c = camera();
    c.fieldOfView = 90;  // tan(45) = 1: the edges are where |x| = 2z and |y| = z
    EXPECT_FLOAT_EQ(c.aspect(), 2.f);
    const struct {
        Vec3 world;
        Vec3 screen;
    } cases[] = {
        {{0, 0, 10}, {500, 250, 10}},     {{0, 10, 10}, {500, 500, 10}},  // top edge
        {{20, 0, 10}, {1000, 250, 10}},  // right edge (+X is right)
        {{-20, -10, 10}, {0, 0, 10}},    // bottom-left corner
        {{10, 5, 20}, {625, 312.5f, 20}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.world.x);
        expectNear(c.worldToScreenPoint(k.world), k.screen);
    }
    EXPECT_LT(c.worldToScreenPoint({0, 0, -5}).z, 0);  // behind

    // Turned to look along +X, the same offsets project the same way.
    c.transform().setEulerAngles({0, 90, 0});
    expectNear(c.worldToScreenPoint({10, 0, -20}), {1000, 250, 10});
}

TEST_F(CameraTest, ScreenRaysLandBackOnTheirScreenPoint) {
    Camera& c = camera();
    c.transform().setPosition({1, 2, 3});
    c.transform().setEulerAngles({10, 30, 0});
    const Vec2 points[] = {{0, 0}, {960, 540}, {1920, 1080}, {300, 900}, {1800, 20}};
    for (Vec2 p : points) {
        SCOPED_TRACE(p.x);
        Camera::Ray r = c.screenPointToRay(p);
        EXPECT_NEAR(glm::length(r.direction), 1.f, 1e-5f);
        // The ray starts on the near plane.
        EXPECT_NEAR(glm::dot(r.origin - c.transform().position(), c.transform().forward()),
                    c.nearClipPlane, 1e-4f);
        Vec3 back = c.worldToScreenPoint(r.at(7));
        EXPECT_NEAR(back.x, p.x, 0.01f);
        EXPECT_NEAR(back.y, p.y, 0.01f);
    }
    // The centre ray is the camera's forward axis.
    expectNear(c.screenPointToRay({960, 540}).direction, c.transform().forward(), 1e-5f);
}

TEST_F(CameraTest, FrustumKeepsWhatTheCameraCanSee) {
    Camera& c = camera();
    c.fieldOfView = 90;
    c.farClipPlane = 100;
    Camera::Frustum f = c.frustum(2);
    EXPECT_TRUE(f.contains({0, 0, 10}));
    EXPECT_TRUE(f.contains({19, 0, 10}));
    EXPECT_FALSE(f.contains({21, 0, 10}));
    EXPECT_FALSE(f.contains({0, 11, 10}));
    EXPECT_FALSE(f.contains({0, 0, -1}));
    EXPECT_FALSE(f.contains({0, 0, 0.1f}));  // before the near plane
    EXPECT_FALSE(f.contains({0, 0, 101}));
    EXPECT_TRUE(f.intersectsBox({15, -1, 9}, {25, 1, 11}));  // across the right plane
    EXPECT_FALSE(f.intersectsBox({25, -1, 9}, {30, 1, 11}));
    EXPECT_TRUE(f.intersectsBox({-1, -1, 99}, {1, 1, 120}));
}

TEST_F(CameraTest, TheMainCameraIsTheEnabledOneTaggedMainCamera) {
    EXPECT_EQ(Camera::main(w), nullptr);
    Camera& side = camera("Side", false);
    EXPECT_EQ(Camera::main(w), nullptr);
    Camera& mainCam = camera("Main");
    EXPECT_EQ(Camera::main(w), &mainCam);
    mainCam.setEnabled(false);
    EXPECT_EQ(Camera::main(w), nullptr);
    side.object().setTag("MainCamera");
    EXPECT_EQ(Camera::main(w), &side);
}

class FollowCameraTest : public CameraTest {
  protected:
    FollowCameraTest() : cam(camera()) {
        target.transform().setPosition({0, 1, 0});
        target.transform().setEulerAngles({20, 90, 0});
        rig.follow = ObjectRef(&target);
        rig.damping = 0;
    }
    Camera& cam;
    SceneObject& target = w.createObject("Target");
    FollowCamera& rig = w.createObject("Rig").addComponent<FollowCamera>();
};

TEST_F(FollowCameraTest, SitsBehindAndAboveTheTargetLookingAtItsShoulder) {
    w.step(kDt);
    // Worked by hand: pitch 20 and yaw 90 put the target's forward at (cos 20, -sin 20, 0);
    // the shoulder (0.5, 0.4, 0) at (0.4 sin 20, 0.4 cos 20, -0.5) from the target.
    const Vec3 shoulder{0.13681f, 1.37588f, -0.5f};
    const Vec3 expected = shoulder - 4.f * Vec3(0.93969f, -0.34202f, 0);
    expectNear(cam.transform().position(), expected);
    expectNear(cam.transform().forward(), glm::normalize(shoulder - expected));
    EXPECT_TRUE(rig.isLive);
    // Behind (against the target's facing) and above it.
    Vec3 rel = cam.transform().position() - target.transform().position();
    EXPECT_LT(glm::dot(rel, target.transform().forward()), 0);
    EXPECT_GT(rel.y, 1);
}

TEST_F(FollowCameraTest, EasesTowardTheTargetWithDamping) {
    rig.damping = 0.5f;
    w.step(kDt);  // the first placement is exact
    Vec3 settled = cam.transform().position();
    target.transform().translate({0, 0, 10});
    w.step(kDt);
    float gap = 10 - (cam.transform().position().z - settled.z);
    EXPECT_NEAR(gap, 10 * std::exp(-kDt / 0.5f), 1e-3f);
    for (int i = 0; i < 40; ++i) w.step(kDt);
    EXPECT_NEAR(cam.transform().position().z, settled.z + 10, 1e-3f);
}

TEST_F(FollowCameraTest, PullsInAtOnceWhenTheViewIsBlockedAndEasesBackOut) {
    target.transform().setEulerAngles({0, 0, 0});  // looking along +z: the camera sits at -z
    rig.minDistance = 1;
    w.step(kDt);
    const Vec3 shoulder = target.transform().position() + rig.shoulderOffset;
    expectNear(cam.transform().position(), shoulder - Vec3(0, 0, 4));
    // A wall across the line of sight, 2 m behind the shoulder.
    SceneObject& wall = w.createObject("Wall");
    wall.transform().setPosition(shoulder - Vec3(0, 0, 2.25f));
    wall.addComponent<BoxCollider>().size = {6, 6, 0.5f};
    w.step(kDt);
    // The 0.3 m sphere touches the wall's near face (2 m out) after 1.7 m.
    EXPECT_NEAR(glm::distance(cam.transform().position(), shoulder), 1.7f, 0.02f);
    // The wall goes: back out over about recoverTime, not in one frame.
    w.destroy(wall);
    w.step(kDt);
    float d1 = glm::distance(cam.transform().position(), shoulder);
    EXPECT_GT(d1, 1.7f);
    EXPECT_LT(d1, 2.5f);
    for (int i = 0; i < 60; ++i) w.step(kDt);
    EXPECT_NEAR(glm::distance(cam.transform().position(), shoulder), 4.f, 0.01f);
    // Blocked right at the shoulder, it keeps its minimum distance; the target's own layer can
    // be ignored.
    SceneObject& close = w.createObject("Close");
    close.transform().setPosition(shoulder - Vec3(0, 0, 0.5f));
    close.addComponent<BoxCollider>().size = {6, 6, 0.2f};
    w.step(kDt);
    EXPECT_NEAR(glm::distance(cam.transform().position(), shoulder), 1.f, 0.02f);
    rig.ignoreLayers = {"Default"};
    for (int i = 0; i < 60; ++i) w.step(kDt);
    EXPECT_NEAR(glm::distance(cam.transform().position(), shoulder), 4.f, 0.01f);
}

TEST_F(FollowCameraTest, PulledInCloseItRisesOverItsBodyAndLooksDownAtIt) {
    target.transform().setEulerAngles({0, 0, 0});
    SceneObject& body = w.createObject("Body");  // standing under the target, feet at y 0
    rig.body = ObjectRef(&body);
    rig.bodyRadius = 1.3f;
    rig.bodyHeight = 1.2f;
    rig.bodyFocusHeight = 0.6f;
    rig.minDistance = 1;
    w.step(kDt);
    // In the open the body changes nothing: 4 m behind the shoulder, looking at it.
    const Vec3 shoulder = target.transform().position() + rig.shoulderOffset;
    expectNear(cam.transform().position(), shoulder - Vec3(0, 0, 4));
    expectNear(cam.transform().forward(), {0, 0, 1});
    // A wall 1.25 m behind the shoulder stops the 0.35 m sphere 0.9 m out, short of the 1 m
    // minimum, at (0.5, 1.4, -0.9): 1.03 m from the body's axis, inside its 1.3 m. It rises to
    // 1.2 + sqrt(1.3^2 - 1.03^2) = 1.994 m instead, keeps its heading and looks down to the
    // body's focus height.
    rig.collisionRadius = 0.35f;
    SceneObject& wall = w.createObject("Wall");
    wall.transform().setPosition(shoulder - Vec3(0, 0, 1.35f));
    wall.addComponent<BoxCollider>().size = {6, 6, 0.2f};
    w.step(kDt);
    const Vec3 eye = cam.transform().position();
    expectNear(eye, {0.5f, 1.2f + std::sqrt(1.69f - 0.25f - 0.81f), -0.9f}, 2e-3f);
    expectNear(cam.transform().forward(), glm::normalize(Vec3(0.5f, 0.6f, 0) - eye), 2e-3f);
    EXPECT_NEAR(cam.transform().eulerAngles().y, 0, 1e-3f);
    // Without a body to keep out of, the same wall leaves it at its minimum distance (it eases
    // out the last 0.1 m), looking at the shoulder.
    rig.body = ObjectRef();
    for (int i = 0; i < 60; ++i) w.step(kDt);
    expectNear(cam.transform().position(), shoulder - Vec3(0, 0, 1));
    expectNear(cam.transform().forward(), {0, 0, 1});
}

TEST_F(FollowCameraTest, NeverGoesBelowTheGround) {
    rig.damping = 0.25f;
    target.transform().setEulerAngles({-30, 0, 0});  // looking up: the camera goes low
    w.system<CameraSystem>()->setGroundHeightQuery(
        [](World&, float x, float) -> std::optional<float> {
            if (x > 50) return std::nullopt;  // off the edge of the world
            return 2.f;
        });
    w.step(kDt);
    EXPECT_FLOAT_EQ(cam.transform().position().y, 2.f + rig.groundClearance);
    // Still looking at the shoulder from where it is.
    Vec3 shoulder = target.transform().position() + quatFromEuler({-30, 0, 0}) * rig.shoulderOffset;
    expectNear(cam.transform().forward(), glm::normalize(shoulder - cam.transform().position()));
    // Easing up a slope stays above it too.
    target.transform().translate({0, -5, 20});
    for (int i = 0; i < 10; ++i) {
        w.step(kDt);
        EXPECT_GE(cam.transform().position().y, 2.f + rig.groundClearance - 1e-5f);
    }
    // Where there is no ground the rig goes where it likes.
    target.transform().setPosition({100, -10, 0});
    rig.damping = 0;
    w.step(kDt);
    EXPECT_LT(cam.transform().position().y, 0);
}

TEST_F(FollowCameraTest, FollowsATurnMadeLateInTheSameFrame) {
    // Created after the rig, so its late-frame hook runs after any the rig could have.
    auto& turner = w.createObject("Turner").addComponent<LateTurner>();
    turner.target = ObjectRef(&target);
    turner.yaw = 180;
    w.step(kDt);  // starts it
    w.step(kDt);
    // Yaw 180 faces -Z: behind is +Z.
    EXPECT_GT(cam.transform().position().z, 3);
    EXPECT_NEAR(cam.transform().position().x, -0.5f, 1e-3f);  // shoulder to the right (-X)
}

TEST_F(FollowCameraTest, HidingTheRigLeavesTheCameraAlone) {
    w.step(kDt);
    Vec3 before = cam.transform().position();
    rig.object().setActive(false);
    target.transform().translate({5, 0, 0});
    w.step(kDt);
    EXPECT_EQ(cam.transform().position(), before);
    EXPECT_FALSE(rig.isLive);
    rig.object().setActive(true);
    w.step(kDt);
    expectNear(cam.transform().position(), before + Vec3(5, 0, 0));
}

TEST_F(CameraTest, ACutsceneDrivesTheCameraFromItsStartEachTimeItIsShown) {
    assets.scene("cut", R"({"objects": [
        {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera"}]},
        {"name": "Wolf"},
        {"name": "Rig", "components": [{"type": "FollowCamera", "follow": "/Wolf", "damping": 0}]},
        {"name": "Sheep", "position": [10, 0, 0], "rotation": [0, 90, 0]},
        {"name": "Counter", "components": [{"type": "HookCounter"}]},
        {"name": "CutIn", "active": false, "components": [{"type": "Cutscene",
            "subject": "/Sheep", "fieldOfView": 40,
            "keys": [{"time": 0, "position": [0, 2, 5], "lookAt": [0, 1, 0]},
                     {"time": 1, "position": [3, 2, 5], "lookAt": [0, 1, 0]},
                     {"time": 2, "position": [3, 3, 0], "lookAt": [0, 1, 0]}],
            "onEnd": [{"target": "/Counter:HookCounter", "call": "Ping"}]}]}
    ]})");
    ASSERT_TRUE(w.loadSceneNow("cut").empty());
    w.step(kDt);
    Transform& cam = w.findByPath("/Cam")->transform();
    auto* camComp = w.findByPath("/Cam")->getComponent<Camera>();
    const Vec3 behindWolf = cam.position();
    SceneObject* cutIn = w.findByPath("/CutIn");
    auto* cut = cutIn->getComponent<Cutscene>();
    auto* counter = w.findByPath("/Counter")->getComponent<HookCounter>();

    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        cutIn->setActive(true);
        // The sheep faces +X: its frame turns (x, y, z) into (z, y, -x).
        EXPECT_TRUE(cut->isPlaying);
        EXPECT_FLOAT_EQ(cut->time, 0.f);
        expectNear(cam.position(), {15, 2, 0});
        expectNear(cam.forward(), glm::normalize(Vec3(-5, -1, 0)));
        EXPECT_FLOAT_EQ(camComp->fieldOfView, 40.f);
        for (int i = 0; i < 8; ++i) w.step(kDt);
        expectNear(cam.position(), {15, 2, -3});  // on the key at 1 s: the rig stayed out
        for (int i = 0; i < 7; ++i) w.step(kDt);
        EXPECT_EQ(counter->pings, showing - 1);
        w.step(kDt);
        expectNear(cam.position(), {10, 3, -3});  // the last key
        EXPECT_FALSE(cut->isPlaying);
        EXPECT_EQ(counter->pings, showing);
        EXPECT_FLOAT_EQ(camComp->fieldOfView, 60.f);
        // The rig takes the camera back; the end is not fired again.
        for (int i = 0; i < 8; ++i) w.step(kDt);
        expectNear(cam.position(), behindWolf);
        EXPECT_EQ(counter->pings, showing);
        cutIn->setActive(false);
    }

    // Hidden before its end: no end event.
    cutIn->setActive(true);
    w.step(kDt);
    cutIn->setActive(false);
    for (int i = 0; i < 20; ++i) w.step(kDt);
    EXPECT_EQ(counter->pings, 2);
    EXPECT_FALSE(cut->isPlaying);
}

TEST_F(CameraTest, ACutsceneKeyPathPassesThroughItsKeys) {
    auto& cut = w.createObject("Cut").addComponent<Cutscene>();
    cut.keys = {{0, {0, 0, 0}, {0, 0, 1}}, {1, {1, 0, 0}, {1, 0, 1}}, {3, {1, 2, 0}, {1, 2, 1}}};
    Vec3 p, l;
    const struct {
        float t;
        Vec3 p;
    } cases[] = {{-1, {0, 0, 0}}, {0, {0, 0, 0}}, {1, {1, 0, 0}}, {3, {1, 2, 0}}, {9, {1, 2, 0}}};
    for (const auto& k : cases) {
        ASSERT_TRUE(cut.poseAt(k.t, p, l));
        expectNear(p, k.p);
        expectNear(l, k.p + Vec3(0, 0, 1));
    }
    // Between keys the path stays between them here.
    ASSERT_TRUE(cut.poseAt(2, p, l));
    EXPECT_GT(p.y, 0.2f);
    EXPECT_LT(p.y, 1.8f);
    EXPECT_FLOAT_EQ(cut.length(), 3.f);
    cut.duration = 5;
    EXPECT_FLOAT_EQ(cut.length(), 5.f);
    cut.keys.clear();
    EXPECT_FALSE(cut.poseAt(0, p, l));
}

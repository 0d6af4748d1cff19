// The distance-scaled marker and the on-screen reward marker, in real frames.
#include <gtest/gtest.h>

#include <string>

#include "game/level/OrbitAnimator.h"
#include "game/level/Reward_reached_destionation.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Holds one small world built from a JSON list of objects. The constructor loads the scene but
// steps no frame, so a test sees the state before the first update until it calls step or seconds.
struct Level {
    explicit Level(const std::string& objects) {
        assets.scene("s", R"({"objects": [)" + objects + "]}");
        errors = w.loadSceneNow("s");
    }
    void seconds(float s) {
        // Adding 0.5 rounds to the nearest whole frame instead of cutting down: 0.2 s is 12 frames
        // even if the product falls just under 12.
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    // Reads the object's own flag, which also works on inactive objects. The path must exist,
    // since the result is dereferenced unchecked.
    bool active(const char* path) { return w.findByPath(path)->activeSelf(); }
    // Has to be declared before the world, whose initialiser asks it for the directory.
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
    std::vector<LoadError> errors;
};

}  // namespace

TEST(OrbitAnimator, ScaleIsAQuarterOfTheDistanceBetweenFiveAndTwenty) {
    // Both limits are covered: 10 / 4 = 2.5 is raised to 5, 60 / 4 = 15 passes as it is, and 100 /
    // 4 = 25 is held at 20.
    struct Case {
        float distance, scale;
    } cases[] = {{10, 5}, {20, 5}, {40, 10}, {60, 15}, {80, 20}, {100, 20}, {0, 5}};
    for (const Case& c : cases) {
        Level l(R"({"name": "Camera", "position": [0, 0, 0]},
                   {"name": "Marker", "position": [0, 0, )" +
                std::to_string(c.distance) +
                R"(], "components": [{"type": "OrbitAnimator", "_target": "/Camera"}]})");
        ASSERT_TRUE(l.errors.empty());
        l.w.step(1.0f / 60);
        auto& m = *l.w.findByPath("/Marker")->getComponent<OrbitAnimator>();
        EXPECT_FLOAT_EQ(m.currentDistance, c.distance);
        EXPECT_EQ(l.w.findByPath("/Marker")->transform().localScale(), Vec3(c.scale)) << c.distance;
    }
}

TEST(OrbitAnimator, FollowsAMovingTargetAndKeepsItsScaleWhenTheTargetGoes) {
    Level l(R"({"name": "Camera", "position": [0, 0, 0]},
               {"name": "Marker", "position": [0, 0, 40],
                "components": [{"type": "OrbitAnimator", "_target": "/Camera"}]})");
    l.w.step(1.0f / 60);
    // Moves the camera from 40 to 60 units away, so the next frame must give 60 / 4 = 15.
    l.w.findByPath("/Camera")->transform().setPosition({0, 0, -20});
    l.w.step(1.0f / 60);
    EXPECT_EQ(l.w.findByPath("/Marker")->transform().localScale(), Vec3(15));
    l.w.destroy(*l.w.findByPath("/Camera"));
    l.seconds(0.5f);
    EXPECT_EQ(l.w.findByPath("/Marker")->transform().localScale(), Vec3(15));
}

namespace {
// The three targets start inactive, so finding them active after one frame proves that the
// component showed them.
constexpr const char* kReward = R"(
  {"name": "Frame", "active": false}, {"name": "Button", "active": false},
  {"name": "Comment", "active": false},
  {"name": "Reward", "components": [{"type": "Reward_reached_destionation",
    "Button_reward": "/Button", "PArent_object": "/Frame", "Comment": "/Comment"}]})";
}

TEST(Reward_reached_destionation, ShowsAllAtStartThenLosesTheCommentAt5AndTheButtonAt12) {
    Level l(kReward);
    ASSERT_TRUE(l.errors.empty());
    l.w.step(1.0f / 60);
    EXPECT_TRUE(Reward_reached_destionation::instance);
    struct Case {
        float at;
        bool button, frame, comment;
    } cases[] = {{4.9f, true, true, true},
                 {5.1f, true, true, false},
                 {11.9f, true, true, false},
                 {12.1f, false, true, false}};
    // Counts the time already stepped, so each case advances only by the difference: 293 frames
    // from the first frame to 4.9 s, then 12 more to 5.1 s.
    float now = 1.0f / 60;
    for (const Case& c : cases) {
        l.seconds(c.at - now);
        now = c.at;
        EXPECT_EQ(l.active("/Button"), c.button) << c.at;
        EXPECT_EQ(l.active("/Frame"), c.frame) << c.at;
        EXPECT_EQ(l.active("/Comment"), c.comment) << c.at;
    }
}

TEST(Reward_reached_destionation, PressedAt3HidesButtonAndFrameAndTheCommentStaysTo5) {
    Level l(kReward);
    l.seconds(3);
    l.w.findByPath("/Reward")->getComponent<Reward_reached_destionation>()->call(
        "Pointed_toward_Destination");
    EXPECT_FALSE(l.active("/Button"));
    EXPECT_FALSE(l.active("/Frame"));
    l.seconds(1.9f);
    EXPECT_TRUE(l.active("/Comment"));
    l.seconds(0.2f);
    EXPECT_FALSE(l.active("/Comment"));
    // Brings the clock to 13.1 s, past the button's own time at 12 s, to show that nothing brings
    // the button or frame back.
    l.seconds(8);
    EXPECT_FALSE(l.active("/Button"));
    EXPECT_FALSE(l.active("/Frame"));
}

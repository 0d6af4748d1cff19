#include "platform/hud_markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

class MarkerTest : public ::testing::Test {
  protected:
    MarkerTest() : cam(w.createObject("Cam").addComponent<Camera>()) {
        cam.fieldOfView = 90;  // on a 1000x500 screen |x| <= 2z and |y| <= z are on screen
    }
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
    Camera& cam;
    const Vec2 screen{1000, 500};
};

}  // namespace

TEST_F(MarkerTest, OnScreenOverTheObjectElseAtThePaddedEdgeTowardIt) {
    const struct {
        const char* what;
        Vec3 point;
        bool onScreen, behind;
        Vec2 position;
        float angle;
    } cases[] = {
        {"ahead", {0, 0, 10}, true, false, {500, 250}, 0},
        {"just inside the padding", {18, 0, 10}, true, false, {950, 250}, 0},
        {"off to the right", {40, 0, 10}, false, false, {950, 250}, 0},
        {"above", {0, 30, 10}, false, false, {500, 450}, 90},
        // Toward the bottom-left, meeting the bottom edge first.
        {"down and left", {-40, -20, 10}, false, false, {100, 50}, -153.43495f},
        {"behind on the right", {10, 0, -10}, false, true, {950, 250}, 0},
        {"behind on the left", {-10, 0, -10}, false, true, {50, 250}, 180},
        {"straight behind", {0, 0, -10}, false, true, {500, 50}, -90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MarkerPlacement m = placeMarker(cam, c.point, screen, 50);
        EXPECT_EQ(m.onScreen, c.onScreen);
        EXPECT_EQ(m.behind, c.behind);
        EXPECT_NEAR(m.position.x, c.position.x, 1e-2f);
        EXPECT_NEAR(m.position.y, c.position.y, 1e-2f);
        if (!c.onScreen) {
            EXPECT_NEAR(m.angle, c.angle, 1e-3f);
        }
        EXPECT_NEAR(m.distance, glm::length(c.point), 1e-4f);
    }
}

TEST_F(MarkerTest, PlacementFollowsTheCamera) {
    // Turned to face +X, a point ahead of it is in the middle; one on the old axis is to
    // its left, off screen.
    cam.transform().setPosition({0, 0, 0});
    cam.transform().setEulerAngles({0, 90, 0});
    MarkerPlacement ahead = placeMarker(cam, {10, 0, 0}, screen, 20);
    EXPECT_TRUE(ahead.onScreen);
    EXPECT_NEAR(ahead.position.x, 500, 1e-2f);
    MarkerPlacement old = placeMarker(cam, {1, 0, 50}, screen, 20);
    EXPECT_FALSE(old.onScreen);
    EXPECT_NEAR(old.position.x, 20, 1e-2f);
    EXPECT_NEAR(old.angle, 180, 1e-3f);
    // Padding is held to half the screen's shorter side: the marker stays on the screen.
    MarkerPlacement squeezed = placeMarker(cam, {1, 0, 50}, screen, 5000);
    EXPECT_NEAR(squeezed.position.x, 250, 1e-2f);
    EXPECT_NEAR(squeezed.position.y, 250, 1e-2f);
}

TEST_F(MarkerTest, MarkersListTheEnabledOnesAtTheirOffsetPoint) {
    auto& sheep = w.createObject("SHEEP");
    sheep.transform().setPosition({0, 0, 10});
    auto& marker = sheep.addComponent<NavigationMarker>();
    marker.offset = {0, 5, 0};
    marker.icon = "paw";
    auto& far = w.createObject("Goat");
    far.transform().setPosition({0, 0, -30});
    auto& hiddenOff = far.addComponent<NavigationMarker>();
    hiddenOff.showOffScreen = false;

    auto* hud = w.system<HudMarkerSystem>();
    EXPECT_EQ(hud->markers().size(), 2u);
    std::vector<HudMarkerSystem::Placed> placed;
    hud->place(cam, screen, placed);
    ASSERT_EQ(placed.size(), 1u);  // the goat is behind and only shown on screen
    EXPECT_EQ(placed[0].marker, &marker);
    EXPECT_TRUE(placed[0].at.onScreen);
    EXPECT_NEAR(placed[0].at.position.y, 250 + 5.f / 10 * 250, 1e-2f);  // 5 m above

    // The game switches the marker off at a kill.
    marker.setEnabled(false);
    hud->place(cam, screen, placed);
    EXPECT_TRUE(placed.empty());
    EXPECT_EQ(hud->markers().size(), 1u);
}

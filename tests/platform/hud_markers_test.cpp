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

TEST(MarkerLayout, IconsMoveToTheNearestFreePlaceOrAreLeftOff) {
    const Vec2 screen{1000, 500};
    // A mission list down the top left and a joystick under it, almost meeting.
    const std::vector<Rect> hud = {{{0, 200}, {300, 500}}, {{0, 0}, {250, 190}}};
    const struct {
        const char* what;
        Vec2 from;
        bool placed;
        Vec2 to;
    } cases[] = {
        {"already clear", {600, 300}, true, {600, 300}},
        {"in the list, near its right side", {280, 400}, true, {320, 400}},
        // Below the list is the joystick, so out to the right of the list is nearest.
        {"in the list, just above the joystick", {50, 205}, true, {320, 205}},
        {"in the joystick", {60, 60}, true, {270, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vec2 p = c.from;
        EXPECT_EQ(clearOfRects(p, 20, hud, screen), c.placed);
        EXPECT_NEAR(p.x, c.to.x, 1e-3f);
        EXPECT_NEAR(p.y, c.to.y, 1e-3f);
    }
    // A screen all covered leaves nowhere.
    Vec2 p{500, 250};
    EXPECT_FALSE(clearOfRects(p, 20, {{{0, 0}, {1000, 500}}}, screen));
}

TEST(MarkerLayout, LabelsStackBelowWhatTheyMeetAndAreSkippedWhenTheyCannot) {
    const Vec2 screen{1000, 500};
    auto box = [](float x, float y) { return LabelBox{Rect{{x, y}, {x + 100, y + 20}}}; };
    std::vector<LabelBox> labels = {box(100, 300), box(150, 310), box(160, 305), box(600, 300),
                                    box(400, 10)};
    const std::vector<Rect> blocked = {{{590, 250}, {800, 330}}};
    stackLabels(labels, blocked, screen, 2);
    EXPECT_TRUE(labels[0].shown);
    EXPECT_FLOAT_EQ(labels[0].box.min.y, 300);
    // The second meets the first: just below it.
    EXPECT_TRUE(labels[1].shown);
    EXPECT_FLOAT_EQ(labels[1].box.max.y, 300);
    // The third meets the first, then the second: below both.
    EXPECT_TRUE(labels[2].shown);
    EXPECT_FLOAT_EQ(labels[2].box.max.y, 280);
    // Over a control, pushed below it: free there.
    EXPECT_TRUE(labels[3].shown);
    EXPECT_FLOAT_EQ(labels[3].box.max.y, 250);
    EXPECT_TRUE(labels[4].shown);
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) {
            const Rect &a = labels[i].box, &b = labels[j].box;
            bool overlap =
                a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
            EXPECT_FALSE(overlap) << i << " and " << j;
        }

    // Three deep at one place with one stack allowed: the third is left off, and one pushed
    // off the bottom of the screen too.
    std::vector<LabelBox> crowd = {box(100, 300), box(100, 300), box(100, 300), box(400, 5),
                                   box(400, 5)};
    stackLabels(crowd, {}, screen, 1);
    EXPECT_TRUE(crowd[0].shown);
    EXPECT_TRUE(crowd[1].shown);
    EXPECT_FALSE(crowd[2].shown);
    EXPECT_TRUE(crowd[3].shown);
    EXPECT_FALSE(crowd[4].shown);
}

TEST_F(MarkerTest, LayoutKeepsTheEngagedAndTheNearestFewClearOfTheHud) {
    // Six animals in a row ahead, the wolf (the focus) beside the fourth.
    std::vector<NavigationMarker*> markers;
    for (int i = 0; i < 6; ++i) {
        auto& o = w.createObject("Animal" + std::to_string(i));
        o.transform().setPosition({-8.f + 3.f * i, -2, 10});
        markers.push_back(&o.addComponent<NavigationMarker>());
    }
    const Vec3 wolf{1.5f, -2, 9};
    // A control over the middle of the screen, where the fourth one's icon would be.
    const std::vector<Rect> hud = {{{500, 0}, {600, 400}}};
    MarkerLayoutRules rules;
    rules.nearest = 2;
    rules.iconRadius = 10;
    rules.keepOut = &hud;
    std::vector<LaidOutMarker> out;
    w.system<HudMarkerSystem>()->layout(cam, screen, wolf, rules, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].marker, markers[3]);
    EXPECT_TRUE(out[0].engaged);
    EXPECT_FALSE(out[1].engaged);
    EXPECT_TRUE((out[1].marker == markers[2] && out[2].marker == markers[4]) ||
                (out[1].marker == markers[4] && out[2].marker == markers[2]));
    for (const auto& l : out) {
        const Vec2 p = l.at.position;
        EXPECT_FALSE(p.x + 10 > 500 && p.x - 10 < 600 && p.y - 10 < 400) << p.x << "," << p.y;
    }
    // Its icon (at x 525) moved beside the control, to the nearer side, at the same height.
    EXPECT_NEAR(out[0].at.position.x, 490, 1e-2f);
    EXPECT_NEAR(out[0].at.position.y, 250, 1e-2f);
}

TEST_F(MarkerTest, ArrowsTowardOneSideDoNotCoverEachOther) {
    for (float d : {20.f, 40.f}) {
        auto& o = w.createObject("Far");
        o.transform().setPosition({d * 4, -2, d});  // off to the right, in one direction
        o.addComponent<NavigationMarker>();
    }
    MarkerLayoutRules rules;
    rules.iconRadius = 15;
    std::vector<LaidOutMarker> out;
    w.system<HudMarkerSystem>()->layout(cam, screen, Vec3(0), rules, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0].at.onScreen);
    const Vec2 gap = glm::abs(out[0].at.position - out[1].at.position);
    EXPECT_GE(std::max(gap.x, gap.y), 30 * 0.999f);
    EXPECT_LE(out[1].at.position.x, screen.x);
}

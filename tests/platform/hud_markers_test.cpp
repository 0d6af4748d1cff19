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
    // Its icon (at x 525) moved beside the control, to the nearer side, at the same height,
    // the rules' gap (8 px) clear of it.
    EXPECT_NEAR(out[0].at.position.x, 500 - 10 - rules.gap, 1e-2f);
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

namespace {

// An animal with a health bar over its head, and a wolf whose paw swings out and back.
class BlowTest : public MarkerTest {
  protected:
    BlowTest()
        : animal(w.createObject("Animal")),
          health(w.createObject("Health").addComponent<Slider>()),
          marker(animal.addComponent<NavigationMarker>()),
          wolf(w.createObject("Wolf")),
          paw(w.createObject("Paw", &wolf)) {
        health.maxValue = 100;
        health.setValue(100);
        marker.bar = &health;
        paw.transform().setLocalPosition(kRest);
        reach = &paw.addComponent<ReachMarker>();
        frames(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) w.step(kDt);
    }
    static constexpr float kDt = 1.f / 60;
    static constexpr Vec3 kRest{-0.2f, 0.5f, 0};
    SceneObject& animal;
    Slider& health;
    NavigationMarker& marker;
    SceneObject& wolf;
    SceneObject& paw;
    ReachMarker* reach = nullptr;
};

}  // namespace

TEST_F(BlowTest, AFallingBarHoldsItsLostPartThenSinksAndTheKillingBlowIsKept) {
    auto* hm = w.system<HudMarkerSystem>();
    EXPECT_FLOAT_EQ(marker.barValue, 1);
    EXPECT_EQ(hm->fall(0), nullptr);

    health.setValue(60);
    frames(1);
    const double first = w.time().time;
    EXPECT_FLOAT_EQ(marker.barValue, 0.6f);
    EXPECT_FLOAT_EQ(marker.barTrail, 1);
    EXPECT_EQ(marker.barFalls, 1);
    EXPECT_DOUBLE_EQ(marker.barFellAt, first);
    ASSERT_NE(hm->fall(0), nullptr);
    EXPECT_EQ(hm->fall(0)->object.get(), &animal);
    EXPECT_FLOAT_EQ(hm->fall(0)->from, 1);
    EXPECT_FLOAT_EQ(hm->fall(0)->to, 0.6f);

    // A second blow while the first one's part still shows: the lost part runs from the
    // first blow's top, and the hold starts again.
    frames(12);
    health.setValue(30);
    frames(1);
    EXPECT_FLOAT_EQ(marker.barTrail, 1);
    EXPECT_EQ(marker.barFalls, 2);
    const double second = w.time().time;
    while (w.time().time - second < HudMarkerSystem::kTrailHold - kDt) frames(1);
    EXPECT_FLOAT_EQ(marker.barTrail, 1);
    frames(12);  // sinking at the set pace, never below the bar
    EXPECT_NEAR(marker.barTrail, 1 - HudMarkerSystem::kTrailSink * 11 * kDt, 0.03f);
    frames(60);
    EXPECT_FLOAT_EQ(marker.barTrail, 0.3f);
    EXPECT_EQ(marker.barFalls, 2);  // a bar that stands still is no blow

    // The killing blow switches the marker off before the system's pass: still a fall.
    health.setValue(-20);
    marker.setEnabled(false);
    EXPECT_EQ(marker.barFalls, 3);
    ASSERT_NE(hm->fall(0), nullptr);
    EXPECT_FLOAT_EQ(hm->fall(0)->to, 0);
    EXPECT_FLOAT_EQ(hm->fall(1)->to, 0.3f);
    EXPECT_EQ(hm->fallCount(), 3u);
}

TEST_F(BlowTest, ASwingKeepsHowFarThePartReachedAndWhetherABlowLandedOnTheWay) {
    const struct {
        const char* what;
        std::vector<Vec3> path;  // the paw's place in the wolf's space, a frame each
        int blowAt;              // the frame at which the bar falls, -1: none
        int swings;
        float reach;
        bool landed;
    } cases[] = {
        {"out to 1.5 m and back, struck as it starts",
         {{-0.2f, 0.5f, -0.05f},
          {-0.2f, 0.55f, 0.6f},
          {-0.15f, 0.6f, 1.5f},
          {-0.1f, 0.55f, 1.2f},
          kRest},
         0,
         1,
         std::hypot(0.15f, 1.5f),
         true},
        {"out to 1.5 m and back, touching nothing",
         {{-0.2f, 0.5f, 0.4f}, {-0.15f, 0.6f, 1.5f}, {-0.2f, 0.5f, 0.3f}, kRest},
         -1,
         1,
         std::hypot(0.15f, 1.5f),
         false},
        {"a twitch that never goes half a metre out",
         {{-0.2f, 0.5f, 0.2f}, {-0.2f, 0.55f, 0.4f}, kRest},
         -1,
         0,
         std::hypot(0.2f, 0.4f),
         false},
    };
    float bar = 100;
    int swings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.path.size(); ++i) {
            if (static_cast<int>(i) == c.blowAt) health.setValue(bar -= 10);
            paw.transform().setLocalPosition(c.path[i]);
            frames(1);
            if (i == 0) {
                EXPECT_TRUE(reach->swinging);
                EXPECT_DOUBLE_EQ(reach->swungAt, w.time().time);
            }
        }
        swings += c.swings;
        EXPECT_FALSE(reach->swinging);
        EXPECT_DOUBLE_EQ(reach->endedAt, w.time().time);
        EXPECT_EQ(reach->swings, swings);
        EXPECT_EQ(reach->extended, c.swings > 0);
        EXPECT_NEAR(reach->reach, c.reach, 1e-4f);
        EXPECT_EQ(reach->landed, c.landed);
        // A bar falling while the paw rests lands nothing.
        health.setValue(bar -= 5);
        frames(1);
        EXPECT_EQ(reach->landed, c.landed);
    }
}

TEST_F(BlowTest, TheEngagedMarkerTellsTheWolfsDistanceAndReachAndASecondMarkerGoesRoundIt) {
    marker.reach = 2.2f;
    animal.transform().setPosition({0, -2, 10});
    // A circle kept elsewhere that marks the same animal, shown after the animal's own.
    auto& circle = w.createObject("Circle");
    auto& ring = circle.addComponent<NavigationMarker>();
    ring.target = &animal;
    const struct {
        const char* what;
        Vec3 wolf;
        float ground;
        bool inReach;
    } cases[] = {
        {"against it", {0, -2, 9}, 1, true},
        // On the ground only: a wolf on a slope below it is as near.
        {"within the reach, lower down", {0, -3.5f, 7.9f}, 2.1f, true},
        {"where the cut-in leaves the wolf", {3, -2, 6}, 5, false},
    };
    MarkerLayoutRules rules;
    rules.iconRadius = 10;
    std::vector<LaidOutMarker> out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.system<HudMarkerSystem>()->layout(cam, screen, c.wolf, rules, out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].marker, &marker);
        EXPECT_TRUE(out[0].engaged);
        EXPECT_FALSE(out[0].overlay);
        EXPECT_NEAR(out[0].groundDistance, c.ground, 1e-4f);
        EXPECT_EQ(out[0].inReach, c.inReach);
        EXPECT_EQ(out[1].marker, &ring);
        EXPECT_TRUE(out[1].overlay);
        EXPECT_NEAR(out[1].at.position.x, out[0].at.position.x, 1e-4f);
        EXPECT_NEAR(out[1].at.position.y, out[0].at.position.y, 1e-4f);
        EXPECT_FALSE(out[1].inReach);  // no reach of its own
    }
    // Facing a way: near, but in reach only with the animal ahead within the front angle.
    const struct {
        const char* what;
        Vec3 wolf, forward;
        bool inReach;
    } facing[] = {
        {"facing it", {0, -2, 8.5f}, {0, 0, 1}, true},
        {"30 degrees off", {0, -2, 8.5f}, {std::sin(0.52f), 0, std::cos(0.52f)}, true},
        {"beside it", {-1.5f, -2, 10}, {0, 0, 1}, false},
        {"its back to it", {0, -2, 8.5f}, {0, 0, -1}, false},
    };
    for (const auto& c : facing) {
        SCOPED_TRACE(c.what);
        rules.focusForward = c.forward;
        w.system<HudMarkerSystem>()->layout(cam, screen, c.wolf, rules, out);
        EXPECT_TRUE(out[0].near);
        EXPECT_EQ(out[0].inReach, c.inReach);
    }
    // Without a reach a marker is never near.
    marker.reach = 0;
    w.system<HudMarkerSystem>()->layout(cam, screen, {0, -2, 9.5f}, rules, out);
    EXPECT_FALSE(out[0].near);
    EXPECT_FALSE(out[0].inReach);
}

TEST(MarkerLayout, EdgeLabelsStackAwayFromTheirEdgeAndOnesPushedFarAreLeftOff) {
    const Vec2 screen{1000, 500};
    auto box = [](float x, float y, Vec2 away) {
        return LabelBox{Rect{{x, y}, {x + 80, y + 20}}, false, away};
    };
    // Two arrows side by side at the bottom edge, their labels wanting one place; two at the
    // right edge; one that would have to go past a tall control.
    std::vector<LabelBox> labels = {box(400, 60, {0, 1}), box(430, 60, {0, 1}),
                                    box(880, 200, {-1, 0}), box(880, 210, {-1, 0}),
                                    box(100, 300, {0, -1})};
    const std::vector<Rect> blocked = {{{90, 100}, {200, 310}}};
    stackLabels(labels, blocked, screen, 3, 100);
    EXPECT_TRUE(labels[0].shown);
    EXPECT_TRUE(labels[1].shown);
    EXPECT_FLOAT_EQ(labels[1].box.min.y, 80);  // just above the first
    EXPECT_FLOAT_EQ(labels[1].box.min.x, 430);
    EXPECT_TRUE(labels[3].shown);
    EXPECT_FLOAT_EQ(labels[3].box.max.x, 880);  // just left of the other
    EXPECT_FLOAT_EQ(labels[3].box.min.y, 210);
    EXPECT_FALSE(labels[4].shown);  // 220 px down is too far from its icon to read as its own
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) {
            if (!labels[i].shown || !labels[j].shown) continue;
            const Rect &a = labels[i].box, &b = labels[j].box;
            EXPECT_FALSE(a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y &&
                         b.min.y < a.max.y)
                << i << " and " << j;
        }
}

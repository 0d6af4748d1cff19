#include "game/level/Bubble_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/physics.h"
#include "platform/tween.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The wolf as the level has it: a mover capsule and a detection sphere on one object, both
// meeting the zones; three zones far apart and one with a tag no panel answers to; three
// panels, each with the tweens the level gives them (the entry tween "Rainpanel" on every
// panel, its own exit tween).
constexpr const char* kScene = R"({
  "settings": {"layers": ["Default", "Player", "Detect"]},
  "objects": [
    {"name": "Wolf", "layer": "Player", "position": [0, 0, 0], "components": [
      {"type": "CharacterController", "radius": 0.4, "height": 1.2, "center": [0, 0.6, 0]},
      {"type": "SphereCollider", "radius": 3, "isTrigger": true},
      {"type": "Bubble_check", "Rain_panel": "/Rain", "Skin_panel": "/Skin", "Env_panel": "/Env"}]},
    {"name": "RainZone", "tag": "Rain", "layer": "Detect", "position": [100, 0, 0],
     "components": [{"type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true}]},
    {"name": "SkinZone", "tag": "Skin", "layer": "Detect", "position": [200, 0, 0],
     "components": [{"type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true}]},
    {"name": "EnvZone", "tag": "Envirnment_panel", "layer": "Detect", "position": [300, 0, 0],
     "components": [{"type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true}]},
    {"name": "Other", "tag": "Untagged", "layer": "Detect", "position": [400, 0, 0],
     "components": [{"type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true}]},
    {"name": "Rain", "active": false, "components": [
      {"type": "Tween", "id": "Rainpanel", "property": "localPosition", "from": [5, 0, 0], "to": [0, 0, 0], "duration": 0.4, "autoPlay": false},
      {"type": "Tween", "id": "Back_Rainpanel", "property": "localPosition", "from": [0, 0, 0], "to": [5, 0, 0], "duration": 0.4, "autoPlay": false}]},
    {"name": "Skin", "active": false, "components": [
      {"type": "Tween", "id": "Rainpanel", "property": "localPosition", "from": [5, 0, 0], "to": [0, 0, 0], "duration": 0.4, "autoPlay": false},
      {"type": "Tween", "id": "Back_Skinpanel", "property": "localPosition", "from": [0, 0, 0], "to": [5, 0, 0], "duration": 0.4, "autoPlay": false}]},
    {"name": "Env", "active": false, "components": [
      {"type": "Tween", "id": "Rainpanel", "property": "localPosition", "from": [5, 0, 0], "to": [0, 0, 0], "duration": 0.4, "autoPlay": false},
      {"type": "Tween", "id": "Back_Envpanel", "property": "localPosition", "from": [0, 0, 0], "to": [5, 0, 0], "duration": 0.4, "autoPlay": false}]}
  ]
})";

struct Zones : ::testing::Test {
    void SetUp() override {
        assets.scene("zones", kScene);
        ASSERT_TRUE(w.loadSceneNow("zones").empty());
        w.step(1.0f / 60);
    }
    void walkTo(float x) {
        w.findByPath("/Wolf")->transform().setPosition({x, 0, 0});
        seconds(0.5f);
    }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    bool active(const char* path) { return w.findByPath(path)->activeSelf(); }
    Tween& tween(const char* panel, int index) {
        std::vector<Tween*> all;
        w.findByPath(panel)->getComponents(all);
        return *all[static_cast<size_t>(index)];
    }
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
};

}  // namespace

TEST_F(Zones, AZoneWithNoneOfTheTagsDoesNothing) {
    walkTo(400);
    walkTo(0);
    EXPECT_FALSE(active("/Rain"));
    EXPECT_FALSE(active("/Skin"));
    EXPECT_FALSE(active("/Env"));
}

TEST_F(Zones, RainPlaysFromWhereItStandsAndSkinRewindsEveryEntry) {
    // Both of the wolf's colliders are in each zone: one entry and one exit each time.
    walkTo(100);
    EXPECT_TRUE(active("/Rain"));
    EXPECT_EQ(tween("/Rain", 0).starts(), 1);
    walkTo(0);
    EXPECT_EQ(tween("/Rain", 1).starts(), 1);
    walkTo(100);
    // Finished, so playing it again leaves it where it is: the panel stays where the exit
    // tween took it.
    EXPECT_EQ(tween("/Rain", 0).starts(), 1);
    EXPECT_EQ(w.findByPath("/Rain")->transform().localPosition().x, 5);

    walkTo(200);  // out of the rain (its exit tween again), into the skin zone
    EXPECT_EQ(tween("/Rain", 1).starts(), 2);
    EXPECT_EQ(tween("/Skin", 0).starts(), 1);
    EXPECT_EQ(tween("/Rain", 0).starts(), 2);  // the rewind reaches every shown panel
    walkTo(0);
    walkTo(200);
    EXPECT_EQ(tween("/Skin", 0).starts(), 2);
}

TEST_F(Zones, LeavingTheSkinZoneMovesItsPanelAwayAndLeavesItShown) {
    walkTo(200);
    walkTo(0);
    EXPECT_EQ(tween("/Skin", 1).starts(), 1);
    EXPECT_TRUE(active("/Skin"));
    EXPECT_NEAR(w.findByPath("/Skin")->transform().localPosition().x, 5, 1e-4);
}

TEST_F(Zones, OffAllHidesTheShownPanelsOneSecondAfterItStarts) {
    walkTo(100);
    walkTo(300);
    walkTo(0);
    ASSERT_FALSE(active("/Skin"));
    auto& bubble = *w.findByPath("/Wolf")->getComponent<Bubble_check>();
    ASSERT_TRUE(bubble.call("Off_all"));
    seconds(0.95f);
    EXPECT_TRUE(active("/Rain"));
    EXPECT_TRUE(active("/Env"));
    seconds(0.1f);
    EXPECT_FALSE(active("/Rain"));
    EXPECT_FALSE(active("/Env"));
    EXPECT_FALSE(active("/Skin"));
}

TEST_F(Zones, AZoneHiddenWhileTheWolfIsInsideCountsAfreshWhenItComesBack) {
    walkTo(200);
    w.findByPath("/SkinZone")->setActive(false);
    seconds(0.2f);
    w.findByPath("/SkinZone")->setActive(true);
    seconds(0.3f);
    EXPECT_EQ(tween("/Skin", 0).starts(), 2);
}

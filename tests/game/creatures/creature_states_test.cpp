// The animals' state behaviours on a small world: one animal whose controller has the state
// under test ("S") and a plain state ("Other") to leave it for, a camera and a wolf placed at
// chosen distances, and the HUD's health bar for the wolf's hit reaction.
#include <gtest/gtest.h>

#include <string>

#include "game/level/Gameplay_UI.h"
#include "platform/animation.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

std::string animalController(const std::string& behaviour) {
    // `behaviour` is a type name, optionally followed by more of its entry: `Menu_animals_idle",
    // "Player": "/Wolf`.
    return R"({
  "parameters": {"Idle": {"type": "bool", "default": true}, "Walk": "bool", "Run": "bool",
                 "Attack": "bool", "getHit": "bool", "Death": "bool", "roar": "trigger",
                 "Go": "trigger", "Back": "trigger"},
  "default": "S",
  "states": [
    {"name": "S", "behaviours": [{"type": ")" +
           behaviour + R"("}],
     "transitions": [{"to": "Other", "conditions": [{"parameter": "Go"}]}]},
    {"name": "Other", "transitions": [{"to": "S", "conditions": [{"parameter": "Back"}]}]}
  ]
})";
}

// The wolf: every "Hitget" enters its hit state at once, as the level's wolf does.
const char* kWolfController = R"({
  "parameters": {"Hitget": "trigger", "Death": "bool", "Howl": "trigger"},
  "default": "Move",
  "states": [
    {"name": "Move"},
    {"name": "Hit", "behaviours": [{"type": "player_hitted"}],
     "transitions": [{"to": "Move", "exitTime": 1}]}
  ],
  "anyState": [{"to": "Hit", "conditions": [{"parameter": "Hitget"}]}]
})";

struct Creatures {
    Creatures(const std::string& behaviour, float wolfAt, float cameraAt, float fill = 1) {
        assets.write("controllers/animal.json", animalController(behaviour));
        assets.write("controllers/wolf_t.json", kWolfController);
        assets.scene("s",
                     R"({"objects": [
          {"name": "Animal", "components": [{"type": "Animator", "controller": "animal"}]},
          {"name": "Wolf", "tag": "Player", "position": [)" +
                         std::to_string(wolfAt) +
                         R"(, 0, 0], "components": [{"type": "Animator", "controller": "wolf_t"}]},
          {"name": "Detector", "tag": "Camera", "components": [{"type": "SphereCollider", "isTrigger": true}]},
          {"name": "Cam", "tag": "MainCamera", "position": [0, 0, )" +
                         std::to_string(cameraAt) + R"(]},
          {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false}]},
          {"name": "Screen", "components": [{"type": "Canvas"}], "children": [
            {"name": "Timer", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
            {"name": "Fillbar", "components": [{"type": "RectTransform"},
              {"type": "Image", "imageType": "filled", "fillAmount": )" +
                         std::to_string(fill) + R"(}]}]},
          {"name": "HUD", "components": [{"type": "Gameplay_UI", "playerTransform": "/Wolf",
            "Audio": "/Music", "Button_sound": "/Music", "Allign_time": "/Screen/Timer",
            "Fillbar": "/Screen/Fillbar", "According_to_levels": 900}]}
        ]})");
        errors = w.loadSceneNow("s");
    }
    Animator& animal() { return *w.findByPath("/Animal")->getComponent<Animator>(); }
    Animator& wolf() { return *w.findByPath("/Wolf")->getComponent<Animator>(); }
    SceneObject& obj(const char* path) { return *w.findByPath(path); }
    float fill() { return w.findByPath("/Screen/Fillbar")->getComponent<Image>()->fillAmount(); }
    void frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) w.step(dt);
    }
    std::unique_ptr<PrefsStore> store = PrefsStore::inMemory();
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1, store.get()}};
    std::vector<LoadError> errors;
};

TEST(CreatureStates, IdleAlarmFiresBelowEightMetresOnlyOnce) {
    struct Case {
        float camera;
        bool alarm;
    } cases[] = {{7.9f, true}, {7.99f, true}, {8.0f, false}, {8.1f, false}, {30, false}};
    for (const Case& c : cases) {
        Creatures s("Idle", 100, c.camera);
        ASSERT_TRUE(s.errors.empty()) << s.errors.front().toString();
        s.frames(3);
        EXPECT_EQ(s.animal().getBool("getHit"), c.alarm) << c.camera;
        EXPECT_EQ(s.animal().getBool("Idle"), !c.alarm) << c.camera;
        if (!c.alarm) continue;
        // Gone and back: the state's alarm range is 0 now.
        s.animal().setBool("getHit", false);
        s.animal().setBool("Idle", true);
        s.obj("/Cam").transform().setPosition(Vec3(0, 0, 30));
        s.frames(2);
        s.obj("/Cam").transform().setPosition(Vec3(0, 0, 1));
        s.frames(2);
        EXPECT_FALSE(s.animal().getBool("getHit")) << c.camera;
        EXPECT_TRUE(s.animal().getBool("Idle")) << c.camera;
    }
}

TEST(CreatureStates, IdleWalksAfterTwelveSecondsAndKeepsAskingForIt) {
    Creatures s("Idle", 100, 100);
    s.frames(120);  // entered in the first frame: 11.9 s of updates
    EXPECT_FALSE(s.animal().getBool("Walk"));
    s.frames(2);
    EXPECT_TRUE(s.animal().getBool("Walk"));
    s.animal().setBool("Walk", false);
    s.frames(1);
    EXPECT_TRUE(s.animal().getBool("Walk"));
}

TEST(CreatureStates, PredatorChaseRangeIsInclusiveFromIdleAndStrictFromWalk) {
    struct Case {
        const char* state;
        float wolf;
        bool run;
    } cases[] = {{"Tiger_idle", 8.0f, true},  {"Tiger_idle", 8.05f, false},
                 {"Tiger_idle", 2.0f, true},  {"Tiger_walk", 8.0f, false},
                 {"Tiger_walk", 7.95f, true}, {"Tiger_walk", 20.0f, false}};
    for (const Case& c : cases) {
        Creatures s(c.state, c.wolf, 100);
        ASSERT_TRUE(s.errors.empty()) << s.errors.front().toString();
        s.frames(3);
        EXPECT_EQ(s.animal().getBool("Run"), c.run) << c.state << " " << c.wolf;
    }
}

TEST(CreatureStates, WalkingPredatorRoarsOnceAtTheCameraAndSkipsTheRestOfThatFrame) {
    // The wolf is close enough for the chase, but the roar frame ends first.
    Creatures s("Tiger_walk", 5, 4);
    s.animal().setBool("Walk", true);
    s.frames(2);  // entered, then one update
    EXPECT_TRUE(s.animal().getBool("roar"));
    EXPECT_FALSE(s.animal().getBool("Walk"));
    EXPECT_FALSE(s.animal().getBool("Run"));
    s.animal().resetTrigger("roar");
    s.frames(1);
    EXPECT_FALSE(s.animal().getBool("roar"));
    EXPECT_TRUE(s.animal().getBool("Run"));
}

// Strikes are counted on the wolf's health bar: each one drains 0.06 through its hit state.
int strikesIn(Creatures& s, float before) {
    return static_cast<int>((before - s.fill()) / 0.06f + 0.5f);
}

TEST(CreatureStates, AttackStrikesWithinThreeMetresAndChasesBeyondThreeAndAHalf) {
    struct Case {
        float wolf;
        bool strike, attack, run;
    } cases[] = {{2.0f, true, true, false},
                 {2.99f, true, true, false},
                 {3.2f, false, true, false},
                 {3.5f, false, true, false},
                 {3.6f, false, false, true}};
    for (const Case& c : cases) {
        Creatures s("Tiger_attack", c.wolf, 100);
        s.animal().setBool("Attack", true);
        s.frames(3);  // entry, the first update, and the wolf's hit state
        EXPECT_EQ(strikesIn(s, 1), c.strike ? 1 : 0) << c.wolf;
        EXPECT_EQ(s.animal().getBool("Attack"), c.attack) << c.wolf;
        EXPECT_EQ(s.animal().getBool("Run"), c.run) << c.wolf;
    }
}

// With the wolf 2 m away, in frames of 1/8 s: one strike at once, none for the rest of the
// first second, then one every frame.
TEST(CreatureStates, AttackCadence) {
    Creatures s("Tiger_attack", 2, 100);
    auto strikesOver = [&](int n) {
        const float before = s.fill();
        s.frames(n, 0.125f);
        return strikesIn(s, before);
    };
    EXPECT_EQ(strikesOver(3), 1);  // entry, then the first update strikes
    EXPECT_EQ(strikesOver(7), 0);  // up to 1.125 s in the state: re-armed after that update
    EXPECT_EQ(strikesOver(5), 5);  // then every frame
}

// A strike in the first second, out of the state and back: still disarmed until the new
// entry has lasted a second.
TEST(CreatureStates, AttackStaysDisarmedAcrossAQuickReentry) {
    Creatures s("Tiger_attack", 2, 100);
    auto strikesOver = [&](int n) {
        const float before = s.fill();
        s.frames(n, 0.125f);
        return strikesIn(s, before);
    };
    EXPECT_EQ(strikesOver(3), 1);
    s.animal().setTrigger("Go");
    EXPECT_EQ(strikesOver(2), 0);
    s.animal().setTrigger("Back");
    EXPECT_EQ(strikesOver(10), 0);  // the entry and nine updates: re-armed after the ninth
    EXPECT_EQ(strikesOver(2), 2);
}

TEST(CreatureStates, RecoilAttacksAgainOnlyAfterASecond) {
    Creatures s("Tiger_hit", 100, 100);
    s.animal().setBool("getHit", true);
    s.frames(10);  // entry and 0.9 s of updates
    EXPECT_FALSE(s.animal().getBool("Attack"));
    EXPECT_TRUE(s.animal().getBool("getHit"));
    s.frames(2);
    EXPECT_TRUE(s.animal().getBool("Attack"));
    EXPECT_FALSE(s.animal().getBool("getHit"));
}

TEST(CreatureStates, HitStateSendsTheAnimalIntoFlightAfterSixTenthsOfASecond) {
    struct Case {
        int updates;  // of 0.1 s each, plus a 0.001 s tail, before leaving
        float tail;
        bool runBefore, runAfter;
    } cases[] = {{5, 0.09f, false, false},
                 {6, 0.0f, false, true},
                 {9, 0.0f, false, true},
                 {9, 0.0f, true, true}};
    for (const Case& c : cases) {
        Creatures s("hit_animation", 100, 100);
        s.animal().setBool("getHit", true);
        s.animal().setBool("Run", c.runBefore);
        s.w.step(0.1f);  // entry
        for (int i = 0; i < c.updates; ++i) s.w.step(0.1f);
        if (c.tail > 0) s.w.step(c.tail);
        EXPECT_FALSE(s.animal().getBool("getHit"));
        s.animal().setTrigger("Go");
        s.w.step(0.01f);
        EXPECT_EQ(s.animal().getBool("Run"), c.runAfter) << c.updates << "+" << c.tail;
    }
}

TEST(CreatureStates, WolfHitDrainsTheBarAndAnEmptyBarKillsTheWolfAFrameLater) {
    struct Case {
        float fill, after;
        bool death;
    } cases[] = {{0.04f, 0.0f, true},
                 {0.06f, 0.0f, true},
                 {0.1f, 0.04f, false},
                 {1.0f, 0.94f, false},
                 {0.0f, 0.0f, true}};
    for (const Case& c : cases) {
        Creatures s("Idle", 100, 100, c.fill);
        ASSERT_TRUE(s.errors.empty()) << s.errors.front().toString();
        s.w.step(0.1f);
        s.wolf().setTrigger("Hitget");
        s.w.step(0.1f);  // the hit state is entered and the bar drained
        EXPECT_NEAR(s.fill(), c.after, 1e-5) << c.fill;
        if (c.fill > 0) {
            EXPECT_FALSE(s.wolf().getBool("Death")) << c.fill;
        }
        s.w.step(0.1f);
        EXPECT_EQ(s.wolf().getBool("Death"), c.death) << c.fill;
    }
}

TEST(CreatureStates, FullBarLastsSixteenHitsAndNotSeventeen) {
    Creatures s("Idle", 100, 100, 1);
    s.w.step(0.1f);
    for (int hit = 1; hit <= 17; ++hit) {
        s.wolf().setTrigger("Hitget");
        s.w.step(0.1f);
        s.w.step(0.1f);
        if (hit == 16) {
            EXPECT_NEAR(s.fill(), 0.04f, 1e-4);
            EXPECT_FALSE(s.wolf().getBool("Death"));
        }
    }
    EXPECT_EQ(s.fill(), 0.0f);
    EXPECT_TRUE(s.wolf().getBool("Death"));
}

TEST(CreatureStates, HitsAreIgnoredWhileDeathIsTriggered) {
    Creatures s("Idle", 100, 100, 0.5f);
    Gameplay_UI::deathTriggered = true;
    s.w.step(0.1f);
    s.wolf().setTrigger("Hitget");
    s.frames(2);
    Gameplay_UI::deathTriggered = false;
    EXPECT_NEAR(s.fill(), 0.5f, 1e-6);
    EXPECT_FALSE(s.wolf().getBool("Death"));
}

TEST(CreatureStates, MenuAnimalHowlsTheWolfAfterFiveSecondsAndRunsAfterEight) {
    Creatures s(R"(Menu_animals_idle", "Player": "/Wolf)", 100, 100);
    ASSERT_TRUE(s.errors.empty()) << s.errors.front().toString();
    struct Step {
        int frames;  // of 1/4 s; the first is the entry
        bool howl, run;
    } steps[] = {{20, false, false}, {2, true, false}, {11, true, false}, {1, true, true}};
    for (const Step& st : steps) {
        s.wolf().resetTrigger("Howl");
        s.frames(st.frames, 0.25f);
        EXPECT_EQ(s.wolf().getBool("Howl"), st.howl) << st.frames;
        EXPECT_EQ(s.animal().getBool("Run"), st.run) << st.frames;
    }
}

TEST(CreatureStates, DealthSwitchesOffTheFirstDetectionCollider) {
    Creatures s("Dealth", 100, 100);
    auto* detector = s.obj("/Detector").getComponent<SphereCollider>();
    EXPECT_TRUE(detector->enabled());
    s.frames(1);
    EXPECT_FALSE(detector->enabled());
}

}  // namespace

/*
 * Exercises the wolf's engagement component in small worlds built from JSON in a temporary asset
 * folder. The first four tests share the Wolf fixture: it loads the scene with a chosen list of
 * win clips, one frame runs, and the component is then called directly. Results are read from the
 * started voices, the boxes' react flags, the active state of cut-ins and circles, and the
 * component's own flags. The last test builds a separate zone scene, moves the wolf in and out,
 * and follows the panel, its tweens and the captured log lines.
 */
#include "game/hunting/EnemyDetectionAndAttackSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/hunting/Herbi_enemies.h"
#include "game/hunting/caps.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The wolf with its engagement system, its sound and both attack boxes; an animal whose
// record raises the dead animal's "Hittrue" event; two entries of All_enemies for it.
std::string scene(const char* winClips) {
    // winClips is pasted in as raw JSON, so callers pass a whole array with its brackets. Both
    // All_enemies entries point at the same goat but at different cut-ins and circles, which shows
    // whether a search goes on after its first match.
    return std::string(R"({
  "objects": [
    {"name": "Wolf", "components": [
      {"type": "AudioSource", "playOnAwake": false},
      {"type": "EnemyDetectionAndAttackSystem", "Timeline_sound": ".", "capsLeft": "./Left",
       "capsRight": "./Right", "Win_clips": )") +
           winClips + R"(,
       "All_enemies": [{"Enemies": "/Goat", "Enmeies_timeline": "/CutA", "Enemy_circle": "/CircleA"},
                       {"Enemies": "/Goat", "Enmeies_timeline": "/CutB", "Enemy_circle": "/CircleB"}]}],
     "children": [{"name": "Left", "components": [{"type": "caps"}]},
                  {"name": "Right", "components": [{"type": "caps"}]}]},
    {"name": "Goat", "components": [{"type": "Animator", "controller": "goat"}, {"type": "Herbi_enemies", "animator": ".", "slider": "/Ui/Health"}]},
    {"name": "Ui", "components": [{"type": "Canvas"}], "children": [
      {"name": "Health", "components": [{"type": "RectTransform"}, {"type": "Slider", "maxValue": 100}]}]},
    {"name": "CutA"}, {"name": "CircleA"}, {"name": "CutB"}, {"name": "CircleB"}
  ]
})";
}

struct Wolf {
    explicit Wolf(const char* winClips) {
        // Five seconds is long enough for the clips to be sounding still when the voices are read,
        // as no frame runs between the calls and the check.
        assets.write("sounds/clips.json",
                     R"({"clips": {"a": {"length": 5}, "b": {"length": 5}, "c": {"length": 5}}})");
        assets.write("controllers/goat.json",
                     R"({"parameters": {"Dealth": "bool"}, "clips": {"Idle": {"length": 1}},
                         "default": "Idle", "states": [{"name": "Idle", "clip": "Idle"}]})");
        assets.scene("wolf", scene(winClips));
        errors = w.loadSceneNow("wolf");
    }
    EnemyDetectionAndAttackSystem& system() {
        return *w.findByPath("/Wolf")->getComponent<EnemyDetectionAndAttackSystem>();
    }
    caps& box(const char* path) { return *w.findByPath(path)->getComponent<caps>(); }
    // Names of the one-shots the wolf's source has started so far.
    std::vector<std::string> oneShots() {
        std::vector<std::string> out;
        auto& audio = *w.system<AudioSystem>();
        for (const Voice& v : audio.voices())
            if (v.oneShot) out.push_back(audio.clips()[static_cast<size_t>(v.clip)].name);
        return out;
    }
    // assets comes before w because w takes its folder from assets.dir(). Members are built in
    // this order and destroyed in reverse, so the world goes before its files.
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
    std::vector<LoadError> errors;
};

}  // namespace

TEST(EnemyDetectionAndAttackSystem, WinSoundsRotateOverTheFirstThreeAndStopWhenTheListIsShorter) {
    struct Case {
        const char* clips;
        int calls;
        std::vector<std::string> played;
    };
    const Case cases[] = {
        {R"(["a", "b", "c"])", 5, {"a", "b", "c", "a", "b"}},
        {R"(["a", "b"])", 4, {"a", "b"}},  // the index sticks at 2, past the end
        {R"([])", 2, {}},
    };
    for (const Case& c : cases) {
        Wolf wolf(c.clips);
        // The streamed message is evaluated only when the assertion fails, so front() is not
        // reached on an empty list.
        ASSERT_TRUE(wolf.errors.empty()) << wolf.errors.front().toString();
        wolf.w.step(1.0f / 60);
        // With three clips the fifth call is back at "b". With two, the third and fourth calls
        // start nothing and do not wrap round to "a".
        for (int i = 0; i < c.calls; ++i) wolf.system().Play_each_win_sound();
        EXPECT_EQ(wolf.oneShots(), c.played) << c.clips;
    }
}

TEST(EnemyDetectionAndAttackSystem, AttackEventsOpenAndCloseEachBoxOnItsOwn) {
    Wolf wolf(R"([])");
    ASSERT_TRUE(wolf.errors.empty()) << wolf.errors.front().toString();
    wolf.w.step(1.0f / 60);
    caps& left = wolf.box("/Wolf/Left");
    caps& right = wolf.box("/Wolf/Right");
    EXPECT_TRUE(left.react);
    EXPECT_TRUE(right.react);
    wolf.system().Hittrue();
    EXPECT_FALSE(left.react);
    EXPECT_TRUE(right.react);
    // The right box is switched before the left one is restored, so the two overlap: after
    // Hitfalse left is true again while right is still false. One flag shared by both would fail
    // here.
    wolf.system().RunHittrue();
    wolf.system().Hitfalse();
    EXPECT_TRUE(left.react);
    EXPECT_FALSE(right.react);
    wolf.system().RunHitfalse();
    EXPECT_TRUE(right.react);
    EXPECT_EQ(caps::instance.get(), &right);  // created last
}

TEST(EnemyDetectionAndAttackSystem, CutInsAreHiddenPerAnimalOrAllAtOnce) {
    Wolf wolf(R"([])");
    ASSERT_TRUE(wolf.errors.empty()) << wolf.errors.front().toString();
    wolf.w.step(1.0f / 60);
    auto active = [&](const char* p) { return wolf.w.findByPath(p)->activeSelf(); };
    Herbi_enemies* goat = wolf.w.findByPath("/Goat")->getComponent<Herbi_enemies>();
    wolf.system().Off_timelinesss(goat);  // both entries name the goat; circles stay
    EXPECT_FALSE(active("/CutA"));
    EXPECT_FALSE(active("/CutB"));
    EXPECT_TRUE(active("/CircleA"));
    wolf.system().Damaage_amount(nullptr);  // the argument does not matter
    EXPECT_FALSE(active("/CircleA"));
    EXPECT_FALSE(active("/CircleB"));
}

TEST(EnemyDetectionAndAttackSystem, ADeadAnimalsHitEventClearsTheEngagementFlags) {
    Wolf wolf(R"([])");
    ASSERT_TRUE(wolf.errors.empty()) << wolf.errors.front().toString();
    wolf.w.step(1.0f / 60);
    EnemyDetectionAndAttackSystem& s = wolf.system();
    Herbi_enemies& goat = *wolf.w.findByPath("/Goat")->getComponent<Herbi_enemies>();
    // Both flags start raised so that a clear can be seen: the first event has to leave them
    // alone, the second, with "Dealth" set, has to drop both.
    s.Allow = s.First_time = true;
    goat.Hittrue();  // alive: nothing
    EXPECT_TRUE(s.Allow);
    EXPECT_TRUE(s.First_time);
    goat.animator->setBool("Dealth", true);
    goat.Hittrue();
    EXPECT_FALSE(s.Allow);
    EXPECT_FALSE(s.First_time);
}

// The wolf's mover and its detection sphere both meet the zone; the zone sees the wolf once.
TEST(EnemyDetectionAndAttackSystem, ARainZoneSlidesItsPanelInAndBackOnceButLeavesItShown) {
    std::vector<std::string> lines;
    // Keeps just the two zone messages, so other logging cannot disturb the comparison. The text
    // is copied because a string_view does not own it.
    log::setSink([&](log::Level, std::string_view text) {
        if (text == "entered into Rain" || text == "Rain_exit") lines.emplace_back(text);
    });
    // Removes the sink on every way out, including a failed ASSERT that returns early. Declared
    // after lines, it runs before the vector the sink writes to is destroyed.
    struct Reset {
        ~Reset() { log::resetSink(); }
    } reset;
    test::TempAssets assets;
    assets.scene("zone", R"({
  "objects": [
    {"name": "Wolf", "position": [0, 0, 0], "components": [
      {"type": "CharacterController", "radius": 0.4, "height": 1.2},
      {"type": "SphereCollider", "radius": 1, "isTrigger": true},
      {"type": "EnemyDetectionAndAttackSystem", "thisSphereCollider": ".", "Rain_panel": "/Ui/Rain"}]},
    {"name": "Zone", "tag": "Rain", "position": [30, 0, 0], "components": [
      {"type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true}]},
    {"name": "Ui", "components": [{"type": "Canvas"}], "children": [
      {"name": "Rain", "active": false, "components": [{"type": "RectTransform"},
        {"type": "Tween", "id": "Rainpanel", "property": "anchoredPosition", "to": [100, 0], "autoPlay": false},
        {"type": "Tween", "id": "Back_Rainpanel", "property": "anchoredPosition", "to": [0, 0], "autoPlay": false}]}]}
  ]
})");
    World w{WorldConfig{assets.dir(), 1}};
    auto errors = w.loadSceneNow("zone");
    ASSERT_TRUE(errors.empty()) << errors.front().toString();
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) w.step(1.0f / 60);
    };
    SceneObject& panel = *w.findByPath("/Ui/Rain");
    std::vector<Tween*> tweens;
    panel.getComponents(tweens);
    // The tweens come in component order: 0 slides the panel in, 1 slides it back.
    ASSERT_EQ(tweens.size(), 2u);
    step(2);
    EXPECT_FALSE(panel.activeSelf());
    w.findByPath("/Wolf")->transform().setPosition({30, 0, 0});
    step(2);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(tweens[0]->state(), Tween::State::Playing);
    EXPECT_EQ(tweens[1]->state(), Tween::State::Idle);
    // Only the sphere is left inside: still in the zone.
    w.findByPath("/Wolf")->transform().setPosition({27.5f, 0, 0});
    // The zone spans x from 28 to 32. At 27.5 the mover reaches only 27.9, while the sphere
    // reaches 28.5, so no exit may be reported yet.
    step(2);
    EXPECT_EQ(tweens[1]->state(), Tween::State::Idle);
    w.findByPath("/Wolf")->transform().setPosition({0, 0, 0});
    step(2);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(tweens[1]->state(), Tween::State::Playing);
    EXPECT_EQ(lines, (std::vector<std::string>{"entered into Rain", "Rain_exit"}));

    // A zone hidden while the wolf is in it reports no exit; shown again, it still counts the
    // wolf's next visit.
    lines.clear();
    SceneObject& zone = *w.findByPath("/Zone");
    w.findByPath("/Wolf")->transform().setPosition({30, 0, 0});
    step(2);
    zone.setActive(false);
    step(2);
    w.findByPath("/Wolf")->transform().setPosition({0, 0, 0});
    step(2);
    // The zone returns only after the wolf is back at 0, so the second entry comes from the walk
    // and not from the zone reappearing around it.
    zone.setActive(true);
    step(2);
    w.findByPath("/Wolf")->transform().setPosition({30, 0, 0});
    step(2);
    EXPECT_EQ(lines, (std::vector<std::string>{"entered into Rain", "entered into Rain"}));
}

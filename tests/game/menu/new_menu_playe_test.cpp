/*
 * Plays the menu's background sequence and checks when the camera orbit pauses and resumes, the
 * wolf howls, the animals run and the camera shakes. The JSON scene ties the component to the
 * animators, the sound and the particles, and gives the two camera tweens the ids by which the
 * test finds them. The test calls no method of the component: it only advances time in fixed
 * frames and reads the states just before and just after each moment.
 */
#include "game/menu/new_menu_playe.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/prefs.h"
#include "platform/tween.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The wolf howls on its trigger, and the howl clip calls the sound and the effects.
constexpr const char* kWolf = R"({"parameters": {"Howl": "trigger"},
  "clips": {"Idle": {"length": 2, "loop": true},
            "Howl": {"length": 2, "events": [{"time": 0.2, "call": "Howl_sound_fun"}]}},
  "default": "Idle",
  "states": [{"name": "Idle", "clip": "Idle",
              "transitions": [{"to": "Howl", "conditions": [{"parameter": "Howl"}]}]},
             {"name": "Howl", "clip": "Howl"}]})";
// Run is a bool and its state has no transition back, so an animal that has started keeps running
// for the rest of the test.
constexpr const char* kAnimal = R"({"parameters": {"Run": "bool"},
  "clips": {"Idle": {"length": 2, "loop": true}, "Run": {"length": 1, "loop": true}},
  "default": "Idle",
  "states": [{"name": "Idle", "clip": "Idle",
              "transitions": [{"to": "Run", "conditions": [{"parameter": "Run", "mode": "true"}]}]},
             {"name": "Run", "clip": "Run"}]})";

// The orbit plays by itself and loops without end, while the shake has autoPlay off and so stays
// still until something plays it.
constexpr const char* kScene = R"({"objects": [
  {"name": "Pivot", "components": [
    {"type": "Tween", "id": "Camera_rotate", "property": "localRotation", "from": [0, 0, 0],
     "to": [0, 360, 0], "duration": 40, "ease": "linear", "loops": -1},
    {"type": "Tween", "id": "Camera_shake", "property": "localPosition", "from": [0, 0, 0],
     "to": [0.1, 0.05, 0], "duration": 0.1, "loops": 10, "loopType": "yoyo", "autoPlay": false}]},
  {"name": "Sheep", "components": [{"type": "Animator", "controller": "animal"}]},
  {"name": "Goat", "components": [{"type": "Animator", "controller": "animal"}]},
  {"name": "Wolf", "components": [
    {"type": "Animator", "controller": "wolf"},
    {"type": "AudioSource", "clip": "howl", "playOnAwake": false},
    {"type": "new_menu_playe", "Player_animator": ".", "Howl_sound": ".",
     "All_animal_animators": ["/Sheep", "/Goat"], "Particle": ["./Breath"]}],
   "children": [{"name": "Breath", "components": [
     {"type": "ParticleSystem", "playOnAwake": false, "looping": false, "duration": 1}]}]}
]})";

TEST(new_menu_playe, TheBackgroundPausesHowlsRunsAndOrbitsAgainOnTime) {
    // The store and the assets are declared before the world that uses them, so they are destroyed
    // after it.
    auto store = PrefsStore::inMemory();
    test::TempAssets assets;
    assets.write("sounds/clips.json", R"({"clips": {"howl": {"length": 3.0}}})");
    assets.write("controllers/wolf.json", kWolf);
    assets.write("controllers/animal.json", kAnimal);
    assets.scene("menu", kScene);
    World w{WorldConfig{assets.dir(), 1, store.get()}};
    auto errors = w.loadSceneNow("menu");
    ASSERT_TRUE(errors.empty()) << errors.front().toString();

    auto* tweens = w.system<TweenSystem>();
    // An id that no tween carries gives "none", so a lost tween shows up as a readable mismatch
    // instead of a crash.
    auto state = [&](const char* id) {
        std::vector<Tween*> found;
        tweens->find(id, found);
        return found.empty() ? std::string("none") : std::string(found.front()->stateName());
    };
    auto* wolf = w.findByPath("/Wolf")->getComponent<Animator>();
    auto* sheep = w.findByPath("/Sheep")->getComponent<Animator>();
    auto* goat = w.findByPath("/Goat")->getComponent<Animator>();
    auto* howl = w.findByPath("/Wolf")->getComponent<AudioSource>();
    auto* breath = w.findByPath("/Wolf/Breath")->getComponent<ParticleSystem>();
    // Advances to just before or just after a moment of the sequence.
    auto until = [&](double t) {
        while (w.time().time + 1.0 / 120 < t) w.step(1.0f / 60);
    };

    // Moments must be given in rising order, as until() only moves forward. It stops within half a
    // frame, 1/120 s or about 0.008 s, of the moment asked for, so 2.95 and 3.05 fall surely on
    // either side of 3 s.
    until(2.95);
    EXPECT_EQ(state("Camera_rotate"), "playing");
    until(3.05);
    EXPECT_EQ(state("Camera_rotate"), "paused");
    until(4.95);
    EXPECT_EQ(wolf->getCurrentState().name, "Idle");
    // The howl's event lies 0.2 s into its clip, so a howl begun at 5 s is heard at about 5.2 s.
    // The sound lasts 3 s and is still playing here.
    until(5.3);
    EXPECT_EQ(wolf->getCurrentState().name, "Howl");
    EXPECT_TRUE(howl->isPlaying) << "the howl's event plays the sound";
    EXPECT_TRUE(breath->isPlaying);
    EXPECT_FALSE(sheep->getBool("Run"));
    until(5.95);
    EXPECT_FALSE(goat->getBool("Run"));
    EXPECT_NE(state("Camera_shake"), "playing");
    until(6.05);
    EXPECT_TRUE(sheep->getBool("Run"));
    EXPECT_TRUE(goat->getBool("Run"));
    EXPECT_EQ(state("Camera_shake"), "playing");
    // The orbit stays paused through the howl and the run, from 3 s to 9.5 s.
    until(9.45);
    EXPECT_EQ(state("Camera_rotate"), "paused");
    until(9.55);
    EXPECT_EQ(state("Camera_rotate"), "playing");
}

}  // namespace

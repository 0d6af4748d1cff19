/*
 * Tests the record an animal carries: its health, its death, its sounds and its entry in the
 * mission list. Each test loads the same two-animal scene through Level and runs at least one
 * frame so that the records have started. It then changes fields or calls operations and looks at
 * the sliders, toggles, colliders, audio or tweens. TickListener is hooked to the sheep's toggle
 * in the scene and counts its notifications. The goat has fewer clips, for the cases where a sound
 * is absent.
 */
#include "game/hunting/Herbi_enemies.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/audio.h"
#include "platform/tween.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Hears the mission toggle as the mission list would.
class TickListener : public Component {
  public:
    // Goes up whichever way the toggle changed, so a repeated notification shows.
    int heard = 0;
    void Ticked(bool) { ++heard; }
};

// The scene names both "TickListener" and "Ticked" as text, so the type and its operation have to
// be registered before it loads. As a namespace-scope constant this is done before the tests run.
const bool kRegistered = registerType<TickListener>(
    "TickListener", [](TypeBuilder<TickListener>& t) { t.op("Ticked", &TickListener::Ticked); });

// Two animals with their detection colliders, and the mission list with their toggles, ticks
// and health sliders. The sheep has all seven clips, the goat only three.
const char* kScene = R"({
  "templates": {
    "Animal": {"name": "Animal", "tag": "Enemy", "components": [
      {"type": "CapsuleCollider", "radius": 0.5, "height": 1.6},
      {"type": "AudioSource", "playOnAwake": false},
      {"type": "Herbi_enemies", "timelinedetector": "./Detector:SphereCollider"}],
     "children": [{"name": "Detector", "tag": "Camera", "components": [
       {"type": "SphereCollider", "radius": 2, "isTrigger": true}]}]}
  },
  "objects": [
    {"name": "HUD", "components": [{"type": "Canvas"}, {"type": "TickListener"}], "children": [
      {"name": "SheepEntry", "components": [{"type": "RectTransform"}, {"type": "Image"},
        {"type": "Toggle", "onValueChanged": [{"target": "/HUD:TickListener", "call": "Ticked"}]},
        {"type": "Tween", "id": "SHEEP", "property": "localScale", "to": 1.2, "autoPlay": false}]},
      {"name": "SheepTick", "components": [{"type": "RectTransform"}, {"type": "Image", "enabled": false}]},
      {"name": "SheepHealth", "components": [{"type": "RectTransform"},
        {"type": "Slider", "minValue": 0, "maxValue": 100}]},
      {"name": "GoatEntry", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Toggle"}]},
      {"name": "GoatHealth", "components": [{"type": "RectTransform"},
        {"type": "Slider", "minValue": 0, "maxValue": 100}]}
    ]},
    {"name": "SHEEP", "template": "Animal", "position": [5, 0, 0], "set": {
      ":Herbi_enemies.Hp": 40, ":Herbi_enemies.Damage": 40,
      ":Herbi_enemies.toggles": "/HUD/SheepEntry", ":Herbi_enemies.slider": "/HUD/SheepHealth",
      ":Herbi_enemies.Allow_toggle_image": "/HUD/SheepTick",
      ":Herbi_enemies.clips": ["step_down", "step_up", "hit", "run", "death", "panic", "strike"]}},
    {"name": "Goat", "template": "Animal", "position": [-5, 0, 0], "set": {
      ":Herbi_enemies.toggles": "/HUD/GoatEntry", ":Herbi_enemies.slider": "/HUD/GoatHealth",
      ":Herbi_enemies.clips": ["step_down", "step_up", "hit"]}}
  ]
})";

struct Level {
    Level() {
        assets.scene("animals", kScene);
        errors = w.loadSceneNow("animals");
    }
    Herbi_enemies& record(const char* path) {
        return *w.findByPath(path)->getComponent<Herbi_enemies>();
    }
    Toggle& toggle(const char* path) { return *w.findByPath(path)->getComponent<Toggle>(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) w.step(1.0f / 60);
    }
    // Must stay ahead of w, which reads from this folder; the reverse order of destruction also
    // ends the world before the folder's owner.
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
    std::vector<LoadError> errors;
};

TEST(Herbi_enemies, StartMirrorsHealthAndTheLastCreatedRecordIsTheInstance) {
    Level l;
    ASSERT_TRUE(l.errors.empty()) << l.errors.front().toString();
    l.frames(1);
    Herbi_enemies& sheep = l.record("/SHEEP");
    EXPECT_EQ(l.w.findByPath("/HUD/SheepHealth")->getComponent<Slider>()->value(), 40);
    // The scene gives the goat no Hp, so its full bar comes from the record's own default.
    EXPECT_EQ(l.w.findByPath("/HUD/GoatHealth")->getComponent<Slider>()->value(), 100);
    EXPECT_EQ(Herbi_enemies::instance.get(), &l.record("/Goat"));
    // Neither this reference nor audioSource is set in the scene; the record fills them with
    // components of its own object.
    EXPECT_EQ(sheep.collider.get(), l.w.findByPath("/SHEEP")->getComponent<CapsuleCollider>());
    EXPECT_EQ(sheep.audioSource.get(), l.w.findByPath("/SHEEP")->getComponent<AudioSource>());

    // A hit below zero: the slider clamps to its minimum, the record keeps the number.
    sheep.Hp = -15;
    sheep.Slider_values();
    EXPECT_EQ(l.w.findByPath("/HUD/SheepHealth")->getComponent<Slider>()->value(), 0);
    EXPECT_EQ(sheep.Hp, -15);
}

TEST(Herbi_enemies, DeathIsNoticedOnceInTheNextFrame) {
    Level l;
    ASSERT_TRUE(l.errors.empty()) << l.errors.front().toString();
    l.frames(2);
    Herbi_enemies& sheep = l.record("/SHEEP");
    Herbi_enemies& goat = l.record("/Goat");
    auto& heard = l.w.findByPath("/HUD")->getComponent<TickListener>()->heard;

    sheep.Hp -= sheep.Damage;  // 40 - 40: dead
    goat.Hp = 1;               // hurt, alive
    // Lowering Hp does nothing by itself; the record acts on it in its next frame. Zero already
    // counts as dead, while the goat's 1 does not.
    EXPECT_FALSE(sheep.Death);
    EXPECT_FALSE(l.toggle("/HUD/SheepEntry").isOn());

    l.frames(1);
    EXPECT_TRUE(sheep.Death);
    EXPECT_TRUE(l.toggle("/HUD/SheepEntry").isOn());
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(sheep.timelinedetector->enabled());
    EXPECT_FALSE(goat.Death);
    EXPECT_TRUE(goat.timelinedetector->enabled());

    // Dead stays dead and is not noticed again, even when the entry is switched back.
    l.toggle("/HUD/SheepEntry").setIsOnWithoutNotify(false);
    // The switch back was silent, so heard stays at 1 unless the death is handled again, which
    // would also turn the entry back on.
    sheep.Hp = -30;
    l.frames(5);
    EXPECT_FALSE(l.toggle("/HUD/SheepEntry").isOn());
    EXPECT_EQ(heard, 1);
}

TEST(Herbi_enemies, SoundsPlayTheirClipByIndexOverTheRecordsSource) {
    Level l;
    ASSERT_TRUE(l.errors.empty()) << l.errors.front().toString();
    l.frames(1);
    auto& audio = *l.w.system<AudioSystem>();
    struct Case {
        const char* path;
        const char* op;
        const char* clip;  // null: nothing plays
    } cases[] = {
        {"/SHEEP", "PlayStepDownSound", "step_down"}, {"/SHEEP", "PlayStepUpSound", "step_up"},
        {"/SHEEP", "PlayGetHitSound", "hit"},         {"/SHEEP", "PlayRunSound", "run"},
        {"/SHEEP", "PlayDeathSound", "death"},        {"/SHEEP", "PlayPanicSound", "panic"},
        {"/SHEEP", "Player_hit", "strike"},           {"/Goat", "PlayGetHitSound", "hit"},
        {"/Goat", "PlayRunSound", nullptr},           {"/Goat", "Player_hit", nullptr},
    };
    // The goat's three clips have the indices 0 to 2, but the run sound needs 3 and the strike 6.
    // Calling those operations still succeeds; just no sound starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.op);
        Herbi_enemies& r = l.record(c.path);
        const uint64_t before = audio.startedCount();
        ASSERT_TRUE(r.call(c.op, Arg(0.25f)));
        if (!c.clip) {
            EXPECT_EQ(audio.startedCount(), before);
            continue;
        }
        ASSERT_EQ(audio.startedCount(), before + 1);
        // Index 0 is the newest start; sounds from earlier rows lie behind it.
        const StartedSound& s = *audio.started(0);
        EXPECT_EQ(audio.clip(s.clip).name, c.clip);
        EXPECT_EQ(s.source, r.audioSource.handle());
        EXPECT_TRUE(s.oneShot);
        EXPECT_FLOAT_EQ(s.volume, 0.25f);
    }
}

TEST(Herbi_enemies, MissionEntryOperations) {
    Level l;
    ASSERT_TRUE(l.errors.empty()) << l.errors.front().toString();
    l.frames(1);
    Herbi_enemies& sheep = l.record("/SHEEP");

    // The tick's image is disabled in the scene, so this call is what shows it, and a null
    // argument is enough.
    sheep.Toggle_pehncohda(nullptr);
    EXPECT_TRUE(sheep.Allow_toggle_image->enabled());

    // Started twice, 0.5 s apart: each run restarts the entry's tweens 2 s after its own start.
    Tween& entry = *l.w.findByPath("/HUD/SheepEntry")->getComponent<Tween>();
    // Counted from here at 60 frames per second, the first run is due at frame 120 and the second,
    // started at frame 30, at frame 150. The checks stand at frames 119, 121 and 151: either side
    // of the first and just after the second. If the second call replaced the first wait, frame
    // 121 would still show 0 starts.
    ASSERT_TRUE(sheep.call("Enable_swaylet"));
    l.frames(30);
    ASSERT_TRUE(sheep.call("Enable_swaylet"));
    l.frames(89);  // 1.98 s after the first start
    EXPECT_EQ(entry.starts(), 0);
    l.frames(2);
    EXPECT_EQ(entry.starts(), 1);
    l.frames(30);
    EXPECT_EQ(entry.starts(), 2);
}

}  // namespace

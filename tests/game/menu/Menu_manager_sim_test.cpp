/*
 * Drives the menu component through a complete small scene, calling its button hooks directly and
 * stepping frames at 60 a second. The scene text is generated for a chosen number of locks and
 * level buttons, and MenuFixture places it in temporary assets beside the scenes that the menu can
 * load. Preferences live in memory: a test fills the store first and then calls load, because the
 * menu reads its stored state when it starts. Results are read back as active objects, enabled
 * animators, stored keys and the name of the current scene.
 */
#include "game/menu/Menu_manager_sim.h"

#include <gtest/gtest.h>

#include <string>

#include "game/menu/PrefKeys.h"
#include "platform/app.h"
#include "platform/prefs.h"
#include "platform/tween.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// A button's animation: one looping state, enough to tell enabled from disabled.
constexpr const char* kPulse =
    R"({"parameters": {}, "clips": {"Pulse": {"length": 1, "loop": true}},
  "default": "Pulse", "states": [{"name": "Pulse", "clip": "Pulse"}]})";

// Writes n sibling objects named prefix0, prefix1 and so on, with a comma before each but the
// first. Zero gives an empty string and thus an empty array. The extra text goes in straight after
// a component, so it must be empty or begin with a comma.
std::string objectList(const char* prefix, int n, const char* extra) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + R"({"name": ")" + prefix + std::to_string(i) +
             R"(", "components": [{"type": "RectTransform"})" + extra + "]}";
    return s;
}

// Writes the references that match objectList: "Locks", "L" and 2 give
// "/Menu/Locks/L0","/Menu/Locks/L1". Prefix and count must be the same in both calls, or the paths
// point at objects that do not exist.
std::string pathList(const char* parent, const char* prefix, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + "\"/Menu/" + parent + "/" + prefix + std::to_string(i) +
             "\"";
    return s;
}

// The menu with what its hooks and operations touch: `locks` lock images, `buttons` level
// buttons, and a second scene "Next" the loads may go to.
std::string menuScene(int locks, int buttons) {
    // The main panel, the lock image and the level buttons' animators start switched off, while
    // Play starts usable and animated. A test can therefore tell what the menu changed from what
    // the scene already had. The first animation reference points to the animator on the canvas
    // object itself.
    return R"({"objects": [
      {"name": "Click", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Menu", "components": [{"type": "Canvas"},
        {"type": "Animator", "controller": "pulse"}], "children": [
        {"name": "Main", "active": false, "components": [{"type": "RectTransform"}], "children": [
          {"name": "Play", "components": [{"type": "RectTransform"}, {"type": "Image"},
            {"type": "Button"}, {"type": "Animator", "controller": "pulse"}], "children": [
            {"name": "Lock", "components": [{"type": "RectTransform"},
              {"type": "Image", "enabled": false}]}]},
          {"name": "Replay", "active": false, "components": [{"type": "RectTransform"}]}]},
        {"name": "Locks", "components": [{"type": "RectTransform"}], "children": [)" +
           objectList("L", locks, "") + R"(]},
        {"name": "Buttons", "components": [{"type": "RectTransform"}], "children": [)" +
           objectList("B", buttons,
                      R"(, {"type": "Animator", "controller": "pulse", "enabled": false})") +
           R"(]},
        {"name": "Exit", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "Loading", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "Settings", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "AdLoading", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "Sound", "components": [{"type": "RectTransform"}, {"type": "Slider"}]},
        {"name": "MusicSlider", "components": [{"type": "RectTransform"}, {"type": "Slider"}]}]},
      {"name": "Manager", "components": [{"type": "Menu_manager_sim",
        "Level_array": [)" +
           pathList("Locks", "L", locks) + R"(], "Level_arrayBtns": [)" +
           pathList("Buttons", "B", buttons) + R"(],
        "Off_Animation_first": "/Menu", "Menu_panel": "/Menu/Main", "Exit_panel": "/Menu/Exit",
        "loading_br": "/Menu/Loading", "Settings_panel": "/Menu/Settings",
        "Replay": "/Menu/Main/Replay", "AdLoadingPanel": "/Menu/AdLoading",
        "Play": "/Menu/Main/Play", "Image_locked": "/Menu/Main/Play/Lock",
        "Volume": "/Click", "volumeSlider": "/Menu/Sound",
        "Music": "/Music", "Music_slider": "/Menu/MusicSlider"}]}
    ]})";
}

// Prepares store, assets and world but does not load, so that a test can set preferences or the
// static flag in between.
struct MenuFixture {
    explicit MenuFixture(int locks = 5, int buttons = 5, bool withNext = true) {
        assets.write("controllers/pulse.json", kPulse);
        assets.scene("menu", menuScene(locks, buttons));
        // Without these scenes a load started by the menu has nothing to open, which is how the
        // failure path is reached.
        if (withNext) {
            for (const char* s : {"Werewolf_gamplay", "All_cut_scenes", "Ant game play"})
                assets.scene(s, R"({"objects": [{"name": "Here"}]})");
        }
        // The flag is static and outlives each world, so a value left by an earlier test would
        // open the main panel here. A test that wants it set must do so after construction.
        Menu_manager_sim::IsOpenMenuPanel = false;
    }

    // Returns nothing because the fatal assertion needs a void function. A failure there leaves
    // only this function, not the test that called it.
    void load() {
        auto errors = w.loadSceneNow("menu");
        ASSERT_TRUE(errors.empty()) << errors.front().toString();
    }
    // Looks the component up afresh on each call, so it is valid only while the menu scene is
    // loaded, not after a change of scene.
    Menu_manager_sim& menu() { return *w.findByPath("/Manager")->getComponent<Menu_manager_sim>(); }
    SceneObject& obj(const std::string& path) { return *w.findByPath(path); }
    bool animates(const std::string& path) { return obj(path).getComponent<Animator>()->enabled(); }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    // The world receives a plain pointer to this store, so the store is declared first and
    // destroyed last.
    std::unique_ptr<PrefsStore> store = PrefsStore::inMemory();
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1, store.get()}};
};

TEST(Menu_manager_sim, FirstLaunchStartsTheSlidersAtTheirDefaultsAndStoresThemOnTheFirstFrame) {
    MenuFixture f;
    f.load();
    // Loading alone writes nothing; the defaults reach the store only with the first frame.
    EXPECT_FALSE(f.store->hasKey(keys::kAudioVolume));
    f.w.step(1.0f / 60);
    EXPECT_FLOAT_EQ(f.menu().volumeSlider->value(), 0.7f);
    EXPECT_FLOAT_EQ(f.menu().Music_slider->value(), 1.0f);
    EXPECT_FLOAT_EQ(f.menu().Volume->volume(), 0.7f);
    EXPECT_FLOAT_EQ(f.menu().Music->volume(), 1.0f);
    EXPECT_FLOAT_EQ(f.store->getFloat(keys::kAudioVolume), 0.7f);
    EXPECT_FLOAT_EQ(f.store->getFloat(keys::kMusicVolume), 1.0f);

    // A slider moved is heard and stored in the same frame.
    f.menu().Music_slider->setValue(0.25f);
    f.w.step(1.0f / 60);
    EXPECT_FLOAT_EQ(f.menu().Music->volume(), 0.25f);
    EXPECT_FLOAT_EQ(f.store->getFloat(keys::kMusicVolume), 0.25f);
}

TEST(Menu_manager_sim, StoredVolumesComeBackAtStart) {
    MenuFixture f;
    // Stored before the load, because the sliders take their values when the menu starts.
    f.store->setFloat(keys::kAudioVolume, 0.2f);
    f.store->setFloat(keys::kMusicVolume, 0.0f);  // a stored 0 is a choice, not an absence
    f.load();
    f.w.step(1.0f / 60);
    EXPECT_FLOAT_EQ(f.menu().volumeSlider->value(), 0.2f);
    EXPECT_FLOAT_EQ(f.menu().Music->volume(), 0.0f);
}

TEST(Menu_manager_sim, FifteenKillsLockPlayAndReplayClearsTheSaveAtOnce) {
    // 14 is the last count that leaves Play open and 15 the first that locks it; 40 shows that the
    // lock is not tied to one exact number.
    for (int count : {14, 15, 40}) {
        MenuFixture f;
        f.store->setInt(keys::kCount, count);
        f.load();
        const bool locked = count > 14;
        EXPECT_EQ(f.menu().Play->interactable, !locked) << count;
        EXPECT_EQ(f.obj("/Menu/Main/Replay").activeSelf(), locked) << count;
        EXPECT_EQ(f.menu().Image_locked->enabled(), locked) << count;
        EXPECT_EQ(f.animates("/Menu/Main/Play"), !locked) << count;
        if (!locked) continue;

        f.w.step(1.0f / 60);
        // An unrelated key, to show that replay empties the whole store and not just the count.
        f.store->setInt(keys::kCurrentSkin, 3);
        f.menu().Again_play();
        EXPECT_TRUE(f.menu().Play->interactable);
        EXPECT_TRUE(f.animates("/Menu/Main/Play"));
        EXPECT_TRUE(f.obj("/Menu/Main/Play").getComponent<Image>()->enabled());
        EXPECT_FALSE(f.obj("/Menu/Main/Replay").activeSelf());
        EXPECT_FALSE(f.menu().Image_locked->enabled());
        // Checked before another frame runs, since the next one stores the two volumes again.
        EXPECT_TRUE(f.store->keys().empty());
        // The next frame writes the volumes back from the sliders, and nothing else.
        f.w.step(1.0f / 60);
        EXPECT_EQ(f.store->keys().size(), 2u);
        EXPECT_FLOAT_EQ(f.store->getFloat(keys::kAudioVolume), 0.7f);
    }
}

TEST(Menu_manager_sim, LevelSelectionOpensLevelsUpToTheStoredOneAndHighlightsTheNext) {
    struct Case {
        int stored;  // "Unlock_level"; -100 for absent
        int open;    // locks 0..open-1 hidden
        int highlighted;
    } cases[] = {
        {-100, 1, 0}, {0, 1, 0}, {2, 3, 2},
        {4, 5, 4},    {5, 5, 4},  // as many as there are buttons: the last one
        {99, 5, 4},               // edited beyond the buttons: clamped to their number
        {-3, 1, 0},               // below zero: clamped to level 0
    };
    // A stored 2 hides locks 0, 1 and 2 and animates button 2, the newest open level. A stored 5
    // would point one past the last of five buttons, so the highlight falls back to button 4.
    for (const Case& c : cases) {
        MenuFixture f;
        // -100 only marks the case with no stored value; it never reaches the store, unlike -3.
        if (c.stored != -100) f.store->setInt(keys::kUnlockLevel, c.stored);
        f.load();
        f.w.step(1.0f / 60);
        f.menu().Call_locks();
        // The canvas animation rests while levels are being chosen and comes back with the return
        // to the main panel.
        EXPECT_FALSE(f.menu().Off_Animation_first->enabled());
        for (int i = 0; i < 5; ++i) {
            const std::string lock = "/Menu/Locks/L" + std::to_string(i);
            const std::string button = "/Menu/Buttons/B" + std::to_string(i);
            EXPECT_EQ(f.obj(lock).activeSelf(), i >= c.open) << c.stored << " lock " << i;
            EXPECT_EQ(f.animates(button), i == c.highlighted) << c.stored << " button " << i;
        }
        f.menu().Level_selection_back();
        EXPECT_TRUE(f.menu().Off_Animation_first->enabled());
        EXPECT_TRUE(f.obj("/Menu/Main").activeSelf());
    }
}

TEST(Menu_manager_sim, ShortArraysNeverReadPastTheirEnd) {
    // The results fit a simple rule. A level below the button count is its own answer, as 2 of 3
    // gives 2. A level equal to that count falls back to the last lock: two locks give 1, while
    // five would give 4, which no button has, so the answer is -1.
    EXPECT_EQ(Menu_manager_sim::HighlightedLevel(0, 0, 0), -1);
    EXPECT_EQ(Menu_manager_sim::HighlightedLevel(3, 3, 5), -1);  // more locks than buttons
    EXPECT_EQ(Menu_manager_sim::HighlightedLevel(3, 3, 2), 1);
    EXPECT_EQ(Menu_manager_sim::HighlightedLevel(2, 3, 0), 2);

    // Five locks over three buttons, all open: no button is highlighted, nothing breaks.
    MenuFixture f(5, 3);
    f.store->setInt(keys::kUnlockLevel, 3);
    f.load();
    f.w.step(1.0f / 60);
    f.menu().Call_locks();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.animates("/Menu/Buttons/B" + std::to_string(i)));
    // A stored level of 3 hides locks 0 to 3, although only three buttons exist, and leaves L4
    // showing.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.obj("/Menu/Locks/L" + std::to_string(i)).activeSelf(), i > 3);

    MenuFixture none(0, 0);
    none.load();
    none.w.step(1.0f / 60);
    none.menu().Call_locks();  // no level buttons at all
    EXPECT_FALSE(none.menu().Off_Animation_first->enabled());
}

TEST(Menu_manager_sim, PlayAndLevelButtonsLoadTheirSceneAfterThreeSeconds) {
    // Level 0 goes to the cut scenes; levels 1 and 4 share one scene and differ only in the stored
    // mission number.
    struct Case {
        int level;  // -1: the Play button
        const char* scene;
    } cases[] = {{-1, "Werewolf_gamplay"},
                 {0, "All_cut_scenes"},
                 {1, "Ant game play"},
                 {4, "Ant game play"}};
    for (const Case& c : cases) {
        MenuFixture f;
        f.load();
        f.w.step(1.0f / 60);
        if (c.level < 0)
            f.menu().Play_game();
        else
            f.menu().Loading_levels(c.level);
        // No frame has run since the button call, so the panels, the pause and the mission number
        // must all be set within it.
        EXPECT_TRUE(f.obj("/Menu/Loading").activeSelf());
        EXPECT_TRUE(f.obj("/Menu/AdLoading").activeSelf()) << "the ad break shows its panel";
        EXPECT_EQ(AudioListener::pause(f.w), c.level < 0) << "only Play silences the menu";
        if (c.level >= 0) {
            EXPECT_EQ(f.store->getInt(keys::kMissionId), c.level);
        }
        // The ad panel is gone after 1.05 s, while the load keeps its own time: still the menu at
        // 2.9 s, the new scene at 3.1 s.
        f.seconds(1.05f);
        EXPECT_FALSE(f.obj("/Menu/AdLoading").activeSelf());
        f.seconds(1.85f);
        EXPECT_EQ(f.w.sceneName(), "menu") << c.scene;
        f.seconds(0.2f);
        EXPECT_EQ(f.w.sceneName(), c.scene);
    }
}

TEST(Menu_manager_sim, AFailedLoadBringsTheMenuBackWithItsSound) {
    MenuFixture f(5, 5, /*withNext=*/false);
    f.load();
    f.w.step(1.0f / 60);
    f.menu().Play_game();
    f.seconds(3.2f);
    EXPECT_EQ(f.w.sceneName(), "menu");
    EXPECT_FALSE(f.obj("/Menu/Loading").activeSelf());
    // The scene starts with this panel inactive and the static flag is clear, so only the failed
    // load can have opened it.
    EXPECT_TRUE(f.obj("/Menu/Main").activeSelf());
    EXPECT_FALSE(AudioListener::pause(f.w));
    // And the menu still works: a level button tries again.
    f.assets.scene("All_cut_scenes", R"({"objects": [{"name": "Here"}]})");
    f.menu().Loading_levels(0);
    f.seconds(3.2f);
    EXPECT_EQ(f.w.sceneName(), "All_cut_scenes");
}

TEST(Menu_manager_sim, ReturningFromTheLevelOpensTheMainPanel) {
    MenuFixture f;
    // Set after the fixture has cleared it and before the load that reads it.
    Menu_manager_sim::IsOpenMenuPanel = true;
    f.load();
    f.w.step(1.0f / 60);
    EXPECT_TRUE(f.obj("/Menu/Main").activeSelf());
    // The request is used up by one start, so a later load does not open the panel again.
    EXPECT_FALSE(Menu_manager_sim::IsOpenMenuPanel);
}

TEST(Menu_manager_sim, ExitAsksAndSayingNoEndsTheBreakItStarted) {
    MenuFixture f;
    f.load();
    // The panel starts inactive, so it is opened first to give the exit question something to
    // hide.
    f.menu().Menu_panel->setActive(true);
    f.w.step(1.0f / 60);
    f.menu().Exit_on();
    EXPECT_FALSE(f.obj("/Menu/Main").activeSelf());
    EXPECT_TRUE(f.obj("/Menu/Exit").activeSelf());
    EXPECT_TRUE(f.obj("/Menu/AdLoading").activeSelf());
    // Half a second is less than the roughly one second after which the ad panel closes by itself,
    // so its closing below is the work of the refusal.
    f.seconds(0.5f);
    f.menu().Exit_NO();
    EXPECT_TRUE(f.obj("/Menu/Main").activeSelf());
    EXPECT_FALSE(f.obj("/Menu/Exit").activeSelf());
    EXPECT_FALSE(f.obj("/Menu/AdLoading").activeSelf());

    f.menu().Exit_on();
    f.menu().Exit_yes();
    EXPECT_TRUE(f.w.system<AppServices>()->quitRequested());
}

TEST(Menu_manager_sim, WithoutNetworkTheBreakShowsNothingAndTheLoadStillHappens) {
    MenuFixture f;
    f.load();
    // Has to come before the button call, which decides there and then whether to show the ad
    // panel.
    f.w.system<AppServices>()->overrideReachability(NetworkReachability::NotReachable);
    f.w.step(1.0f / 60);
    f.menu().Loading_levels(2);
    EXPECT_FALSE(f.obj("/Menu/AdLoading").activeSelf());
    f.menu().Free_coins();  // nothing to offer, nothing breaks
    f.seconds(3.1f);
    EXPECT_EQ(f.w.sceneName(), "Ant game play");
}

TEST(Menu_manager_sim, LinksAndCoins) {
    MenuFixture f;
    f.load();
    f.w.step(1.0f / 60);
    f.menu().Rateus("https://example.com/rate");
    f.menu().Moregames();
    f.menu().Privacy_policy();
    // Services keep opened links in call order, so index 0 is the rating link, 1 the other games
    // and 2 the privacy policy. The last two are only required to differ.
    const auto& links = f.w.system<AppServices>()->openedLinks();
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0], "https://example.com/rate");
    EXPECT_NE(links[1], links[2]);
    f.menu().GiveRewardMenu();
    f.menu().GiveRewardMenu();
    // Two rewards of 100 add up in the store, so the second one adds to the first instead of
    // replacing it, and no frame is needed.
    EXPECT_EQ(f.store->getInt(keys::kAddingCoins), 200);
}

}  // namespace

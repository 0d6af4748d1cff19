/*
 * Runs the main menu: its panels, volumes, level locks and the way into the game. A button that
 * leads to a level shows the loading screen, starts an ad break and invokes a loader 3 s later;
 * the loader goes through loadOrReturn, which brings the menu back if the scene did not open. The
 * preferences carry the chosen mission, the volumes and the kill count to and from the levels.
 * onStart must set the sliders before the first onFrame, which takes the volumes from them.
 */
#include "game/menu/Menu_manager_sim.h"

#include <algorithm>
#include <string>

#include "game/ads/GoogleAdMobControllerM.h"
#include "game/menu/BuildLinks.h"
#include "game/menu/PrefKeys.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/tween.h"

// IsOpenMenuPanel and Level_is_open are requests that outlive a scene load; onStart clears them as
// it acts on them. Gameplay_UI sets the first when the player leaves a level for the menu.
bool Menu_manager_sim::IsOpenMenuPanel = false;
bool Menu_manager_sim::Level_is_open = false;
bool Menu_manager_sim::is_IaunchedFirstTime = true;
wh::Ref<Menu_manager_sim> Menu_manager_sim::small_object;

namespace {

bool online(wh::World& w) {
    return w.system<wh::AppServices>()->reachability() != wh::NetworkReachability::NotReachable;
}

// The stored "Unlock_level", kept to what the level buttons can show. The save is a plain
// database that players edit by hand, so a value beyond the buttons is met with a log line
// rather than an index past the end.
int storedUnlockLevel(const wh::World& w, int buttons) {
    const int stored = w.prefs().getInt(wh::keys::kUnlockLevel, wh::keys::kUnlockLevelDefault);
    // The upper bound is the button count itself, one past the last index; HighlightedLevel
    // handles that value. With 5 buttons, 9 becomes 5 and -2 becomes 0.
    const int clamped = std::clamp(stored, 0, buttons);
    if (clamped != stored)
        wh::log::warning("menu: stored Unlock_level " + std::to_string(stored) + " is outside 0.." +
                         std::to_string(buttons) + "; using " + std::to_string(clamped));
    return clamped;
}

}  // namespace

void Menu_manager_sim::onCreate() {
    small_object = this;
    // True from kMissionKills upwards, the same condition under which Gameplay_UI::Next_function
    // offers the new mode. Play is then locked and Replay shown until Again_play clears the save.
    if (world().prefs().getInt(wh::keys::kCount) > wh::keys::kMissionKills - 1) {
        Replay->setActive(true);
        Play->interactable = false;
        if (auto* anim = Play->object().getComponent<wh::Animator>()) anim->setEnabled(false);
        Image_locked->setEnabled(true);
    }
}

void Menu_manager_sim::onStart() {
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);
    world().system<wh::AppServices>()->setRunInBackground(false);

    if (IsOpenMenuPanel) {
        IsOpenMenuPanel = false;
        Menu_panel->setActive(true);
    }
    // Handled second, so if both requests are set the panel ends up hidden.
    if (Level_is_open) {
        Level_is_open = false;
        Menu_panel->setActive(false);
    }

    // hasKey tells a volume the player set to 0 from one that was never stored; only the latter
    // gets the menu's default.
    const float sound = world().prefs().hasKey(wh::keys::kAudioVolume)
                            ? world().prefs().getFloat(wh::keys::kAudioVolume)
                            : wh::keys::kAudioVolumeMenuDefault;
    Volume->setVolume(sound);
    // onFrame copies the slider to the source and the save, so a slider left at its scene value
    // would overwrite the stored volume.
    volumeSlider->setValue(sound);

    const float music = world().prefs().hasKey(wh::keys::kMusicVolume)
                            ? world().prefs().getFloat(wh::keys::kMusicVolume)
                            : wh::keys::kMusicVolumeMenuDefault;
    Music->setVolume(music);
    Music_slider->setValue(music);

    world().system<wh::TweenSystem>()->restart("Camera_rotate");
}

// The sliders are the master here: sources and save follow them whether or not they moved. This
// also stores the defaults on a first run, which is how a level reached from the menu finds its
// volume keys.
void Menu_manager_sim::onFrame() {
    Volume->setVolume(volumeSlider->value());
    world().prefs().setFloat(wh::keys::kAudioVolume, volumeSlider->value());
    world().prefs().flush();

    Music->setVolume(Music_slider->value());
    world().prefs().setFloat(wh::keys::kMusicVolume, Music_slider->value());
    world().prefs().flush();
}

// The sliders take their values back from the sources, so they open at what is being heard.
void Menu_manager_sim::Enable_settings() {
    Settings_panel->setActive(true);
    volumeSlider->setValue(Volume->volume());
    Music_slider->setValue(Music->volume());
}

void Menu_manager_sim::Off_settings() {
    Settings_panel->setActive(false);
}

// U is normally the index itself. When U equals the button count, the last lock image's index is
// used instead: with 5 buttons and 5 locks, 2 gives 2 and 5 gives 4. With 7 locks, 5 gives 6,
// which is past the buttons, so the answer is -1.
int Menu_manager_sim::HighlightedLevel(int U, int buttons, int locks) {
    const int index = U == buttons ? locks - 1 : U;
    return index >= 0 && index < buttons ? index : -1;
}

void Menu_manager_sim::Call_locks() {
    const int buttons = static_cast<int>(Level_arrayBtns.size());
    const int U = storedUnlockLevel(world(), buttons);

    // Stays off during the level selection; Level_selection_back switches it on again.
    Off_Animation_first->setEnabled(false);
    // A lock shows above the unlocked level: with U at 2 and five locks, 0 to 2 are hidden and 3
    // and 4 stay.
    for (int i = 0; i < static_cast<int>(Level_array.size()); ++i) Level_array[i]->setActive(i > U);

    const int locks = static_cast<int>(Level_array.size());
    const int highlighted = HighlightedLevel(U, buttons, locks);
    // Has to come before the indexing below, since -1 is not a valid index.
    if (highlighted < 0) {
        wh::log::warning("menu: no level button to highlight for Unlock_level " +
                         std::to_string(U) + " (" + std::to_string(buttons) + " buttons, " +
                         std::to_string(locks) + " lock images)");
        return;
    }
    Level_arrayBtns[highlighted]->getComponent<wh::Animator>()->setEnabled(true);
}

void Menu_manager_sim::Level_selection_back() {
    Menu_panel->setActive(true);
    Off_Animation_first->setEnabled(true);
}

void Menu_manager_sim::Loading_levels(int Segma) {
    // Load takes no argument and runs 3 s later, so the choice travels through the preferences.
    world().prefs().setInt(wh::keys::kMissionId, Segma);
    loading_br->setActive(true);
    startRoutine(ShowAdRoutine(false), "ShowAdRoutine");
    hideRectBanner();
    // The ad break waits 1 s between its two halves, so it has room to end before the scene
    // changes.
    invoke("Load", 3);
}

void Menu_manager_sim::Load() {
    const int mission = world().prefs().getInt(wh::keys::kMissionId);
    // Mission 0 starts with the cut scenes; any other number goes straight to the second scene.
    loadOrReturn(mission == 0 ? "All_cut_scenes" : "Ant game play");
}

void Menu_manager_sim::Play_game() {
    loading_br->setActive(true);
    wh::AudioListener::setPause(world(), true);  // the level's start hooks un-pause it
    startRoutine(ShowAdRoutine(false), "ShowAdRoutine");
    hideRectBanner();
    invoke("Waited_gameplay", 3);
}

void Menu_manager_sim::Waited_gameplay() {
    loadOrReturn("Werewolf_gamplay");
}

void Menu_manager_sim::Again_play() {
    // Clears the whole save, including the unlocked level and the coins. The volumes come back on
    // the next frame, when onFrame writes them from the sliders.
    world().prefs().deleteAll();
    // From here on the lock that onCreate put on Play is undone, since the kill count behind it is
    // gone.
    Play->interactable = true;
    if (auto* image = Play->object().getComponentInChildren<wh::Image>(true))
        image->setEnabled(true);
    if (auto* anim = Play->object().getComponent<wh::Animator>()) anim->setEnabled(true);
    Replay->setActive(false);
    Image_locked->setEnabled(false);
}

void Menu_manager_sim::Exit_on() {
    Menu_panel->setActive(false);
    Exit_panel->setActive(true);
    startRoutine(ShowAdRoutine(true), "ShowAdRoutine");
}

void Menu_manager_sim::Exit_yes() {
    world().system<wh::AppServices>()->quit();
}

void Menu_manager_sim::Exit_NO() {
    Exit_panel->setActive(false);
    Menu_panel->setActive(true);
    // Saying no also ends the break that asking started, so that no interstitial or banner
    // comes up over the menu a moment after the player chose to stay.
    if (AdLoadingPanel->activeSelf()) {
        // Stopped during its wait, the routine does not reach AdBreakEnds, so the panel has to be
        // hidden here.
        stopRoutine("ShowAdRoutine");
        AdLoadingPanel->setActive(false);
    }
    // Outside the test, because the break may already have ended and left its banner up.
    hideRectBanner();
}

// The address comes from the caller and is passed on as it is, unlike the two fixed ones below.
void Menu_manager_sim::Rateus(std::string link) {
    world().system<wh::AppServices>()->openURL(link);
}

void Menu_manager_sim::Moregames() {
    world().system<wh::AppServices>()->openURL(wh::links::kMoreGames);
}

void Menu_manager_sim::Privacy_policy() {
    world().system<wh::AppServices>()->openURL(wh::links::kPrivacyPolicy);
}

void Menu_manager_sim::Free_coins() {
    if (online(world()) && GoogleAdMobControllerM::Present())
        GoogleAdMobControllerM::Instance->ShowRewardedAd();
}

void Menu_manager_sim::GiveRewardMenu() {
    // Adds to the stored amount rather than replacing it: 250 becomes 350.
    world().prefs().setInt(wh::keys::kAddingCoins,
                           world().prefs().getInt(wh::keys::kAddingCoins) + 100);
}

// The callers start this under the name "ShowAdRoutine", which is the name Exit_NO uses to stop
// it.
wh::Routine Menu_manager_sim::ShowAdRoutine(bool isRectBanner) {
    if (!GoogleAdMobControllerM::AdBreakBegins(world(), AdLoadingPanel)) co_return;
    co_await wh::WaitSeconds{1};
    GoogleAdMobControllerM::AdBreakEnds(AdLoadingPanel, isRectBanner);
}

void Menu_manager_sim::hideRectBanner() {
    if (GoogleAdMobControllerM::Present()) GoogleAdMobControllerM::Instance->HideRectBanner();
}

// loadScene does not load at once, so the result is checked by a routine on the next frame. The
// name is copied into a string because that routine outlives this call and the view may not.
void Menu_manager_sim::loadOrReturn(std::string_view scene) {
    world().loadScene(scene);
    startRoutine(ReturnIfLoadFailed(std::string(scene)), "ReturnIfLoadFailed");
}

wh::Routine Menu_manager_sim::ReturnIfLoadFailed(std::string scene) {
    // The load happens at the start of the next frame and, when it succeeds, ends this
    // sequence with the rest of the menu. Running on means the menu is still here.
    co_await wh::NextFrame{};
    // The general wording stands unless the world recorded an error; then the first one is logged.
    std::string why = "it did not load";
    if (!world().lastLoadErrors().empty()) why = world().lastLoadErrors().front().toString();
    wh::log::error("menu: could not open the scene \"" + scene + "\" (" + why +
                   "); back to the menu");
    // Undoes what the buttons did before the load: the loading screen goes, and the listener that
    // Play_game paused is heard again.
    loading_br->setActive(false);
    Menu_panel->setActive(true);
    wh::AudioListener::setPause(world(), false);
}

// "Load" and "Waited_gameplay" are the names given to invoke, so they must stay the same in both
// places.
void Menu_manager_sim::describe(wh::TypeBuilder<Menu_manager_sim>& t) {
    t.staticField("IsOpenMenuPanel", &Menu_manager_sim::IsOpenMenuPanel);
    t.staticField("Level_is_open", &Menu_manager_sim::Level_is_open);
    t.staticField("is_IaunchedFirstTime", &Menu_manager_sim::is_IaunchedFirstTime);
    t.staticField("small_object", &Menu_manager_sim::small_object);
    t.field("Level_array", &Menu_manager_sim::Level_array);
    t.field("Level_arrayBtns", &Menu_manager_sim::Level_arrayBtns);
    t.field("Off_Animation_first", &Menu_manager_sim::Off_Animation_first);
    t.field("Menu_panel", &Menu_manager_sim::Menu_panel);
    t.field("Exit_panel", &Menu_manager_sim::Exit_panel);
    t.field("loading_br", &Menu_manager_sim::loading_br);
    t.field("Settings_panel", &Menu_manager_sim::Settings_panel);
    t.field("Replay", &Menu_manager_sim::Replay);
    t.field("AdLoadingPanel", &Menu_manager_sim::AdLoadingPanel);
    t.field("Play", &Menu_manager_sim::Play);
    t.field("Image_locked", &Menu_manager_sim::Image_locked);
    t.field("Volume", &Menu_manager_sim::Volume);
    t.field("volumeSlider", &Menu_manager_sim::volumeSlider);
    t.field("Music", &Menu_manager_sim::Music);
    t.field("Music_slider", &Menu_manager_sim::Music_slider);

    t.op("Enable_settings", &Menu_manager_sim::Enable_settings);
    t.op("Off_settings", &Menu_manager_sim::Off_settings);
    t.op("Call_locks", &Menu_manager_sim::Call_locks);
    t.op("Level_selection_back", &Menu_manager_sim::Level_selection_back);
    t.op("Loading_levels", &Menu_manager_sim::Loading_levels);
    t.op("Load", &Menu_manager_sim::Load);
    t.op("Play_game", &Menu_manager_sim::Play_game);
    t.op("Waited_gameplay", &Menu_manager_sim::Waited_gameplay);
    t.op("Again_play", &Menu_manager_sim::Again_play);
    t.op("Exit_on", &Menu_manager_sim::Exit_on);
    t.op("Exit_yes", &Menu_manager_sim::Exit_yes);
    t.op("Exit_NO", &Menu_manager_sim::Exit_NO);
    t.op("Rateus", &Menu_manager_sim::Rateus);
    t.op("Moregames", &Menu_manager_sim::Moregames);
    t.op("Privacy_policy", &Menu_manager_sim::Privacy_policy);
    t.op("Free_coins", &Menu_manager_sim::Free_coins);
    t.op("GiveRewardMenu", &Menu_manager_sim::GiveRewardMenu);
    t.op("ShowAdRoutine", &Menu_manager_sim::ShowAdRoutine);
}

namespace {
// Evaluated during static initialisation, for the registration and not for the value.
const bool kRegistered =
    wh::registerType<Menu_manager_sim>("Menu_manager_sim", &Menu_manager_sim::describe);
}  // namespace

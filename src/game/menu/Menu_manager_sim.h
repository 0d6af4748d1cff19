// The main menu: its panels, the level selection with its locks, the settings panel with the
// sound and music sliders, the exit confirmation, the store and privacy links, the free-coins
// offer, the Replay reset once all missions are done, and the loading of the chosen scene after
// a short loading screen with an ad break.
//
// Progress comes only from the stored preferences: "Count" decides at creation whether Play is
// locked, "Unlock_level" which level buttons are open, and the two sliders are mirrored into
// "AudioVolume" and "MusicVolume" every frame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/ui.h"

class Menu_manager_sim : public wh::Component {
  public:
    // --- Shared by the whole game ---
    static bool IsOpenMenuPanel;       // the level sets it on its way back: open the main panel
    static bool Level_is_open;         // hides the main panel at start; nothing sets it
    static bool is_IaunchedFirstTime;  // nothing reads it
    static wh::Ref<Menu_manager_sim> small_object;  // the running menu; nothing reads it

    // --- Scene data ---
    std::vector<wh::ObjectRef> Level_array;      // one lock image per level
    std::vector<wh::ObjectRef> Level_arrayBtns;  // the level buttons, each with an Animator
    wh::Ref<wh::Animator> Off_Animation_first;   // the main panel's animation
    wh::ObjectRef Menu_panel;
    wh::ObjectRef Exit_panel;
    wh::ObjectRef loading_br;  // the loading screen
    wh::ObjectRef Settings_panel;
    wh::ObjectRef Replay;
    wh::ObjectRef AdLoadingPanel;     // shown by the menu's ad breaks for a moment
    wh::Ref<wh::Button> Play;         // carries an Animator and an image
    wh::Ref<wh::Image> Image_locked;  // the lock over Play once all missions are done
    wh::Ref<wh::AudioSource> Volume;  // the button sounds
    wh::Ref<wh::Slider> volumeSlider;
    wh::Ref<wh::AudioSource> Music;
    wh::Ref<wh::Slider> Music_slider;

    void onCreate() override;
    void onStart() override;
    void onFrame() override;

    void Enable_settings();
    void Off_settings();
    void Call_locks();
    void Level_selection_back();
    void Loading_levels(int Segma);
    void Load();
    void Play_game();
    void Waited_gameplay();
    void Again_play();
    void Exit_on();
    void Exit_yes();
    void Exit_NO();
    void Rateus(std::string link);
    void Moregames();
    void Privacy_policy();
    void Free_coins();
    void GiveRewardMenu();
    // The ad break: the ad-loading panel for 1 s, then the interstitial and, when asked, the
    // rectangle banner.
    wh::Routine ShowAdRoutine(bool isRectBanner);

    // The button highlighted when the level selection opens with "Unlock_level" = U, for
    // `buttons` level buttons and `locks` lock images: U itself, or the last lock's index when
    // U equals the number of buttons; -1 when there is none to highlight. U is taken as stored,
    // already clamped to 0..buttons.
    static int HighlightedLevel(int U, int buttons, int locks);

    static void describe(wh::TypeBuilder<Menu_manager_sim>& t);

  private:
    void hideRectBanner();
    // Asks for the scene and, should it fail to load, brings the menu back instead of leaving
    // the player on the loading screen with the sound paused.
    void loadOrReturn(std::string_view scene);
    wh::Routine ReturnIfLoadFailed(std::string scene);
};

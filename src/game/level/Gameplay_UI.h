// The level's HUD and flow: the wolf's health bar and its refill, the level timer that fails
// the level when it runs out, the panels for pause, failure, completion and loading, rain and
// fog, the status banner, and the ways out of the level (restart, next hunt, back to the menu).
// One per level scene, published in `instance`, where the wolf's controller, its hit reaction,
// the engagement system and the attack boxes reach it.
//
// It decides little on its own: the timer can fail the level and the bar refills; everything
// else happens when a button is pressed or another part of the game calls in. Pausing only lays
// a panel over a running game: the time scale stays 1, so the timer keeps counting.
#pragma once

#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/tween.h"
#include "platform/ui.h"

class Gameplay_UI : public wh::Component {
  public:
    // --- Shared by the whole game ---
    static wh::Ref<Gameplay_UI> instance;
    static bool IsPause;         // written only; nothing reads it
    static bool deathTriggered;  // the hit reaction drains the bar only while false; never set
    static bool is_FirstTime;    // set again when leaving for the menu; nothing reads it

    // --- Scene data ---
    wh::Ref<wh::Image> Fillbar;           // the wolf's health bar: its fill amount, 0..1
    wh::ObjectRef canvas_Panel_joystick;  // the on-screen controls
    wh::Ref<wh::Animator> Animator;       // its object's tweens restart at start with _enemy_color
    bool Increase_fillamount = false;     // the refill is on; never switched off in a scene
    wh::ObjectRef playerTransform;        // the wolf
    wh::Vec3 initialPlayerPosition{0};    // where the wolf stood when the level started
    wh::ObjectRef Fail_panel;
    wh::ObjectRef Loading;
    wh::ObjectRef pause_panel;
    wh::ObjectRef Complete_panel;
    wh::ObjectRef Second_complete_panel;
    wh::ObjectRef New_mode_panel;
    wh::ObjectRef AdLoadingPanel;  // shown by every ad break of the level for a moment
    wh::Ref<wh::ParticleSystem> Rain_particles;
    wh::Ref<wh::AudioSource> Rain_sound;
    wh::Ref<wh::AudioSource> Audio;                // the music
    wh::Ref<wh::AudioSource> Button_sound;         // button clicks
    wh::Ref<wh::ParticleSystem> Bubles_particles;  // celebration after a kill
    wh::ObjectRef camera_bubles_postions;          // where the kill sequence spawns them
    wh::Ref<wh::Tween> statusBar;                  // the status banner's tween
    bool False_rain = false;                       // switch the weather off 60 s after the start
    std::vector<wh::ObjectRef> LIst_of_enemies;    // animals whose ticks the start hook updates
    wh::ObjectRef Fog_container;
    bool isToDisplay = false;       // the status banner is in
    bool recover = false;           // the timer is frozen (after a kill)
    float Value_time = 0;           // seconds left in the level
    wh::Ref<wh::Text> Allign_time;  // the timer's label
    bool Decreasing = false;        // the timer has failed the level already
    float According_to_levels = 0;  // the level's time limit, seconds
    bool _enemy_color = false;

    void onCreate() override;
    void onStart() override;
    void onFrame() override;
    void onBecameInvisible() override;

    void Free_coins();
    void Next_function();
    void Restart();
    void Fail_panel_fun();
    void Pass_audio();
    void Allow_rain_fun();
    void Allow_fog();
    void Stop();
    wh::Routine StopRain_And_voice();
    void pause_game();
    void Unpause_screen();
    void Animator_settings();
    // Seconds as the timer shows them: "{minutes:00}:{seconds:00}: {hundredths:00}".
    static std::string Correction(float Purple);
    void Menu_onclick_attach();
    void Menu_in();
    // The ad break: the ad-loading panel for 1 s, then the interstitial and, when asked, the
    // rectangle banner.
    wh::Routine ShowAdRoutine(bool isRectBanner);

    static void describe(wh::TypeBuilder<Gameplay_UI>& t);

    // The refill of the health bar, per second.
    static constexpr float kRefillPerSecond = 0.2f;

  private:
    void hideRectBanner();
};

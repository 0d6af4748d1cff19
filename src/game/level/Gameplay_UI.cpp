/*
 * Runs a level's countdown, its panels, its weather effects and its ad breaks. onStart fills the
 * countdown from the level's limit, onFrame shows it through Correction and lowers it, and the
 * first value below zero leads to Fail_panel_fun. `recover` holds the countdown still while it is
 * set. Failing, pausing and leaving for the menu start ShowAdRoutine, while the methods that close
 * a panel or change the scene take the rectangular banner down. Scene changes show the loading
 * panel before the load is asked for.
 */
#include "game/level/Gameplay_UI.h"

#include <cmath>
#include <cstdlib>

#include "game/ads/GoogleAdMobControllerM.h"
#include "game/hunting/Herbi_enemies.h"
#include "game/menu/Menu_manager_sim.h"
#include "game/menu/PrefKeys.h"
#include "game/player/ThirdPersonController.h"
#include "platform/app.h"
#include "platform/prefs.h"

// Statics outlive the component, so a scene load does not by itself reset them: Restart and
// Menu_onclick_attach clear IsPause before they leave.
wh::Ref<Gameplay_UI> Gameplay_UI::instance;
bool Gameplay_UI::IsPause = false;
bool Gameplay_UI::deathTriggered = false;
bool Gameplay_UI::is_FirstTime = true;

namespace {

// Anything other than NotReachable counts as being online, whatever kind of connection it is.
bool online(wh::World& w) {
    return w.system<wh::AppServices>()->reachability() != wh::NetworkReachability::NotReachable;
}

// A field of the timer text: at least two digits, a minus sign before them when negative.
char* writeField(char* out, int v) {
    if (v < 0) *out++ = '-';
    // The absolute value is taken as an int, so v must not be the smallest int; cutToInt keeps to
    // that.
    unsigned a = static_cast<unsigned>(std::abs(v));
    char digits[12];
    int n = 0;
    // The digits come out lowest first and are copied backwards below. The body runs at least
    // once, so 0 still gives a digit; 7 gives '7', then the padding '0', and comes out as "07".
    do {
        digits[n++] = static_cast<char>('0' + a % 10);
        a /= 10;
    } while (a != 0);
    if (n < 2) digits[n++] = '0';
    while (n > 0) *out++ = digits[--n];
    // No terminator is written: the caller goes on from the returned position.
    return out;
}

// Cut toward zero, saturating where a float is beyond int (a time limit written absurdly large
// in a scene must not be undefined behaviour).
int cutToInt(float v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // As a float this constant rounds up to 2147483648, so whatever passes the test is small
    // enough for an int.
    if (v >= 2147483647.0f) return 2147483647;
    // One above the smallest int, because that one has no positive counterpart for std::abs in
    // writeField.
    if (v <= -2147483648.0f) return -2147483647;
    return static_cast<int>(v);
}

}  // namespace

void Gameplay_UI::onCreate() {
    instance = this;
    // Read without a presence test: a level reached before the menu ever stored the volumes
    // plays its music and clicks at volume 0.
    Audio->setVolume(world().prefs().getFloat(wh::keys::kMusicVolume));
    Button_sound->setVolume(world().prefs().getFloat(wh::keys::kAudioVolume));
}

void Gameplay_UI::onStart() {
    // The listener may arrive paused: the menu's Play_game pauses it before it loads the level.
    // Without the reset the level would start silent.
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);

    auto* tweens = world().system<wh::TweenSystem>();
    // Animals inactive at the start get their toggle image switched on and a tween restarted. The
    // tween is found by the animal's object name, so renaming an animal changes which tween is
    // meant.
    for (const wh::ObjectRef& animal : LIst_of_enemies) {
        if (animal->activeSelf()) continue;
        animal->getComponent<Herbi_enemies>()->Allow_toggle_image->setEnabled(true);
        tweens->restart(animal->name());
    }

    recover = false;
    // Kept for Next_function, which puts the wolf back here between rounds.
    initialPlayerPosition = playerTransform->transform().position();
    // The countdown works on a copy, so the level's limit itself stays as it was set.
    Value_time = According_to_levels;

    if (_enemy_color) tweens->restart(Animator->object());
    if (False_rain) startRoutine("StopRain_And_voice");
}

void Gameplay_UI::onFrame() {
    const float dt = world().time().deltaTime;
    // Scaled by the frame time, so the bar refills at the same speed at any frame rate, and left
    // alone once it reads 1 or more.
    if (Increase_fillamount && Fillbar->fillAmount() < 1)
        Fillbar->setFillAmount(Fillbar->fillAmount() + kRefillPerSecond * dt);

    // Written before the subtraction below, so the text shows the time as this frame found it.
    Allign_time->text = Correction(Value_time);
    if (Value_time <= 30) Allign_time->color = wh::Color(1, 0, 0, 1);

    // The countdown stops at its first value below zero and fails the level once.
    if (Value_time < 0 && !Decreasing) {
        // The latch that keeps later frames, which still see a negative time, from failing the
        // level again.
        Decreasing = true;
        Fail_panel_fun();
        return;
    }
    // With 0.01 s left and a frame of 0.016 s the value becomes -0.006, and the next frame's test
    // above fails the level.
    if (Value_time > 0 && !recover) Value_time -= dt;
}

std::string Gameplay_UI::Correction(float Purple) {
    // Each part is cut toward zero; the remainders keep the sign of the time.
    const int minutes = cutToInt(Purple / 60.0f);
    // fmod takes the sign of its first operand, which is how a negative time keeps its minus sign
    // here.
    const int seconds = cutToInt(std::fmod(Purple, 60.0f));
    const int hundredths = cutToInt(std::fmod(Purple * 100.0f, 100.0f));
    // A field takes at most 11 characters, a sign and ten digits, so three fields and three
    // separators need no more than 36.
    char buf[48];
    char* p = writeField(buf, minutes);
    *p++ = ':';
    p = writeField(p, seconds);
    *p++ = ':';
    *p++ = ' ';
    p = writeField(p, hundredths);
    return std::string(buf, p);
}

// The true goes through ShowAdRoutine to AdBreakEnds as isRectBanner; Restart takes that banner
// down again.
void Gameplay_UI::Fail_panel_fun() {
    IsPause = false;
    Fail_panel->setActive(true);
    startRoutine(ShowAdRoutine(true), "ShowAdRoutine");
}

// Sets the flag and shows the panel but does not touch the time scale itself.
void Gameplay_UI::pause_game() {
    IsPause = true;
    wh::AudioListener::setPause(world(), false);  // the sound goes on behind the panel
    pause_panel->setActive(true);
    startRoutine(ShowAdRoutine(true), "ShowAdRoutine");
}

// The time scale goes to 1, not to a remembered value, so a different speed in force before the
// pause is not brought back.
void Gameplay_UI::Unpause_screen() {
    IsPause = false;
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);
    pause_panel->setActive(false);
    hideRectBanner();
}

void Gameplay_UI::Restart() {
    IsPause = false;
    hideRectBanner();
    recover = false;
    Loading->setActive(true);
    // The countdown is refilled by the onStart of the newly loaded scene, not here.
    world().loadScene("Werewolf_gamplay");
}

// Below the kill target the same scene goes on with the wolf back at its start; from the target
// upwards the new mode is offered instead. The count comes from the preferences, not from this
// component.
void Gameplay_UI::Next_function() {
    if (world().prefs().getInt(wh::keys::kCount) < wh::keys::kMissionKills) {
        canvas_Panel_joystick->setActive(true);
        playerTransform->transform().setPosition(initialPlayerPosition);
        ThirdPersonController::Instance->Halt(5, ThirdPersonController::JoystickRelease::First);
        Complete_panel->setActive(false);
        recover = false;  // the timer goes on from what was left; the limit is not reset
    } else {
        Complete_panel->setActive(false);
        New_mode_panel->setActive(true);
    }
    hideRectBanner();
}

void Gameplay_UI::Menu_onclick_attach() {
    world().time().timeScale = 1;
    startRoutine(ShowAdRoutine(false), "ShowAdRoutine");
    IsPause = false;
    // A one-time request: the menu's onStart reads it, clears it and opens its main panel.
    Menu_manager_sim::IsOpenMenuPanel = true;
    Loading->setActive(true);
    wh::log::info("menu loading");
    // The ad break started above waits 1 s between its two halves, so 3 s leaves it room to end
    // before the scene goes.
    invoke("Menu_in", 3);
    is_FirstTime = true;
    hideRectBanner();
}

void Gameplay_UI::Menu_in() {
    // Hidden a second time, since the ad break ends after Menu_onclick_attach has made its own
    // call.
    hideRectBanner();
    world().loadScene("Menu_bar");
}

void Gameplay_UI::Pass_audio() {
    wh::AudioListener::setPause(world(), true);
}

void Gameplay_UI::Allow_rain_fun() {
    Rain_particles->Play();
    Rain_sound->Play();
}

void Gameplay_UI::Allow_fog() {
    Fog_container->setActive(true);
}

// The rain sound is stopped together with the particles, and left alone if they are not playing;
// the fog goes either way.
void Gameplay_UI::Stop() {
    if (Rain_particles->isPlaying) {
        Rain_particles->Stop();
        Rain_sound->Stop();
    }
    Fog_container->setActive(false);
}

// The 60 s run from the start of the level, so rain or fog switched on at 50 s lasts 10 s.
wh::Routine Gameplay_UI::StopRain_And_voice() {
    co_await wh::WaitSeconds{60};
    Stop();
}

void Gameplay_UI::Animator_settings() {
    // The old state picks the direction: a bar that was shown plays backwards, a hidden one plays
    // from its start.
    const bool wasShown = isToDisplay;
    isToDisplay = !isToDisplay;
    if (wasShown)
        statusBar->playBackwards();
    else
        statusBar->restart();
}

void Gameplay_UI::onBecameInvisible() {
    world().system<wh::TweenSystem>()->restart("Back");
}

void Gameplay_UI::Free_coins() {
    // Offline or without an ad controller the press does nothing; Present() is asked before
    // Instance is used.
    if (online(world()) && GoogleAdMobControllerM::Present())
        GoogleAdMobControllerM::Instance->ShowRewardedAd();
}

wh::Routine Gameplay_UI::ShowAdRoutine(bool isRectBanner) {
    // When no break begins, the routine ends here, so AdBreakEnds runs only for a break that did
    // begin.
    if (!GoogleAdMobControllerM::AdBreakBegins(world(), AdLoadingPanel)) co_return;
    co_await wh::WaitSeconds{1};
    GoogleAdMobControllerM::AdBreakEnds(AdLoadingPanel, isRectBanner);
}

void Gameplay_UI::hideRectBanner() {
    if (GoogleAdMobControllerM::Present()) GoogleAdMobControllerM::Instance->HideRectBanner();
}

// The strings are the names that startRoutine("StopRain_And_voice") and invoke("Menu_in") use, so
// a renamed op must be renamed there too.
void Gameplay_UI::describe(wh::TypeBuilder<Gameplay_UI>& t) {
    t.staticProbe("instance", &Gameplay_UI::instance);
    t.staticField("IsPause", &Gameplay_UI::IsPause);
    t.staticField("deathTriggered", &Gameplay_UI::deathTriggered);
    t.staticField("is_FirstTime", &Gameplay_UI::is_FirstTime);
    t.field("Fillbar", &Gameplay_UI::Fillbar);
    t.field("canvas_Panel_joystick", &Gameplay_UI::canvas_Panel_joystick);
    t.field("Animator", &Gameplay_UI::Animator);
    t.field("Increase_fillamount", &Gameplay_UI::Increase_fillamount);
    t.field("playerTransform", &Gameplay_UI::playerTransform);
    t.field("initialPlayerPosition", &Gameplay_UI::initialPlayerPosition);
    t.field("Fail_panel", &Gameplay_UI::Fail_panel);
    t.field("Loading", &Gameplay_UI::Loading);
    t.field("pause_panel", &Gameplay_UI::pause_panel);
    t.field("Complete_panel", &Gameplay_UI::Complete_panel);
    t.field("Second_complete_panel", &Gameplay_UI::Second_complete_panel);
    t.field("New_mode_panel", &Gameplay_UI::New_mode_panel);
    t.field("AdLoadingPanel", &Gameplay_UI::AdLoadingPanel);
    t.field("Rain_particles", &Gameplay_UI::Rain_particles);
    t.field("Rain_sound", &Gameplay_UI::Rain_sound);
    t.field("Audio", &Gameplay_UI::Audio);
    t.field("Button_sound", &Gameplay_UI::Button_sound);
    t.field("Bubles_particles", &Gameplay_UI::Bubles_particles);
    t.field("camera_bubles_postions", &Gameplay_UI::camera_bubles_postions);
    t.field("statusBar", &Gameplay_UI::statusBar);
    t.field("False_rain", &Gameplay_UI::False_rain);
    t.field("LIst_of_enemies", &Gameplay_UI::LIst_of_enemies);
    t.field("Fog_container", &Gameplay_UI::Fog_container);
    t.field("isToDisplay", &Gameplay_UI::isToDisplay);
    t.field("recover", &Gameplay_UI::recover);
    t.field("Value_time", &Gameplay_UI::Value_time);
    t.field("Allign_time", &Gameplay_UI::Allign_time);
    t.field("Decreasing", &Gameplay_UI::Decreasing);
    t.field("According_to_levels", &Gameplay_UI::According_to_levels);
    t.field("_enemy_color", &Gameplay_UI::_enemy_color);

    t.op("Free_coins", &Gameplay_UI::Free_coins);
    t.op("Next_function", &Gameplay_UI::Next_function);
    t.op("Restart", &Gameplay_UI::Restart);
    t.op("Fail_panel_fun", &Gameplay_UI::Fail_panel_fun);
    t.op("Pass_audio", &Gameplay_UI::Pass_audio);
    t.op("Allow_rain_fun", &Gameplay_UI::Allow_rain_fun);
    t.op("Allow_fog", &Gameplay_UI::Allow_fog);
    t.op("Stop", &Gameplay_UI::Stop);
    t.op("StopRain_And_voice", &Gameplay_UI::StopRain_And_voice);
    t.op("pause_game", &Gameplay_UI::pause_game);
    t.op("Unpause_screen", &Gameplay_UI::Unpause_screen);
    t.op("Animator_settings", &Gameplay_UI::Animator_settings);
    // Registered with a capital O, unlike the method's own name.
    t.op("OnBecameInvisible", &Gameplay_UI::onBecameInvisible);
    t.op("Menu_onclick_attach", &Gameplay_UI::Menu_onclick_attach);
    t.op("Menu_in", &Gameplay_UI::Menu_in);
    t.op("ShowAdRoutine", &Gameplay_UI::ShowAdRoutine);
}

namespace {
// The constant is there for its initialiser, which registers the type during static
// initialisation.
const bool kRegistered = wh::registerType<Gameplay_UI>("Gameplay_UI", &Gameplay_UI::describe);
}  // namespace

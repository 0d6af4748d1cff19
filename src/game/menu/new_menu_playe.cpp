/*
 * One routine, started at creation, times the scene by adding up its waits: the orbit pauses at 3
 * s, the howl is triggered at 5 s, the animals run and the camera shakes at 6 s, and the orbit
 * restarts at 9.5 s. The howl's sound and effects are not on this clock; Howl_sound_fun plays
 * them.
 */
#include "game/menu/new_menu_playe.h"

#include "platform/tween.h"

void new_menu_playe::onCreate() {
    // Started by name, so this string has to match the one registered in `describe`.
    startRoutine("Restart_layer_Howl");
}

void new_menu_playe::onStart() {
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);
}

wh::Routine new_menu_playe::Restart_layer_Howl() {
    auto* tweens = world().system<wh::TweenSystem>();
    co_await wh::WaitSeconds{3};
    tweens->pause("Camera_rotate");
    co_await wh::WaitSeconds{2};
    Player_animator->setTrigger("Howl");
    co_await wh::WaitSeconds{1};
    for (const wh::Ref<wh::Animator>& animal : All_animal_animators) animal->setBool("Run", true);
    tweens->restart("Camera_shake");
    co_await wh::WaitSeconds{3.5f};
    tweens->restart("Camera_rotate");
}

void new_menu_playe::Howl_sound_fun() {
    Howl_sound->Play();
    for (const wh::Ref<wh::ParticleSystem>& effect : Particle) effect->Play();
}

void new_menu_playe::describe(wh::TypeBuilder<new_menu_playe>& t) {
    t.field("All_animal_animators", &new_menu_playe::All_animal_animators);
    t.field("Player_animator", &new_menu_playe::Player_animator);
    t.field("Howl_sound", &new_menu_playe::Howl_sound);
    t.field("Particle", &new_menu_playe::Particle);
    t.op("Restart_layer_Howl", &new_menu_playe::Restart_layer_Howl);
    t.op("Howl_sound_fun", &new_menu_playe::Howl_sound_fun);
}

namespace {
const bool kRegistered =
    wh::registerType<new_menu_playe>("new_menu_playe", &new_menu_playe::describe);
}  // namespace

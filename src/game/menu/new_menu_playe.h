// The menu's background: a wolf that howls a few seconds after the menu opens, with its sound
// and effects, the animals around it running off, and the camera's orbit pausing for the howl
// and shaking as they bolt. It runs once per menu load; the animals are not called back.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/particles.h"

class new_menu_playe : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<new_menu_playe>& t);
    std::vector<wh::Ref<wh::Animator>> All_animal_animators;  // the menu animals
    wh::Ref<wh::Animator> Player_animator;                    // the menu wolf
    wh::Ref<wh::AudioSource> Howl_sound;
    std::vector<wh::Ref<wh::ParticleSystem>> Particle;  // played with the howl

    void onCreate() override;
    void onStart() override;

    wh::Routine Restart_layer_Howl();
    // An animation event on the howl.
    void Howl_sound_fun();
};

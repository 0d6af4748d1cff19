// The creature record of one huntable animal, on the animal's root object (tagged "Enemy"). It
// holds the animal's health and the damage each accepted hit takes off it, its health slider,
// its mission-list entry (toggle and tick image), its hit effect and its sounds. It decides only
// two things itself: it mirrors the health into the slider at start, and it notices death in its
// frame hook, where it ticks the mission toggle and switches the detection collider off so that
// no new engagement starts with a dead animal. The attack boxes lower `Hp` and carry out the kill.
//
// Many fields are kept although no behaviour uses them: scenes set them, and a field missing
// from the registry would make those scenes fail to load.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/ui.h"

class Herbi_enemies : public wh::Component {
  public:
    static bool Off_enemy;
    wh::Ref<wh::Toggle> toggles;  // the mission toggle, switched on at death

  private:
    wh::Vec3 distance{0};

  public:
    // The record whose creation hook ran last (the predator states read it).
    static wh::Ref<Herbi_enemies> instance;
    wh::Ref<wh::CapsuleCollider> collider;  // on this object, looked up at start

  private:
    wh::ObjectRef Name_of_enemy;  // the first active object named like this one

  public:
    wh::Ref<wh::Slider> slider;  // mirrors Hp

  private:
    wh::ObjectRef Camera_collide;

  public:
    bool _enemy_color = false;
    bool Death = false;  // set once, when the animal is first seen dead
    int Hp = 100;
    wh::Ref<wh::Animator> animator;
    wh::ObjectRef Instruction_panel;
    float Distance = 0;
    int Damage = 0;  // taken off Hp by each accepted hit; 0 makes the animal immortal
    wh::Ref<wh::Image> Allow_toggle_image;  // the tick on the mission entry
    float visible = 20;
    float currentDist = 3;
    std::vector<wh::ObjectRef> enemies;
    wh::Ref<wh::Collider> timelinedetector;  // the detection collider, off at death
    wh::Ref<wh::ParticleSystem> particle;    // played at each accepted hit
    wh::ObjectRef Cinamtic;
    bool Weell = false;
    bool New_bool = false;

  private:
    wh::LayerMask playerLayer;
    wh::ObjectRef Canvas;

  public:
    float radius = 5;
    float inner_radius = 10;
    bool Allow = false;

  private:
    wh::ObjectRef Enemy;
    wh::ObjectRef Player;

  public:
    wh::ObjectRef Enemy_t;
    wh::ObjectRef Player_t;
    wh::ObjectRef target;
    bool One_time = false;

  private:
    bool Re_boolact = false;

  public:
    // The animal's sounds by fixed index: 0 foot down, 1 foot up, 2 hit, 3 run, 4 death,
    // 5 panic, 6 striking the wolf.
    std::vector<wh::AudioClipRef> clips;
    wh::Ref<wh::AudioSource> audioSource;  // on this object, looked up at creation

    void onCreate() override;
    void onStart() override;
    void onFrame() override;

    void Slider_values();
    void Hittrue();
    void Toggle_pehncohda(Herbi_enemies* H);
    wh::Routine Enable_swaylet(Herbi_enemies* _enem);

    void PlayStepDownSound(float vol);
    void PlayStepUpSound(float vol);
    void PlayGetHitSound(float vol);
    void PlayRunSound(float vol);
    void PlayDeathSound(float vol);
    void PlayPanicSound(float vol);
    void Player_hit(float vol);

    static void describe(wh::TypeBuilder<Herbi_enemies>& t);

  private:
    void playClip(size_t index, float vol);
};

// An attack box on one of the wolf's paws: a trigger that does damage only while its hit
// window is open (`react` false; the engagement system opens and closes it from the attack
// clips' events). Each accepted contact with an animal takes the animal's own `Damage` off its
// health; the hit that empties it performs the kill and runs the 17 s kill sequence, which
// records which animals of the level are dead. At level start the box hides those animals.
#pragma once

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/physics.h"

class Herbi_enemies;

class caps : public wh::Component {
  public:
    static wh::Ref<caps> instance;  // the box created last; the predator reads `Hit`

  private:
    wh::ObjectRef player;
    wh::ObjectRef Camera_collide;  // the first object tagged "Camera", hidden at every kill

  public:
    std::vector<wh::ObjectRef> Enemies;
    wh::Ref<wh::AudioSource> Task_audios;  // the task-complete sound

  private:
    wh::ObjectRef Enemy;  // the animal of the last accepted hit

  public:
    float Force = 100;

  private:
    wh::Ref<wh::ParticleSystem> Particle;  // the box's own hit effect

  public:
    wh::ObjectRef EnemY_obj;
    std::string Name;
    bool Hit = false;
    bool react = true;  // the hit window is closed
    bool runreact = true;
    std::vector<wh::ObjectRef> Enemy_array;  // entry i is kill flag "Enemy" + i
    std::vector<wh::ObjectRef> Toggle_array;

    void onCreate() override;
    void onStart() override;
    void onTriggerEnter(wh::Collider& other) override;

    void Savedata();
    void Damaage_amount(Herbi_enemies* _Enemies);
    wh::Routine Destroy_after_death(Herbi_enemies* _Enemies);
    wh::Routine ShowAdRoutine(bool isRectBanner);

    static void describe(wh::TypeBuilder<caps>& t);
};

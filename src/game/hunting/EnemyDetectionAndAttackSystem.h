// The wolf's engagement system. Its detection sphere notices an animal's detection collider
// (tagged "Camera"), freezes the wolf, plays the animal's cut-in and marks it with a circle,
// shows the instructions and hands control back after 9 s; a lock keeps the next engagement
// off for `delayTime` seconds. The same sphere slides in the option panels of the rain, skin
// and environment zones. The wolf's attack clips open and close the two attack boxes' hit
// windows through this component's operations, and it plays the win sounds in rotation.
#pragma once

#include <vector>

#include "game/level/ZoneContacts.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"

class caps;
class Herbi_enemies;
class ThirdPersonController;
class ThornquillInputs;

// One huntable animal as the engagement system sees it.
struct pairenemies {
    wh::ObjectRef Enemies;           // the animal's root; its subtree are its colliders
    wh::ObjectRef Enmeies_timeline;  // the cut-in, shown when its engagement starts
    wh::ObjectRef Enemy_circle;      // shown 5 s into the engagement, for 3 s

    template <class V>
    void visit(V& v) {
        v("Enemies", Enemies);
        v("Enmeies_timeline", Enmeies_timeline);
        v("Enemy_circle", Enemy_circle);
    }
};

class EnemyDetectionAndAttackSystem : public wh::Component {
  private:
    wh::Ref<ThornquillInputs> playerInput;  // switched off by TranslateToEnemy
    wh::Ref<ThirdPersonController> thirdPersonController;
    float runSpeed = 0;
    int detectionSphere = 0;  // radius of the editor's marker sphere
    float attackSphere = 0;
    wh::Ref<wh::Animator> animator;
    wh::LayerMask enemyLayer;
    wh::ObjectRef enemy;
    wh::ObjectRef Enemy;
    wh::ObjectRef Canvas;

  public:
    wh::ObjectRef Instruction_panel;

  private:
    wh::Ref<wh::AudioSource> Timeline_sound;  // the engagement sound; the win sounds too

  public:
    wh::ObjectRef Camera;  // the object tagged "MainCamera", found at creation

  private:
    wh::ObjectRef Cameras_colldier;

  public:
    static wh::Ref<EnemyDetectionAndAttackSystem> instance;
    float Tiger_range = 14;
    wh::ObjectRef Player_virtual_camera;  // the follow-camera rig, hidden during the cut-in

  private:
    bool isAttack = false;
    wh::ObjectRef Rain_panel;
    wh::ObjectRef Env_panel;
    wh::ObjectRef Skin_panel;

  public:
    bool Check = false;  // keeps the frame hook from clearing Allow
    float delayTime = 25;
    bool isDelaying = false;  // the engagement lock

  private:
    pairenemies Pairenemies;

  public:
    wh::ObjectRef currentEnemy;

  private:
    wh::Ref<wh::SphereCollider> thisSphereCollider;

  public:
    bool Off_timeline = false;
    bool First_time = false;

  private:
    wh::ObjectRef detect_Enemy;

  public:
    float Camera_distance = 0;
    wh::ObjectRef Dolly_cam;
    wh::Ref<wh::Animator> animator_t;
    bool Allow = false;

  private:
    wh::Ref<caps> capsLeft;
    wh::Ref<caps> capsRight;

  public:
    std::vector<pairenemies> All_enemies;
    std::vector<wh::AudioClipRef> Win_clips;

  private:
    int Countsoundnum = 0;

    // The wolf is several colliders on one object (its mover's capsule and its detection
    // sphere), and each reports meeting a zone; the wolf counts as one volume, in from the
    // first of them and out with the last.
    ZoneContacts zones_;

  public:
    void onCreate() override;
    void onDisable() override;
    void onFrame() override;
    void onTriggerEnter(wh::Collider& other) override;
    void onTriggerExit(wh::Collider& other) override;

    void Hittrue();
    void Hitfalse();
    void RunHittrue();
    void RunHitfalse();
    void Play_each_win_sound();
    void Off_timelinesss(Herbi_enemies* Timeline);
    void Damaage_amount(Herbi_enemies* _Enemies);
    void Set_On_dolly();
    void Off_dolly();

    wh::Routine Delay();
    wh::Routine ONs_instructions();
    wh::Routine Off_instructions();
    wh::Routine ActivateEnemyCircleWithDelay(float delay, wh::ObjectRef enemyCircle);
    // The ad break of the option zones: 1 s, the ad-loading panel for 1 s, then the ads.
    wh::Routine ShowAdRoutine();

    static void describe(wh::TypeBuilder<EnemyDetectionAndAttackSystem>& t);

  private:
    void TranslateToEnemy();
};

// The animation parameters the game writes: for each type, which, how and on whose animator. The
// one list `wolfhunt validate` checks every controller against (docs/kinds/animation.md), so
// a change to a write in the code goes with a change here.
//
// Bool: set and meant to hold (read back, or cleared again by the same side). Trigger: fired
// for a transition to take. Flag: raised or cleared where a bool and a trigger serve alike;
// whether a prey's "Run" and "getHit" are bools or triggers is the controller's choice.
#include "game/creatures/Chase.h"
#include "game/creatures/Idle.h"
#include "game/creatures/Menu_animals_idle.h"
#include "game/creatures/Run.h"
#include "game/creatures/Tiger_attack.h"
#include "game/creatures/Tiger_hit.h"
#include "game/creatures/Tiger_idle.h"
#include "game/creatures/Tiger_run.h"
#include "game/creatures/Tiger_walk.h"
#include "game/creatures/Walk.h"
#include "game/creatures/hit_animation.h"
#include "game/creatures/player_hitted.h"
#include "game/hunting/EnemyDetectionAndAttackSystem.h"
#include "game/hunting/Herbi_enemies.h"
#include "game/hunting/caps.h"
#include "game/player/ExtraFeaturesHandler.h"
#include "game/player/ThirdPersonController.h"
#include "platform/animation.h"

namespace {

using wh::ParameterUse;
using wh::writes;
using wh::writesOn;
using Wolf = ThirdPersonController;  // the wolf: the object carrying the wolf's controller
using Animal = Herbi_enemies;        // an animal: the object carrying its creature record

constexpr ParameterUse Float = ParameterUse::Float;
constexpr ParameterUse Bool = ParameterUse::Bool;
constexpr ParameterUse Trigger = ParameterUse::Trigger;
constexpr ParameterUse Flag = ParameterUse::Flag;

// --- The wolf ---
const bool kWolf = wh::declareParameterWrites<ThirdPersonController>({
    writes("Speed", Float), writes("MotionSpeed", Float), writes("Grounded", Bool),
    writes("Jump", Bool), writes("FreeFall", Bool), writes("attack", Trigger),
    writes("runattack", Trigger),
    writes("Hitget", Flag),  // False_hit clears what the predator fired
});
const bool kSleep = wh::declareParameterWrites<ExtraFeaturesHandler>({writes("Tired", Bool)});
const bool kEngagement =
    wh::declareParameterWrites<EnemyDetectionAndAttackSystem>({writes("Run", Bool)});
const bool kHitReaction =
    wh::declareParameterWrites<player_hitted>({writesOn<Wolf>("Death", Bool)});

// --- The attack boxes: the howl held from 4 s to 8 s of the kill sequence, and the struck
// animal's hit and death ---
const bool kBoxes = wh::declareParameterWrites<caps>({
    writesOn<Wolf>("Howl", Bool),
    writesOn<Animal>("getHit", Flag),
    writesOn<Animal>("Death", Trigger),
});

// --- Prey and chargers ---
const bool kIdle = wh::declareParameterWrites<Idle>({
    writes("Idle", Bool),
    writes("getHit", Flag),
    writes("Walk", Bool),
});
const bool kWalk = wh::declareParameterWrites<Walk>({writes("Walk", Bool), writes("Run", Flag)});
const bool kRun = wh::declareParameterWrites<Run>({writes("Run", Flag)});
const bool kChase =
    wh::declareParameterWrites<Chase>({writes("Attack", Bool), writes("Walk", Bool)});
const bool kHit =
    wh::declareParameterWrites<hit_animation>({writes("getHit", Flag), writes("Run", Flag)});
// The menu's animals; the menu wolf's trigger "Howl" goes through the editor-assigned `Player`,
// which no component type names, so it is not declared.
const bool kMenu = wh::declareParameterWrites<Menu_animals_idle>({writes("Run", Flag)});

// --- The predator ---
const bool kTigerIdle =
    wh::declareParameterWrites<Tiger_idle>({writes("Run", Bool), writes("Walk", Bool)});
const bool kTigerWalk = wh::declareParameterWrites<Tiger_walk>({
    writes("Walk", Bool),
    writes("roar", Trigger),
    writes("Run", Bool),
});
const bool kTigerRun =
    wh::declareParameterWrites<Tiger_run>({writes("Run", Bool), writes("Attack", Bool)});
const bool kTigerAttack = wh::declareParameterWrites<Tiger_attack>({
    writes("Attack", Bool),
    writes("Run", Bool),
    writes("getHit", Bool),  // the recoil reads it one second later
    writesOn<Wolf>("Hitget", Trigger),
});
const bool kTigerHit =
    wh::declareParameterWrites<Tiger_hit>({writes("getHit", Bool), writes("Attack", Bool)});

}  // namespace

/*
 * Turns paw contacts into damage and a lethal hit into the whole kill. An accepted contact lowers
 * the animal's health and slider, then Damaage_amount plays the reaction and, at zero or below,
 * does the immediate part: collider off, kill counted, engagement flags cleared. A timed routine
 * then hides the animal, writes the kill flags, runs the howl, the tween and the panels, and ends
 * by starting the ads. Savedata reads the flags back at level start by index, so reordering
 * `Enemy_array` would assign old kills to other animals.
 */
#include "game/hunting/caps.h"

#include "game/ads/GoogleAdMobControllerM.h"
#include "game/hunting/EnemyDetectionAndAttackSystem.h"
#include "game/hunting/Herbi_enemies.h"
#include "game/level/Gameplay_UI.h"
#include "game/menu/PrefKeys.h"
#include "game/player/ThirdPersonController.h"
#include "platform/animation.h"
#include "platform/app.h"
#include "platform/hud_markers.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/tween.h"
#include "platform/ui.h"

wh::Ref<caps> caps::instance;

namespace {

void setHowl(wh::World& w, bool on) {
    // The wolf is looked up at each call, so switching the howl off 4 s later relies on no pointer
    // kept across the wait. Without a wolf the call does nothing.
    if (auto* wolf = w.findComponent<ThirdPersonController>()) wolf->_animator->setBool("Howl", on);
}

}  // namespace

void caps::onCreate() {
    instance = this;
    Camera_collide = world().findWithTag("Camera");
}

void caps::onStart() {
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);
    Savedata();
}

void caps::onTriggerEnter(wh::Collider& other) {
    if (react) return;
    if (!other.object().compareTag("Enemy")) return;
    Herbi_enemies* e = other.object().getComponent<Herbi_enemies>();
    if (!e) return;  // an "Enemy" without a creature record takes no hits
    Particle->Play();
    e->particle->Play();
    // With 100 health and a `Damage` of 40 the hits leave 60, 20 and -20, and the third one kills.
    // The health must fall before Damaage_amount is called, because that method only tests it.
    e->Hp = e->Hp - e->Damage;
    e->slider->setValue(static_cast<float>(e->Hp));
    Enemy = &other.object();
    Damaage_amount(e);
}

void caps::Damaage_amount(Herbi_enemies* _Enemies) {
    if (!_Enemies) return;
    Herbi_enemies& e = *_Enemies;
    e.animator->setTrigger("getHit");
    if (e.Hp > 0) return;
    // Switched off before the kill is counted: a further contact with this collider would find the
    // health still at zero or below and count the same kill again.
    e.collider->setEnabled(false);
    const int count = world().prefs().getInt(wh::keys::kCount, wh::keys::kCountDefault) + 1;
    // The total is stored at once; the flag that keeps this animal hidden at the next level start
    // follows 4 s into the sequence.
    world().prefs().setInt(wh::keys::kCount, count);
    wh::log::info("Counting" + std::to_string(count));
    if (EnemyDetectionAndAttackSystem::instance)
        EnemyDetectionAndAttackSystem::instance->First_time = false;
    e.animator->setTrigger("Death");
    if (Camera_collide) Camera_collide->setActive(false);
    if (auto* marker = e.object().getComponent<wh::NavigationMarker>()) marker->setEnabled(false);
    if (EnemyDetectionAndAttackSystem::instance)
        EnemyDetectionAndAttackSystem::instance->Allow = false;
    startRoutine(Destroy_after_death(&e), "Destroy_after_death");
    // Only these three names, spelled exactly like this, raise the refill flag, and only while the
    // bar is below full: at 0.4 it is raised, at 1 it is not.
    const std::string& name = e.object().name();
    if ((name == "SHEEP" || name == "Gazelle" || name == "Goat") &&
        Gameplay_UI::instance->Fillbar->fillAmount() < 1) {
        Gameplay_UI::instance->Increase_fillamount = true;
        world().system<wh::TweenSystem>()->restart("Health");
    }
}

wh::Routine caps::Destroy_after_death(Herbi_enemies* _Enemies) {
    // The sequence keeps its own animal: a second kill by the same box within these 17 s
    // overwrites `Name` and `EnemY_obj`, and this sequence must still hide and record its own.
    const wh::ObjectRef animal = &_Enemies->object();
    const std::string animalName = animal->name();
    Gameplay_UI& ui = *Gameplay_UI::instance;
    Name = animalName;
    EnemY_obj = animal;
    ThirdPersonController::Instance->Halt(0, ThirdPersonController::JoystickRelease::First);
    ui.canvas_Panel_joystick->setActive(false);
    co_await wh::WaitSeconds{3.5f};

    if (ui.Bubles_particles && ui.camera_bubles_postions)
        wh::ParticleSystem::playCopyAt(world(), *ui.Bubles_particles,
                                       ui.camera_bubles_postions->transform().position());
    ui.Bubles_particles->Play();
    ui.recover = true;
    co_await wh::WaitSeconds{0.5f};

    // Must come before the loop below, which takes an inactive object for a dead one. Hidden any
    // later, this animal would be saved as 0 and be back at the next level start.
    if (animal) animal->setActive(false);
    const int n = std::min<int>(wh::keys::kEnemySlots, static_cast<int>(Enemy_array.size()));
    for (int i = 0; i < n; ++i) {
        const wh::ObjectRef& a = Enemy_array[static_cast<size_t>(i)];
        // Earlier kills stay recorded because their animals are still hidden when the flags are
        // rewritten. Entries that are active, hidden and empty give 0, 1 and 0.
        world().prefs().setInt(wh::keys::EnemyKey(i), (a && !a->activeSelf()) ? 1 : 0);
    }
    setHowl(world(), true);
    co_await wh::WaitSeconds{4};

    setHowl(world(), false);
    // This comes 8 s into the sequence and again at 11.5 s, so the tween and the task sound run
    // between the two calls.
    ui.Animator_settings();
    co_await wh::WaitSeconds{0.5f};

    world().system<wh::TweenSystem>()->play(animalName);
    Task_audios->Play();
    co_await wh::WaitSeconds{3};

    ui.Animator_settings();
    co_await wh::WaitSeconds{3.5f};

    ui.Complete_panel->setActive(true);
    co_await wh::WaitSeconds{2};

    ui.Complete_panel->setActive(false);
    Gameplay_UI::IsPause = false;
    // Started as a routine of its own, so the second panel appears now and does not wait out the
    // second of ad loading.
    startRoutine(ShowAdRoutine(true), "ShowAdRoutine");
    ui.Second_complete_panel->setActive(true);
    ui.Bubles_particles->Stop();
}

void caps::Savedata() {
    const int n = std::min<int>(wh::keys::kEnemySlots, static_cast<int>(Enemy_array.size()));
    for (int i = 0; i < n; ++i) {
        const std::string key = wh::keys::EnemyKey(i);
        // An animal with no saved flag stays as the scene set it. A saved 0 activates the animal,
        // even one the scene has hidden, and a 1 hides it.
        if (!world().prefs().hasKey(key)) continue;
        const wh::ObjectRef& a = Enemy_array[static_cast<size_t>(i)];
        if (a) a->setActive(world().prefs().getInt(key) == 0);
    }
}

wh::Routine caps::ShowAdRoutine(bool isRectBanner) {
    // Leaves before the loading panel is shown, so an offline player does not see it come up for a
    // second with no ad after it.
    if (world().system<wh::AppServices>()->reachability() == wh::NetworkReachability::NotReachable)
        co_return;
    wh::ObjectRef panel = Gameplay_UI::instance->AdLoadingPanel;
    if (panel) panel->setActive(true);
    co_await wh::WaitSeconds{1};
    if (panel) panel->setActive(false);
    if (GoogleAdMobControllerM::Present()) {
        if (isRectBanner) GoogleAdMobControllerM::Instance->ShowRectBanner();
        GoogleAdMobControllerM::Instance->ShowInterstitialAd();
    }
}

void caps::describe(wh::TypeBuilder<caps>& t) {
    t.staticProbe("instance", &caps::instance);
    t.field("player", &caps::player);
    t.field("Camera_collide", &caps::Camera_collide);
    t.field("Enemies", &caps::Enemies);
    t.field("Task_audios", &caps::Task_audios);
    t.field("Enemy", &caps::Enemy);
    t.field("Force", &caps::Force);
    t.field("Particle", &caps::Particle);
    t.field("EnemY_obj", &caps::EnemY_obj);
    t.field("Name", &caps::Name);
    t.field("Hit", &caps::Hit);
    t.field("react", &caps::react);
    t.field("runreact", &caps::runreact);
    t.field("Enemy_array", &caps::Enemy_array);
    t.field("Toggle_array", &caps::Toggle_array);

    t.op("Savedata", &caps::Savedata);
    t.op("Damaage_amount", &caps::Damaage_amount);
    t.op("Destroy_after_death", &caps::Destroy_after_death);
    t.op("ShowAdRoutine", &caps::ShowAdRoutine);
}

namespace {
const bool kRegistered = wh::registerType<caps>("caps", &caps::describe);
}  // namespace

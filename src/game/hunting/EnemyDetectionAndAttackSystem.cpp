/*
 * Turns trigger contacts into interface panels, ads and staged engagements with animals. Contacts
 * are filtered by tag and by zones_, then the tag picks the branch. A Camera contact starts the
 * longest path: it halts the player, hides the joystick, starts the matching pair's timeline, and
 * launches coroutines that show the circle and the instructions and later hand control back. The
 * paths meet in the All_enemies pairs and in the Gameplay_UI and ThirdPersonController singletons,
 * which must exist before the first engagement.
 */
#include "game/hunting/EnemyDetectionAndAttackSystem.h"

#include <charconv>
#include <string>

#include <glm/geometric.hpp>

#include "game/ads/GoogleAdMobControllerM.h"
#include "game/hunting/Herbi_enemies.h"
#include "game/hunting/caps.h"
#include "game/level/Gameplay_UI.h"
#include "game/player/ThirdPersonController.h"
#include "game/player/ThornquillInputs.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/tween.h"

wh::Ref<EnemyDetectionAndAttackSystem> EnemyDetectionAndAttackSystem::instance;

namespace {

// A collider belongs to an animal when its object is the animal's root or lies beneath it.
bool belongsTo(const wh::SceneObject& obj, const wh::ObjectRef& root) {
    // An empty root matches nothing, so a pair without an animal is passed over.
    if (!root) return false;
    // Starts at the object itself, so the root matches too; a collider two levels down is found on
    // the third comparison.
    for (const wh::SceneObject* o = &obj; o; o = o->parent())
        if (o == root.get()) return true;
    return false;
}

// The number's shortest text form: 25, not 25.000000.
std::string shortest(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the end pointer gives the length.
    return std::string(buf, r.ptr);
}

// Lets optional references, such as a pair without a timeline, be switched without a test at each
// call.
void setActive(const wh::ObjectRef& o, bool on) {
    if (o) o->setActive(on);
}

// The tags whose zones the wolf reacts to.
bool isZone(const wh::SceneObject& o) {
    // Enter and exit share this list, so both filter zones_ alike; Exit_trigger is listed for its
    // exit, Camera for its entry.
    return o.compareTag("Rain") || o.compareTag("Skin") || o.compareTag("Envirnment_panel") ||
           o.compareTag("Camera") || o.compareTag("Exit_trigger");
}

}  // namespace

void EnemyDetectionAndAttackSystem::onDisable() {
    zones_.clear();
}

void EnemyDetectionAndAttackSystem::onCreate() {
    instance = this;
    Camera = world().findWithTag("MainCamera");
}

void EnemyDetectionAndAttackSystem::onFrame() {
    // Forget zones hidden or switched off while the wolf was in them, before they can come back.
    zones_.forgetGone();
    // Without a current animal Camera_distance and Allow keep their last values.
    if (!currentEnemy) return;
    Camera_distance =
        glm::distance(Camera->transform().position(), currentEnemy->transform().position());
    if (Camera_distance > 50 && !Check) Allow = false;
}

// The tag is tested first, so an object that is no zone never reaches zones_. The first three
// branches then differ only in panel, tween and log text, while Camera starts an engagement.
void EnemyDetectionAndAttackSystem::onTriggerEnter(wh::Collider& other) {
    wh::SceneObject& obj = other.object();
    if (!isZone(obj) || !zones_.firstIn(obj)) return;
    auto& tweens = *world().system<wh::TweenSystem>();
    if (obj.compareTag("Rain")) {
        Rain_panel->setActive(true);
        tweens.restart("Rainpanel");
        startRoutine("ShowAdRoutine");
        wh::log::info("entered into Rain");
    } else if (obj.compareTag("Skin")) {
        Skin_panel->setActive(true);
        tweens.restart("Skinpanel");
        startRoutine("ShowAdRoutine");
        wh::log::info("enteredSkin");
    } else if (obj.compareTag("Envirnment_panel")) {
        Env_panel->setActive(true);
        tweens.restart("Envirnment");
        startRoutine("ShowAdRoutine");
        wh::log::info("entered into Env");
    } else if (obj.compareTag("Camera")) {
        // Only a collider that is still at the rim starts an engagement, not one that was
        // already deep inside when the contact was reported.
        const float r = thisSphereCollider->radius;
        const float d = glm::distance(object().transform().position(), obj.transform().position());
        // With a radius of 10 the limit is 9: a distance of 9.4 goes on, 8.5 stops here.
        if (d < r - 1) return;
        // Further Camera contacts are dropped until Delay() clears the flag after delayTime
        // seconds.
        if (isDelaying) return;
        isDelaying = true;
        startRoutine(Delay(), "Delay");
        currentEnemy = &obj;
        Allow = true;
        ThirdPersonController::Instance->Halt(0, ThirdPersonController::JoystickRelease::First);
        Gameplay_UI::instance->canvas_Panel_joystick->setActive(false);
        for (const pairenemies& p : All_enemies) {
            if (!belongsTo(obj, p.Enemies)) continue;
            Timeline_sound->Stop();
            Timeline_sound->Play();
            setActive(p.Enmeies_timeline, true);
            startRoutine(ActivateEnemyCircleWithDelay(5, p.Enemy_circle),
                         "ActivateEnemyCircleWithDelay");
        }
        Player_virtual_camera->setActive(false);
        // The coroutines started here overlap. Counted from the contact, the circle shows from
        // about 5 s to 8 s, the instruction panel from 7 s to 8.5 s, and the joystick returns at 9
        // s.
        startRoutine(ONs_instructions(), "ONs_instructions");
        currentEnemy = nullptr;
    }
}

// Plays the closing tween where entry played the opening one; the panel objects are not
// deactivated here.
void EnemyDetectionAndAttackSystem::onTriggerExit(wh::Collider& other) {
    wh::SceneObject& obj = other.object();
    if (!isZone(obj) || !zones_.lastOut(obj)) return;
    auto& tweens = *world().system<wh::TweenSystem>();
    if (obj.compareTag("Rain")) {
        tweens.restart("Back_Rainpanel");
        wh::log::info("Rain_exit");
    }
    if (obj.compareTag("Skin")) {
        tweens.restart("Back_Skinpanel");
        wh::log::info("Skin_exit");
    }
    if (obj.compareTag("Envirnment_panel")) {
        tweens.restart("Back_Envpanel");
        wh::log::info("Env_exit");
    } else if (obj.compareTag("Exit_trigger")) {
        for (const pairenemies& p : All_enemies) {
            if (!belongsTo(obj, p.Enemies)) continue;
            Gameplay_UI::instance->canvas_Panel_joystick->setActive(true);
            setActive(p.Enmeies_timeline, false);
            setActive(p.Enemy_circle, false);
        }
    }
}

// The flag is the reverse of the name: Hittrue clears react on capsLeft and Hitfalse sets it; the
// RunHit pair does the same on capsRight.
void EnemyDetectionAndAttackSystem::Hittrue() {
    capsLeft->react = false;
    wh::log::info("react=false");
}

void EnemyDetectionAndAttackSystem::Hitfalse() {
    capsLeft->react = true;
    wh::log::info("react=true");
}

void EnemyDetectionAndAttackSystem::RunHittrue() {
    capsRight->react = false;
    wh::log::info("react=false");
}

void EnemyDetectionAndAttackSystem::RunHitfalse() {
    capsRight->react = true;
    wh::log::info("react=true");
}

// Plays one clip per call and steps the index 0, 1, 2, then 0 again. An index past the end of the
// list, as with no clips, plays nothing and stays as it is.
void EnemyDetectionAndAttackSystem::Play_each_win_sound() {
    if (Countsoundnum >= static_cast<int>(Win_clips.size())) return;
    Timeline_sound->PlayOneShot(Win_clips[static_cast<size_t>(Countsoundnum)]);
    Countsoundnum = Countsoundnum + 1 > 2 ? 0 : Countsoundnum + 1;
}

// Finds the pair by walking up from the given animal's object, so a component on a child works as
// well; null does nothing. The circle is left alone, unlike in Damaage_amount.
void EnemyDetectionAndAttackSystem::Off_timelinesss(Herbi_enemies* Timeline) {
    if (!Timeline) return;
    for (const pairenemies& p : All_enemies) {
        if (!belongsTo(Timeline->object(), p.Enemies)) continue;
        if (Gameplay_UI::instance) setActive(Gameplay_UI::instance->canvas_Panel_joystick, true);
        setActive(p.Enmeies_timeline, false);
    }
}

// The argument is ignored: timelines and circles of all pairs go off, whichever animal is passed.
void EnemyDetectionAndAttackSystem::Damaage_amount(Herbi_enemies* /*_Enemies*/) {
    for (const pairenemies& p : All_enemies) {
        setActive(p.Enmeies_timeline, false);
        setActive(p.Enemy_circle, false);
    }
}

void EnemyDetectionAndAttackSystem::Set_On_dolly() {
    Dolly_cam->setActive(true);
}

void EnemyDetectionAndAttackSystem::Off_dolly() {
    Dolly_cam->setActive(false);
}

// Moves one frame's step per call, so a steady run needs a call each frame. Player input is turned
// off on the first call, and nothing in this method turns it on again.
void EnemyDetectionAndAttackSystem::TranslateToEnemy() {
    if (playerInput->enabled()) {
        playerInput->setEnabled(false);
        thirdPersonController->setEnabled(false);
    }
    if (!animator->getBool("Run")) animator->setBool("Run", true);
    wh::Transform& t = object().transform();
    t.lookAt(enemy->transform().position());
    // At runSpeed 5 and a 0.02 s frame the step is 0.1 units, so speed does not depend on frame
    // rate.
    t.translate(t.forward() * runSpeed * world().time().deltaTime);
    ThirdPersonController::Instance->Player->SetDestination(enemy->transform().position());
}

wh::Routine EnemyDetectionAndAttackSystem::Delay() {
    co_await wh::WaitSeconds{delayTime};
    wh::log::info("Player has been delayed for " + shortest(delayTime) + " seconds");
    isDelaying = false;
}

// Second half of an engagement: shows the instructions, then stops the sound and returns control.
// Off_instructions runs beside it and takes the panel away.
wh::Routine EnemyDetectionAndAttackSystem::ONs_instructions() {
    co_await wh::WaitSeconds{7};
    wh::log::info("panel_entered");
    Instruction_panel->setActive(true);
    startRoutine(Off_instructions(), "Off_instructions");
    co_await wh::WaitSeconds{2};
    Timeline_sound->Stop();
    Gameplay_UI::instance->canvas_Panel_joystick->setActive(true);
    // Here the joystick is released after the move input is cleared.
    ThirdPersonController::Instance->Halt(5,
                                          ThirdPersonController::JoystickRelease::AfterStopPlayer);
    if (auto* c = world().findComponent<ThirdPersonController>()) c->setEnabled(true);
}

wh::Routine EnemyDetectionAndAttackSystem::Off_instructions() {
    for (const pairenemies& p : All_enemies) {
        if (!belongsTo(object(), p.Enemies)) continue;
        setActive(p.Enmeies_timeline, false);
        setActive(p.Enemy_circle, false);
        wh::log::info("timeline_name");
    }
    // Shorter than the caller's 2 s wait, so the player's view is back before control is.
    co_await wh::WaitSeconds{1.5f};
    Instruction_panel->setActive(false);
    Player_virtual_camera->setActive(true);
    wh::log::info("Off_instruction");
}

// enemyCircle is taken by value so the suspended coroutine holds its own reference; a reference
// parameter could dangle by the time it resumes.
wh::Routine EnemyDetectionAndAttackSystem::ActivateEnemyCircleWithDelay(float delay,
                                                                        wh::ObjectRef enemyCircle) {
    co_await wh::WaitSeconds{delay};
    setActive(enemyCircle, true);
    co_await wh::WaitSeconds{3};
    setActive(enemyCircle, false);
}

// Shows the loading panel for 1 s before the ad, which comes about 2 s after the zone was entered.
wh::Routine EnemyDetectionAndAttackSystem::ShowAdRoutine() {
    // Offline, it ends before the panel is shown.
    if (world().system<wh::AppServices>()->reachability() == wh::NetworkReachability::NotReachable)
        co_return;
    co_await wh::WaitSeconds{1};
    wh::ObjectRef panel = Gameplay_UI::instance->AdLoadingPanel;
    setActive(panel, true);
    co_await wh::WaitSeconds{1};
    setActive(panel, false);
    if (GoogleAdMobControllerM::Present()) {
        GoogleAdMobControllerM::Instance->ShowInterstitialAd();
        GoogleAdMobControllerM::Instance->HideRectBanner();
    }
}

void EnemyDetectionAndAttackSystem::describe(wh::TypeBuilder<EnemyDetectionAndAttackSystem>& t) {
    using S = EnemyDetectionAndAttackSystem;
    t.field("playerInput", &S::playerInput);
    t.field("thirdPersonController", &S::thirdPersonController);
    t.field("runSpeed", &S::runSpeed);
    t.field("detectionSphere", &S::detectionSphere);
    t.field("attackSphere", &S::attackSphere);
    t.field("animator", &S::animator);
    t.field("enemyLayer", &S::enemyLayer);
    t.field("enemy", &S::enemy);
    t.field("Enemy", &S::Enemy);
    t.field("Canvas", &S::Canvas);
    t.field("Instruction_panel", &S::Instruction_panel);
    t.field("Timeline_sound", &S::Timeline_sound);
    t.field("Camera", &S::Camera);
    t.field("Cameras_colldier", &S::Cameras_colldier);
    t.staticProbe("instance", &S::instance);
    t.field("Tiger_range", &S::Tiger_range);
    t.field("Player_virtual_camera", &S::Player_virtual_camera);
    t.field("isAttack", &S::isAttack);
    t.field("Rain_panel", &S::Rain_panel);
    t.field("Env_panel", &S::Env_panel);
    t.field("Skin_panel", &S::Skin_panel);
    t.field("Check", &S::Check);
    t.field("delayTime", &S::delayTime);
    t.field("isDelaying", &S::isDelaying);
    t.field("Pairenemies", &S::Pairenemies);
    t.field("currentEnemy", &S::currentEnemy);
    t.field("thisSphereCollider", &S::thisSphereCollider);
    t.field("Off_timeline", &S::Off_timeline);
    t.field("First_time", &S::First_time);
    t.field("detect_Enemy", &S::detect_Enemy);
    t.field("Camera_distance", &S::Camera_distance);
    t.field("Dolly_cam", &S::Dolly_cam);
    t.field("animator_t", &S::animator_t);
    t.field("Allow", &S::Allow);
    t.field("capsLeft", &S::capsLeft);
    t.field("capsRight", &S::capsRight);
    t.field("All_enemies", &S::All_enemies);
    t.field("Win_clips", &S::Win_clips);
    t.field("Countsoundnum", &S::Countsoundnum);

    t.op("Hittrue", &S::Hittrue);
    t.op("Hitfalse", &S::Hitfalse);
    t.op("RunHittrue", &S::RunHittrue);
    t.op("RunHitfalse", &S::RunHitfalse);
    t.op("Play_each_win_sound", &S::Play_each_win_sound);
    t.op("Off_timelinesss", &S::Off_timelinesss);
    t.op("Damaage_amount", &S::Damaage_amount);
    t.op("Set_On_dolly", &S::Set_On_dolly);
    t.op("Off_dolly", &S::Off_dolly);
    t.op("TranslateToEnemy", &S::TranslateToEnemy);
    t.op("Delay", &S::Delay);
    t.op("ONs_instructions", &S::ONs_instructions);
    t.op("Off_instructions", &S::Off_instructions);
    // This name must match the string given to startRoutine in onTriggerEnter; rename both
    // together.
    t.op("ShowAdRoutine", &S::ShowAdRoutine);
}

namespace {
const bool kRegistered = wh::registerType<EnemyDetectionAndAttackSystem>(
    "EnemyDetectionAndAttackSystem", &EnemyDetectionAndAttackSystem::describe);
}  // namespace

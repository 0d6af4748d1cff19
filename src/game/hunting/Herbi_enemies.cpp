/*
 * Keeps one animal's health display, its death bookkeeping and its sounds. At start the health is
 * copied into the slider; later hits, made in caps, lower `Hp` and move the slider themselves, and
 * the frame hook here finds the result by polling. Death therefore has two halves: the box that
 * landed the hit plays it out, while this record ticks the mission toggle and ends detection. An
 * animation event also reaches into the shared engagement system to clear two of its flags.
 */
#include "game/hunting/Herbi_enemies.h"

#include "game/hunting/EnemyDetectionAndAttackSystem.h"

#include "platform/tween.h"

bool Herbi_enemies::Off_enemy = false;
wh::Ref<Herbi_enemies> Herbi_enemies::instance;

void Herbi_enemies::onCreate() {
    instance = this;
    // The lookup goes by name, so two animals with the same name can both get the same object.
    // Enable_swaylet reads only its name, which is the same either way.
    Name_of_enemy = world().findByName(object().name());
    audioSource = getComponent<wh::AudioSource>();
}

void Herbi_enemies::onStart() {
    collider = getComponent<wh::CapsuleCollider>();
    world().time().timeScale = 1;
    Slider_values();
}

void Herbi_enemies::Slider_values() {
    // Run from onStart, so the slider gets the health the scene set, for example 60, and not the
    // default of 100.
    slider->setValue(static_cast<float>(Hp));
}

// The death check. It runs every frame, so death is noticed in the first frame after the hit
// that emptied the health, whatever the kill sequence is doing meanwhile.
void Herbi_enemies::onFrame() {
    // A negative value counts as dead too: 10 health less a hit of 25 leaves -15.
    if (Hp > 0) return;
    // `Death` latches the check, so the toggle and the detector are switched once and not again on
    // each frame the health stays at zero.
    if (Death) return;
    toggles->setIsOn(true);  // notifies the toggle's listeners, as a tap would
    Death = true;
    timelinedetector->setEnabled(false);
}

// An animation event of the animal's clips.
void Herbi_enemies::Hittrue() {
    // The event does nothing until the bool "Dealth" is set on the animator, so the same clip can
    // play on a living animal without ending an engagement.
    if (!animator->getBool("Dealth")) return;
    if (!EnemyDetectionAndAttackSystem::instance) return;
    EnemyDetectionAndAttackSystem::instance->Allow = false;
    EnemyDetectionAndAttackSystem::instance->First_time = false;
}

void Herbi_enemies::Toggle_pehncohda(Herbi_enemies* /*H*/) {
    // The argument is ignored: the tick switched on is that of the record the call is made on,
    // whichever animal is passed.
    Allow_toggle_image->setEnabled(true);
}

wh::Routine Herbi_enemies::Enable_swaylet(Herbi_enemies* /*_enem*/) {
    co_await wh::WaitSeconds{2};
    // The tween's id is the animal's object name, the same id the kill sequence in caps plays, so
    // renaming an animal means renaming its tween.
    world().system<wh::TweenSystem>()->restart(Name_of_enemy->name());
}

void Herbi_enemies::playClip(size_t index, float vol) {
    // A short clip list is allowed: with five clips, indices 0 to 4 play, while panic (5) and
    // striking the wolf (6) stay silent.
    if (index >= clips.size()) return;
    audioSource->PlayOneShot(clips[index], vol);
}

void Herbi_enemies::PlayStepDownSound(float vol) {
    playClip(0, vol);
}
void Herbi_enemies::PlayStepUpSound(float vol) {
    playClip(1, vol);
}
void Herbi_enemies::PlayGetHitSound(float vol) {
    playClip(2, vol);
}
void Herbi_enemies::PlayRunSound(float vol) {
    playClip(3, vol);
}
void Herbi_enemies::PlayDeathSound(float vol) {
    playClip(4, vol);
}
void Herbi_enemies::PlayPanicSound(float vol) {
    playClip(5, vol);
}
void Herbi_enemies::Player_hit(float vol) {
    playClip(6, vol);
}

// Scenes refer to the quoted names, so a member can be renamed freely in C++ as long as its string
// stays as it is.
void Herbi_enemies::describe(wh::TypeBuilder<Herbi_enemies>& t) {
    t.staticField("Off_enemy", &Herbi_enemies::Off_enemy);
    t.field("toggles", &Herbi_enemies::toggles);
    t.field("distance", &Herbi_enemies::distance);
    t.staticProbe("instance", &Herbi_enemies::instance);
    t.field("collider", &Herbi_enemies::collider);
    t.field("Name_of_enemy", &Herbi_enemies::Name_of_enemy);
    t.field("slider", &Herbi_enemies::slider);
    t.field("Camera_collide", &Herbi_enemies::Camera_collide);
    t.field("_enemy_color", &Herbi_enemies::_enemy_color);
    t.field("Death", &Herbi_enemies::Death);
    t.field("Hp", &Herbi_enemies::Hp);
    t.field("animator", &Herbi_enemies::animator);
    t.field("Instruction_panel", &Herbi_enemies::Instruction_panel);
    t.field("Distance", &Herbi_enemies::Distance);
    t.field("Damage", &Herbi_enemies::Damage);
    t.field("Allow_toggle_image", &Herbi_enemies::Allow_toggle_image);
    t.field("visible", &Herbi_enemies::visible);
    t.field("currentDist", &Herbi_enemies::currentDist);
    t.field("enemies", &Herbi_enemies::enemies);
    t.field("timelinedetector", &Herbi_enemies::timelinedetector);
    t.field("particle", &Herbi_enemies::particle);
    t.field("Cinamtic", &Herbi_enemies::Cinamtic);
    t.field("Weell", &Herbi_enemies::Weell);
    t.field("New_bool", &Herbi_enemies::New_bool);
    t.field("playerLayer", &Herbi_enemies::playerLayer);
    t.field("Canvas", &Herbi_enemies::Canvas);
    t.field("radius", &Herbi_enemies::radius);
    t.field("inner_radius", &Herbi_enemies::inner_radius);
    t.field("Allow", &Herbi_enemies::Allow);
    t.field("Enemy", &Herbi_enemies::Enemy);
    t.field("Player", &Herbi_enemies::Player);
    t.field("Enemy_t", &Herbi_enemies::Enemy_t);
    t.field("Player_t", &Herbi_enemies::Player_t);
    t.field("target", &Herbi_enemies::target);
    t.field("One_time", &Herbi_enemies::One_time);
    t.field("Re_boolact", &Herbi_enemies::Re_boolact);
    t.field("clips", &Herbi_enemies::clips);
    t.field("audioSource", &Herbi_enemies::audioSource);

    t.op("Slider_values", &Herbi_enemies::Slider_values);
    t.op("Hittrue", &Herbi_enemies::Hittrue);
    t.op("Toggle_pehncohda", &Herbi_enemies::Toggle_pehncohda);
    t.op("Enable_swaylet", &Herbi_enemies::Enable_swaylet);
    t.op("PlayStepDownSound", &Herbi_enemies::PlayStepDownSound);
    t.op("PlayStepUpSound", &Herbi_enemies::PlayStepUpSound);
    t.op("PlayGetHitSound", &Herbi_enemies::PlayGetHitSound);
    t.op("PlayRunSound", &Herbi_enemies::PlayRunSound);
    t.op("PlayDeathSound", &Herbi_enemies::PlayDeathSound);
    t.op("PlayPanicSound", &Herbi_enemies::PlayPanicSound);
    t.op("Player_hit", &Herbi_enemies::Player_hit);
}

namespace {
const bool kRegistered = wh::registerType<Herbi_enemies>("Herbi_enemies", &Herbi_enemies::describe);
}  // namespace

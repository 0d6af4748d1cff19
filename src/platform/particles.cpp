/*
 * Turns an effect's settings and game time into its play state, and makes one-shot copies that
 * remove themselves. The state rests on a few stored times (start, end of emission, last clear)
 * and two flags; refresh() derives the public fields from them, so calling it again at the same
 * time changes nothing. The manager calls refresh() for each enabled effect in input(), while
 * Play, Stop and Clear call it themselves, so their callers see the new state at once. Effects
 * enter and leave the manager's list in onEnable and onDisable. Camera followers are placed later,
 * in visibility().
 */
#include "platform/particles.h"

#include <algorithm>
#include <cmath>

#include "platform/camera.h"

namespace wh {

namespace {
// Refreshed early in the frame; in the visibility phase after the cameras have moved
// and before renderers are culled.
const SystemRegistration<ParticleManager> kSystem(SystemOrder::Particles);

// Indexed by the value of EmitterShape: write() looks the name up and read() casts the index back,
// so the order must match the enum, and the loop bound in read() the length.
constexpr const char* kShapeNames[] = {"box", "sphere", "cone"};
}  // namespace

json FieldCodec<EmitterShape>::write(EmitterShape s) {
    return kShapeNames[static_cast<int>(s)];
}

// A value that is no string or no known name reports an error and leaves `s` as it was.
void FieldCodec<EmitterShape>::read(EmitterShape& s, const json& j, LoadContext& ctx) {
    if (j.is_string())
        for (int i = 0; i < 3; ++i)
            if (j.get<std::string>() == kShapeNames[i]) {
                s = static_cast<EmitterShape>(i);
                return;
            }
    ctx.error("expected a shape: \"box\", \"sphere\" or \"cone\"");
}

// === ParticleSystem =========================================================================

bool ParticleSystem::emittedBefore(double end) const {
    // The burst leaves at the start, so only a later Clear removes it. A Clear at the very moment
    // of the start, as in Restart, does not.
    if (emission.burst > 0 && startTime_ >= clearedAt_) return true;
    double from = std::max(startTime_, clearedAt_);
    // Only whole particles count: at rate 10, 0.05 s gives floor(0.5) = 0, and 0.25 s gives 2.
    return end > from && std::floor(emission.rate * (end - from)) >= 1;
}

void ParticleSystem::refresh(double now) {
    const double sinceStart = now - startTime_;
    if (running_ && !emitEnded_ && !looping && sinceStart >= duration) {
        emitEnded_ = true;
        // The scheduled end, not `now`, so that frame length does not shift it: started at 0 with
        // duration 5 and first refreshed at 5.1, emission ended at 5, and with lifetime 2 the
        // effect is alive until 7.
        emitEnd_ = startTime_ + std::max(0.f, duration);
    }
    isEmitting = running_ && !emitEnded_;
    isAlive =
        isEmitting || (emitEnded_ && emittedBefore(emitEnd_) && now < emitEnd_ + emission.lifetime);
    if (running_ && emitEnded_ && !isAlive) running_ = false;  // a single play is over
    isPlaying = running_;
    if (!running_)
        time = 0;
    else if (looping && duration > 0)
        time = static_cast<float>(std::fmod(sinceStart, static_cast<double>(duration)));
    else
        time = static_cast<float>(sinceStart);
}

void ParticleSystem::Play() {
    const double now = world().time().time;
    // A single play may have ended since the last frame; without this, running_ would still be set
    // and Play would do nothing.
    refresh(now);
    if (running_) return;
    if (!isActiveAndEnabled()) {
        log::warning("ParticleSystem on " + object().path() + ": cannot play while disabled");
        return;
    }
    startTime_ = now;
    running_ = true;
    emitEnded_ = false;
    refresh(now);
}

void ParticleSystem::Stop() {
    const double now = world().time().time;
    refresh(now);
    if (!running_) return;
    // In the tail of a single play emission has already ended; moving emitEnd_ to now would make
    // its particles live longer.
    if (!emitEnded_) {
        emitEnded_ = true;
        emitEnd_ = now;
    }
    running_ = false;
    refresh(now);
}

void ParticleSystem::Clear() {
    const double now = world().time().time;
    clearedAt_ = now;
    refresh(now);
}

void ParticleSystem::Restart() {
    // Stop must come first, as Play returns at once while the effect is running.
    Stop();
    Clear();
    Play();
}

float ParticleSystem::totalTime() const {
    float d = std::max(0.f, duration);
    // The same whole-particle rule as emittedBefore(), over one full cycle: duration 5, rate 10
    // and lifetime 2 give 7 s, but an effect that emits nothing lasts just its duration.
    bool emits = emission.burst > 0 || std::floor(emission.rate * d) >= 1;
    return emits ? d + std::max(0.f, emission.lifetime) : d;
}

void ParticleSystem::onEnable() {
    world().system<ParticleManager>()->effects_.push_back(this);
    if (playOnAwake) Play();
}

void ParticleSystem::onDisable() {
    auto& v = world().system<ParticleManager>()->effects_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // A hidden effect shows nothing, and starts afresh when shown again.
    running_ = false;
    emitEnded_ = true;
    emitEnd_ = clearedAt_ = world().time().time;
    isPlaying = isEmitting = isAlive = false;
    time = 0;
}

namespace {
// Copies the settings of an effect (not its state) into a new one on `dst`, set to play
// once when its object becomes active.
ParticleSystem& copyEffect(SceneObject& dst, const ParticleSystem& src) {
    auto& e = dst.addComponent<ParticleSystem>();
    e.duration = src.duration;
    e.emission = src.emission;
    e.looping = false;
    e.playOnAwake = true;
    // A follower would be moved to the camera by visibility(), away from the position asked for.
    e.followMainCamera = false;
    e.setEnabled(src.enabled());
    return e;
}

// Copies the effects below `src` into children of `dst` (objects without effects, or
// without effects below them, are left out). Returns the longest total time.
float copyChildren(World& w, const SceneObject& src, SceneObject& dst) {
    float longest = 0;
    for (const SceneObject* ch : src.children()) {
        std::vector<ParticleSystem*> below;
        ch->getComponentsInChildren(below, true);
        if (below.empty()) continue;
        SceneObject& copy = w.createObject(ch->name(), &dst);
        copy.transform().setLocalPosition(ch->transform().localPosition());
        copy.transform().setLocalRotation(ch->transform().localRotation());
        copy.transform().setLocalScale(ch->transform().localScale());
        copy.setActive(ch->activeSelf());
        if (const auto* e = ch->getComponent<ParticleSystem>()) {
            ParticleSystem& c = copyEffect(copy, *e);
            // An inactive child is copied but does not play, so its time, and below that of its
            // whole subtree, must not delay the removal.
            if (ch->activeSelf()) longest = std::max(longest, c.totalTime());
        }
        float sub = copyChildren(w, *ch, copy);
        if (ch->activeSelf()) longest = std::max(longest, sub);
    }
    return longest;
}
}  // namespace

ParticleSystem* ParticleSystem::playCopyAt(World& world, const ParticleSystem& source,
                                           Vec3 position) {
    const SceneObject& from = source.object();
    SceneObject& root = world.createObject(from.name() + " (copy)");
    // Built inactive, so that the effects start together with their final settings.
    root.setActive(false);
    root.transform().setPosition(position);
    root.transform().setLocalScale(from.transform().localScale());
    ParticleSystem& main = copyEffect(root, source);
    float longest = std::max(main.totalTime(), copyChildren(world, from, root));
    root.setActive(true);
    // The copy lives for the longest effect in it, so the returned pointer must not be kept beyond
    // that time.
    world.destroy(root, longest);
    return &main;
}

SceneObject* ParticleSystem::playCopyAt(World& world, const TemplateRef& effect, Vec3 position) {
    SceneObject* root = world.instantiate(effect, position, Quat(1, 0, 0, 0));
    if (!root) return nullptr;
    std::vector<ParticleSystem*> effects;
    root->getComponentsInChildren(effects, false);
    float longest = 0;
    for (ParticleSystem* e : effects) {
        e->looping = false;
        e->followMainCamera = false;
        if (!e->isActiveAndEnabled()) continue;
        // Restart, not Play: playOnAwake may have started the effect already, and Play would leave
        // it running. Effects without playOnAwake start here too.
        e->Restart();
        longest = std::max(longest, e->totalTime());
    }
    world.destroy(*root, longest);
    return root;
}

// === ParticleManager ========================================================================

void ParticleManager::input() {
    const double now = world().time().time;
    for (ParticleSystem* e : effects_) e->refresh(now);
}

void ParticleManager::visibility() {
    Camera* cam = nullptr;
    // Kept apart from `cam` so that a missing main camera is looked up once a frame, not once per
    // follower; followers then stay where they are.
    bool looked = false;
    for (ParticleSystem* e : effects_) {
        if (!e->followMainCamera) continue;
        if (!looked) {
            cam = Camera::main(world());
            looked = true;
        }
        if (cam) e->transform().setPosition(cam->transform().position() + e->cameraOffset);
    }
}

// === Registration ===========================================================================

void ParticleSystem::describe(TypeBuilder<ParticleSystem>& t) {
    t.field("duration", &ParticleSystem::duration);
    t.field("looping", &ParticleSystem::looping);
    t.field("playOnAwake", &ParticleSystem::playOnAwake);
    t.field("emission", &ParticleSystem::emission);
    t.field("followMainCamera", &ParticleSystem::followMainCamera);
    t.field("cameraOffset", &ParticleSystem::cameraOffset);
    t.field("isPlaying", &ParticleSystem::isPlaying);
    t.field("isEmitting", &ParticleSystem::isEmitting);
    t.field("isAlive", &ParticleSystem::isAlive);
    t.field("time", &ParticleSystem::time);
    t.op("Play", &ParticleSystem::Play);
    t.op("Stop", &ParticleSystem::Stop);
    t.op("Clear", &ParticleSystem::Clear);
    t.op("Restart", &ParticleSystem::Restart);
}

namespace {
const bool kRegistered = registerType<ParticleSystem>("ParticleSystem", &ParticleSystem::describe);
}  // namespace

}  // namespace wh

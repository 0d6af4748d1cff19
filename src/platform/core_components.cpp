/*
 * Runs timed scene events without game code: one component shows and hides objects on a keyed
 * timeline, another asks the world for a scene after a delay, and a third counts the calls it
 * gets. The timeline is a sequence that sleeps between keys, while the scene load waits in the
 * delayed-call queue, which finds it by operation name, so "Load" must stay registered in
 * describe.
 */
#include "platform/core_components.h"

namespace wh {

void ActivationTimeline::onEnable() {
    if (playOnEnable) startRoutine(Play(), "Play");
}

Routine ActivationTimeline::Play() {
    // A newer start supersedes this one: it ends at its next wake-up.
    const int run = ++plays;
    do {
        float elapsed = 0;
        for (const Key& k : keys) {
            // A key not later than the one before fires without a wait: keys at 1, 1 and 3 wait 1
            // s, nothing, then 2 s.
            if (k.at > elapsed) {
                co_await WaitSeconds{k.at - elapsed};
                if (run != plays) co_return;
                elapsed = k.at;
            }
            if (auto* o = k.target.get()) o->setActive(k.active);
        }
        if (!loop || keys.empty()) co_return;
        // Without this wait, a loop whose keys are at 0 would spin forever inside one frame.
        co_await NextFrame{};
        if (run != plays) co_return;
    } while (true);
}

void SceneLoader::onStart() {
    if (delay >= 0) invoke("Load", delay);
}

void SceneLoader::Load() {
    if (!scene.empty()) world().loadScene(scene);
}

void HookCounter::describe(TypeBuilder<HookCounter>& t) {
    t.field("created", &HookCounter::created);
    t.field("enabledCount", &HookCounter::enabled);
    t.field("started", &HookCounter::started);
    t.field("frames", &HookCounter::frames);
    t.field("lateFrames", &HookCounter::lateFrames);
    t.field("disabledCount", &HookCounter::disabled);
    t.field("pings", &HookCounter::pings);
    t.op("Ping", &HookCounter::Ping);
}

void ActivationTimeline::describe(TypeBuilder<ActivationTimeline>& t) {
    t.field("keys", &ActivationTimeline::keys);
    t.field("playOnEnable", &ActivationTimeline::playOnEnable);
    t.field("loop", &ActivationTimeline::loop);
    t.field("plays", &ActivationTimeline::plays);
    t.op("Play", &ActivationTimeline::Play);
}

void SceneLoader::describe(TypeBuilder<SceneLoader>& t) {
    t.field("scene", &SceneLoader::scene);
    t.field("delay", &SceneLoader::delay);
    t.op("Load", &SceneLoader::Load);
}

namespace {
const bool kHookCounter = registerType<HookCounter>("HookCounter", &HookCounter::describe);
const bool kTimeline =
    registerType<ActivationTimeline>("ActivationTimeline", &ActivationTimeline::describe);
const bool kLoader = registerType<SceneLoader>("SceneLoader", &SceneLoader::describe);
}  // namespace

}  // namespace wh

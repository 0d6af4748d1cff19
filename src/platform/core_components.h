// Small generic components of the runtime core, for scene data that needs no code of its own:
// a timeline that shows and hides objects, a delayed scene load, and a hook counter that
// diagnostics and tests read.
#pragma once

#include <string>
#include <vector>

#include "platform/engine.h"

namespace wh {

// Counts the hooks it receives; the debug overlay and scenarios read the counts.
class HookCounter : public Component {
  public:
    static void describe(TypeBuilder<HookCounter>& t);
    int created = 0;
    int enabled = 0;
    int started = 0;
    int frames = 0;
    int lateFrames = 0;
    int disabled = 0;
    int pings = 0;  // calls of Ping, e.g. from a binding or a delayed call

    void onCreate() override { ++created; }
    void onEnable() override { ++enabled; }
    void onStart() override { ++started; }
    void onFrame() override { ++frames; }
    void onLateFrame() override { ++lateFrames; }
    void onDisable() override { ++disabled; }
    void Ping() { ++pings; }
};

// Shows and hides objects at set times after it starts playing (when its object becomes
// active, if playOnEnable, or when Play is called). Playing again starts from the top.
class ActivationTimeline : public Component {
  public:
    static void describe(TypeBuilder<ActivationTimeline>& t);
    struct Key {
        float at = 0;  // seconds after the start
        ObjectRef target;
        bool active = true;
        template <class V>
        void visit(V& v) {
            v("at", at);
            v("target", target);
            v("active", active);
        }
    };
    std::vector<Key> keys;  // in time order
    bool playOnEnable = true;
    bool loop = false;
    int plays = 0;  // how often it was started

    void onEnable() override;
    Routine Play();
};

// Loads a scene a set time after it starts, or when Load is called.
class SceneLoader : public Component {
  public:
    static void describe(TypeBuilder<SceneLoader>& t);
    std::string scene;
    float delay = 0;  // seconds after start; below 0: only when Load is called
    void onStart() override;
    void Load();
};

}  // namespace wh

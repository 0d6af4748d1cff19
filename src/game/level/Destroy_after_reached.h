// A guide spawner: a second after it starts and then every 3 s it sends a copy of
// `Instantiate_object` out 7 units in front of itself, turned as it is, towards `target`.
// Without a target it spawns nothing.
//
// A guide is taken away when it reaches its target; one that never gets there (the target is
// off the mesh or cut off) would stay for good, so a long run would pile them up. Each guide
// therefore lives at most `guideLifetime` seconds, and a spawner has at most `maxGuides`
// copies: a guide that arrived or ran out of time is parked (hidden) and sent out again as the
// next one, and at the cap the oldest guide out is sent again from the start. Once the cap is
// reached a spawner makes no more copies, so its frames allocate nothing.
#pragma once

#include <array>

#include "platform/engine.h"

class Destroy_after_reached : public wh::Component {
  public:
    wh::TemplateRef Instantiate_object;  // carries a Targete_to_destination and an agent
    wh::ObjectRef target;                // where the guides go; none: nothing is spawned
    float guideLifetime = 60;            // seconds; 0: until it arrives
    int maxGuides = 24;                  // copies of the guide, at most kMaxGuides

    static constexpr int kMaxGuides = 64;
    static constexpr float kAhead = 7;     // units in front of the spawner
    static constexpr float kFirst = 1;     // seconds to the first guide
    static constexpr float kInterval = 3;  // seconds between guides

    void onCreate() override;
    void onStart() override;

    void False();

    // Guides of this spawner out in the level (not parked).
    int liveGuides() const;
    // Copies made so far.
    int copies() const { return count_; }

    static void describe(wh::TypeBuilder<Destroy_after_reached>& t);

  private:
    // The copies in the order they were last sent, oldest first.
    std::array<wh::ObjectRef, kMaxGuides> guides_{};
    int count_ = 0;
    bool spawnable_ = true;  // it has a guide to copy
    int cap() const;
    void forgetDestroyed();
    // The copy to send next: the oldest parked one, a new one below the cap, or else the
    // oldest one out. Moved to the back of the order. Null when no copy could be made.
    wh::SceneObject* nextGuide(wh::Vec3 position, wh::Quat rotation);
};

// A guide spawner: a second after it starts and then every 3 s it sends a copy of
// `Instantiate_object` out 7 units in front of itself, turned as it is, towards `target`.
// Without a target it spawns nothing.
//
// A guide is removed when it reaches its target; one that never gets there (the target is off
// the mesh or cut off) would stay for good, so a long run would pile them up. Each guide
// therefore lives at most `guideLifetime` seconds, and a spawner keeps at most `maxGuides` of
// its guides in the level: at the cap, the oldest makes room for the new one.
#pragma once

#include <array>

#include "platform/engine.h"

class Destroy_after_reached : public wh::Component {
  public:
    wh::TemplateRef Instantiate_object;  // carries a Targete_to_destination and an agent
    wh::ObjectRef target;                // where the guides go; none: nothing is spawned
    float guideLifetime = 60;            // seconds; 0: until it arrives
    int maxGuides = 24;                  // live guides of this spawner, at most kMaxGuides

    static constexpr int kMaxGuides = 64;
    static constexpr float kAhead = 7;     // units in front of the spawner
    static constexpr float kFirst = 1;     // seconds to the first guide
    static constexpr float kInterval = 3;  // seconds between guides

    void onCreate() override;
    void onStart() override;

    void False();

    // Guides of this spawner still in the level.
    int liveGuides() const;

    static void describe(wh::TypeBuilder<Destroy_after_reached>& t);

  private:
    // Oldest first, as a ring: `oldest_` is the slot of the oldest guide.
    std::array<wh::ObjectRef, kMaxGuides> guides_{};
    int count_ = 0;
    int oldest_ = 0;
    bool spawnable_ = true;  // the template exists
    void dropGone();
    int cap() const;
};

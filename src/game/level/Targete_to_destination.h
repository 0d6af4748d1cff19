// A guide: it runs over the navigation mesh to `Car`, facing it, and is taken away once it is
// within `distance` of it, so that a stream of guides traces the way. A guide sent by a
// spawner also goes when its `lifetime` is over, wherever it is, so that one that cannot
// arrive does not stay for good; and it is parked (hidden) rather than destroyed, for its
// spawner to send again. Without a target it stands where it is.
#pragma once

#include "platform/engine.h"
#include "platform/navigation.h"

class Targete_to_destination : public wh::Component {
  public:
    wh::ObjectRef Car;                // the target
    wh::Ref<wh::NavMeshAgent> trail;  // its own agent, taken at start
    float distance = 2;               // arrival radius
    float lifetime = 0;               // seconds; 0: until it arrives
    float age = 0;                    // seconds since it was sent
    bool parkOnArrival = false;       // hidden instead of destroyed (a spawner's guide)

    void onStart() override;
    void onFrame() override;

    // Sends it (again) towards `Car` from where it stands.
    void Go();

    static void describe(wh::TypeBuilder<Targete_to_destination>& t);

  private:
    void takeAway();
    // The goal last asked of the agent, and whether the mesh had a place for it: a goal off the
    // mesh is asked for again only once it has moved a unit, not every frame.
    void goTo(wh::Vec3 goal);
    wh::Vec3 asked_{0};
    bool hasAsked_ = false;
    bool placed_ = false;
};

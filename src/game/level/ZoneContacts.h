// The wolf is several colliders on one object (its mover's capsule and its detection sphere),
// and each of them reports meeting a zone. Something that reacts to zones as the wolf sees
// them counts the colliders per zone: in with the first of them, out with the last.
#pragma once

#include <array>

#include "platform/engine.h"

class ZoneContacts {
  public:
    // True when this is the first of the wolf's colliders in the zone.
    bool firstIn(wh::SceneObject& zone);
    // True when this was the last of the wolf's colliders in the zone (or the zone was never
    // counted, as when more zones were met at once than there are slots).
    bool lastOut(wh::SceneObject& zone);
    // A zone hidden or switched off while the wolf was in it reports no exit: its count is
    // stale and must go before the zone comes back.
    void forgetGone();
    void clear() { slots_.fill(Slot{}); }

  private:
    struct Slot {
        wh::ObjectRef zone;
        int colliders = 0;
    };
    static bool stillThere(const wh::ObjectRef& zone);
    std::array<Slot, 8> slots_{};
};

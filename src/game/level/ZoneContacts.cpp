/*
 * Keeps a collider count per zone in eight fixed slots, where a count of 0 marks a free slot.
 * firstIn claims a slot and lastOut frees it; firstIn and forgetGone drop stale ones.
 */
#include "game/level/ZoneContacts.h"

#include "platform/physics.h"

bool ZoneContacts::stillThere(const wh::ObjectRef& zone) {
    if (!zone || !zone->activeInHierarchy()) return false;
    auto* c = zone->getComponent<wh::Collider>();
    return c && c->enabled();
}

bool ZoneContacts::firstIn(wh::SceneObject& zone) {
    Slot* free = nullptr;
    for (Slot& s : slots_) {
        if (s.colliders > 0 && !stillThere(s.zone)) s = Slot{};
        if (s.colliders > 0 && s.zone.get() == &zone) return ++s.colliders == 1;
        // The search goes on after a free slot is found, as the zone may be counted in a later
        // one.
        if (s.colliders == 0 && !free) free = &s;
    }
    // More zones at once than slots: no count kept, every contact acts.
    if (free) *free = Slot{wh::ObjectRef(&zone), 1};
    return true;
}

bool ZoneContacts::lastOut(wh::SceneObject& zone) {
    for (Slot& s : slots_)
        if (s.colliders > 0 && s.zone.get() == &zone) {
            // With two colliders inside, the first exit leaves 1 and the second frees the slot.
            if (--s.colliders == 0) s = Slot{};
            return s.colliders == 0;
        }
    return true;
}

void ZoneContacts::forgetGone() {
    for (Slot& s : slots_)
        if (s.colliders > 0 && !stillThere(s.zone)) s = Slot{};
}

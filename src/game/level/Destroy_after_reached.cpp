#include "game/level/Destroy_after_reached.h"

#include <algorithm>

#include "game/level/Targete_to_destination.h"
#include "platform/audio.h"
#include "platform/log.h"

void Destroy_after_reached::onCreate() {
    // An unknown template stops the scene's load; an empty one is reported here, once, and
    // the schedule still runs and quietly spawns nothing.
    if (!Instantiate_object) {
        wh::log::warning("guide spawner " + object().path() + ": no guide to spawn");
        spawnable_ = false;
    }
}

void Destroy_after_reached::onStart() {
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);
    invokeRepeating("False", kFirst, kInterval);
}

int Destroy_after_reached::cap() const {
    return std::clamp(maxGuides, 1, kMaxGuides);
}

void Destroy_after_reached::dropGone() {
    // Guides leave in any order (arrival, lifetime): compact the ring, keeping the order.
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        wh::ObjectRef& g = guides_[static_cast<size_t>((oldest_ + i) % kMaxGuides)];
        if (g) guides_[static_cast<size_t>((oldest_ + kept++) % kMaxGuides)] = g;
    }
    for (int i = kept; i < count_; ++i)
        guides_[static_cast<size_t>((oldest_ + i) % kMaxGuides)] = nullptr;
    count_ = kept;
}

int Destroy_after_reached::liveGuides() const {
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (guides_[static_cast<size_t>((oldest_ + i) % kMaxGuides)]) ++n;
    return n;
}

void Destroy_after_reached::False() {
    if (!target || !spawnable_) return;
    dropGone();
    if (count_ >= cap()) {
        wh::ObjectRef& oldest = guides_[static_cast<size_t>(oldest_)];
        if (oldest) world().destroy(*oldest);
        oldest = nullptr;
        oldest_ = (oldest_ + 1) % kMaxGuides;
        --count_;
    }

    const wh::Transform& self = transform();
    wh::SceneObject* guide = world().instantiate(
        Instantiate_object, self.position() + kAhead * self.forward(), self.rotation());
    if (!guide) return;
    if (auto* runner = guide->getComponent<Targete_to_destination>()) {
        runner->Car = target;
        runner->lifetime = guideLifetime;
    }
    guides_[static_cast<size_t>((oldest_ + count_) % kMaxGuides)] = wh::ObjectRef(guide);
    ++count_;
}

void Destroy_after_reached::describe(wh::TypeBuilder<Destroy_after_reached>& t) {
    t.field("Instantiate_object", &Destroy_after_reached::Instantiate_object);
    t.field("target", &Destroy_after_reached::target);
    t.field("guideLifetime", &Destroy_after_reached::guideLifetime);
    t.field("maxGuides", &Destroy_after_reached::maxGuides);
    t.op("False", &Destroy_after_reached::False);
}

namespace {
const bool kRegistered = wh::registerType<Destroy_after_reached>("Destroy_after_reached",
                                                                 &Destroy_after_reached::describe);
}  // namespace

namespace {
// Scenarios and the benchmark read how many guides a spawner has out.
const bool kProbe = [] {
    wh::registerComponentProbe(
        "Destroy_after_reached",
        [](wh::Component& c, std::string_view key) -> std::optional<wh::json> {
            if (key == "liveGuides")
                return wh::json(static_cast<Destroy_after_reached&>(c).liveGuides());
            return std::nullopt;
        });
    return true;
}();
}  // namespace

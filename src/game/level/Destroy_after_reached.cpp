/*
 * Sends guides towards a target on a fixed beat, reusing a bounded set of copies. Each beat calls
 * False, which asks nextGuide for a copy, then gives it the target and lifetime and starts it.
 * `guides_` is kept in the order of sending, with its live part in the first `count_` entries;
 * choosing the oldest copy and growing the list both depend on that order.
 */
#include "game/level/Destroy_after_reached.h"

#include <algorithm>
#include <optional>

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
    // The beats fall at 1 s, 4 s, 7 s and so on. The method is found by its name, so the string
    // has to match the operation registered in describe.
    invokeRepeating("False", kFirst, kInterval);
}

int Destroy_after_reached::cap() const {
    // A setting of 0 gives 1 and one of 100 gives 64. The upper limit also keeps the index in
    // nextGuide inside the array.
    return std::clamp(maxGuides, 1, kMaxGuides);
}

void Destroy_after_reached::forgetDestroyed() {
    // Closes the gaps without changing the order: A, destroyed, C becomes A, C, and `count_` drops
    // from 3 to 2. The freed tail is then emptied.
    auto* end = std::remove_if(guides_.begin(), guides_.begin() + count_,
                               [](const wh::ObjectRef& g) { return !g; });
    std::fill(end, guides_.begin() + count_, wh::ObjectRef());
    count_ = static_cast<int>(end - guides_.begin());
}

int Destroy_after_reached::liveGuides() const {
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (const wh::SceneObject* g = guides_[static_cast<size_t>(i)].get(); g && g->activeSelf())
            ++n;
    return n;
}

wh::SceneObject* Destroy_after_reached::nextGuide(wh::Vec3 position, wh::Quat rotation) {
    // Comes first because the search below dereferences each entry without testing it.
    forgetDestroyed();
    auto* first = guides_.begin();
    auto* last = guides_.begin() + count_;
    auto* parked =
        std::find_if(first, last, [](const wh::ObjectRef& g) { return !g->activeSelf(); });
    if (parked == last && count_ < cap()) {
        wh::SceneObject* made = world().instantiate(Instantiate_object, position, rotation);
        if (!made) return nullptr;
        guides_[static_cast<size_t>(count_++)] = wh::ObjectRef(made);
        return made;
    }
    auto* chosen = parked != last ? parked : first;  // at the cap: the oldest one out
    // Moves the chosen copy to the back: with B parked, A B C D becomes A C D B. The range is not
    // empty here, since the cap is at least 1 and an empty list takes the branch above.
    std::rotate(chosen, chosen + 1, last);
    wh::SceneObject* guide = (last - 1)->get();
    // Sent again: hidden while it is moved, so that its agent leaves the crowd and joins it
    // again at the new place.
    guide->setActive(false);
    guide->transform().setPosition(position);
    guide->transform().setRotation(rotation);
    guide->setActive(true);
    return guide;
}

void Destroy_after_reached::False() {
    // The target is tested on each beat, so clearing it pauses the spawner and setting it again
    // resumes.
    if (!target || !spawnable_) return;
    const wh::Transform& self = transform();
    wh::SceneObject* guide = nextGuide(self.position() + kAhead * self.forward(), self.rotation());
    if (!guide) return;
    if (auto* runner = guide->getComponent<Targete_to_destination>()) {
        // Set again at each sending and before Go, so a reused copy follows the spawner's present
        // target and lifetime.
        runner->Car = target;
        runner->lifetime = guideLifetime;
        runner->parkOnArrival = true;
        runner->Go();
    }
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
// Scenarios and the benchmark read how many guides a spawner has out and how many it made.
const bool kProbe = [] {
    wh::registerComponentProbe(
        "Destroy_after_reached",
        [](wh::Component& c, std::string_view key) -> std::optional<wh::json> {
            auto& s = static_cast<Destroy_after_reached&>(c);
            if (key == "liveGuides") return wh::json(s.liveGuides());
            // Parked guides count here but not in "liveGuides": five copies with two parked give 5
            // and 3.
            if (key == "copies") return wh::json(s.copies());
            return std::nullopt;
        });
    return true;
}();
}  // namespace

/*
 * Steps a menu animal through two delays measured from state entry: a signal to another animal's
 * animator, then its own run flag.
 */
#include "game/creatures/Menu_animals_idle.h"

#include "game/creatures/CreatureSteps.h"

namespace {
using creatures::frameTime;
}  // namespace

void Menu_animals_idle::onStateEnter(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    time = 0;
}

void Menu_animals_idle::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    time += frameTime(animator);
    // Player may be unset or lack an animator; the howl is then skipped while the clock and the
    // run step go on.
    if (time > 5 && Player) {
        if (auto* wolf = Player->getComponent<wh::Animator>()) wolf->setTrigger("Howl");
    }
    if (time > 8) animator.setBool("Run", true);
}

void Menu_animals_idle::describe(wh::TypeBuilder<Menu_animals_idle>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("time", &Menu_animals_idle::time);
    t.field("Player", &Menu_animals_idle::Player);
}

namespace {
const bool kRegistered =
    wh::registerType<Menu_animals_idle>("Menu_animals_idle", &Menu_animals_idle::describe);
}  // namespace

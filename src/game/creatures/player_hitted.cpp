#include "game/creatures/player_hitted.h"

#include "game/creatures/CreatureSteps.h"
#include "game/level/Gameplay_UI.h"
#include "platform/ui.h"

void player_hitted::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    player = creatures::findTagged(animator.world(), "Player");
    if (Gameplay_UI::instance)
        Gameplay_UI::instance->startRoutine(DecreaseFillAmount(), "DecreaseFillAmount");
}

// The sequence keeps its own copies of the wolf and the step: the behaviour belongs to the
// wolf's animator and may be gone before the sequence's second frame.
wh::Routine player_hitted::DecreaseFillAmount() {
    const wh::ObjectRef wolf = player;
    const float step = Player_f;
    bool deathTriggeredValue = Gameplay_UI::deathTriggered;
    if (!Gameplay_UI::instance || !Gameplay_UI::instance->Fillbar) co_return;
    wh::Ref<wh::Image> bar = Gameplay_UI::instance->Fillbar;
    if (bar->fillAmount() > 0 && !deathTriggeredValue) {
        bar->setFillAmount(bar->fillAmount() - step);
        deathTriggeredValue = true;
        co_await wh::NextFrame{};
    }
    if (!bar) co_return;
    if (bar->fillAmount() <= 0 && wolf) {
        if (auto* a = wolf->getComponent<wh::Animator>(); a && !a->getBool("Death"))
            a->setBool("Death", true);
    }
}

void player_hitted::describe(wh::TypeBuilder<player_hitted>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("player", &player_hitted::player);
    t.field("Player_f", &player_hitted::Player_f);
}

namespace {
const bool kRegistered = wh::registerType<player_hitted>("player_hitted", &player_hitted::describe);
}  // namespace

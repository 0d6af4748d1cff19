// A menu animal: after 5 s the menu wolf howls (every frame), after 8 s the animal runs.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

class Menu_animals_idle : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Menu_animals_idle>& t);
    float time = 0;
    wh::ObjectRef Player;  // the menu wolf

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
};

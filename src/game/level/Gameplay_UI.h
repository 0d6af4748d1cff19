// The level's HUD, as far as the wolf needs it: its health bar and its failure screen. The
// level flow fills in the rest of this class; until then this keeps the wolf's code building
// against the same members.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

class Gameplay_UI : public wh::Component {
  public:
    inline static wh::Ref<Gameplay_UI> instance;

    wh::Ref<wh::Image> Fillbar;  // the wolf's health bar: its fill amount, 0..1

    void onCreate() override { instance = this; }

    // Shows the level-failed screen.
    void Fail_panel_fun() {}
};

inline const bool kGameplayUIRegistered =
    wh::registerType<Gameplay_UI>("Gameplay_UI", [](wh::TypeBuilder<Gameplay_UI>& t) {
        t.staticField("instance", &Gameplay_UI::instance);
        t.field("Fillbar", &Gameplay_UI::Fillbar);
        t.op("Fail_panel_fun", &Gameplay_UI::Fail_panel_fun);
    });
